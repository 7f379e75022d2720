#pragma once
// The state each wizard screen keeps for itself, and what each screen does with it
// alone. Moving between screens, the error line and the background work are the
// wizard's (wizard.h).

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/error.h"
#include "setup-wizard/config.h"
#include "setup-wizard/netcheck.h"
#include "tui/command.h"
#include "tui/keys.h"
#include "tui/textinput.h"

namespace korvane::setup {

// The static network fields, in the order of NetworkScreen::inputs.
enum class NetField { Address, Gateway, DNS1, DNS2 };
inline constexpr std::size_t kNetFields = 4;

// The password fields, in the order of PasswordScreen::inputs.
enum class PassField { Password, Repetition };
inline constexpr std::size_t kPassFields = 2;

// Where the HA screen's focus is: one of its fields (the order of HAScreen::inputs), or
// the mode choice, where no field has the focus and the mode keys choose the mode.
enum class HAFocus { VIP, PeerIP, VRRPPassword, ModeChoice };
inline constexpr std::size_t kHAFields = 3;

// The input of a field, by the field's name.
template <class Field, std::size_t N>
tui::TextInput& inputOf(std::array<tui::TextInput, N>& inputs, Field field) {
  return inputs.at(static_cast<std::size_t>(field));
}
template <class Field, std::size_t N>
const tui::TextInput& inputOf(const std::array<tui::TextInput, N>& inputs, Field field) {
  return inputs.at(static_cast<std::size_t>(field));
}

// The position `by` places on from `from` in a cycle of `count` positions.
template <class Position>
Position cycled(Position from, int by, int count) {
  return static_cast<Position>(((static_cast<int>(from) + by) % count + count) % count);
}

// Gives the focus to the input at `index` and takes it from the others; an index past
// the end takes it from all.
void focusOnly(std::span<tui::TextInput> inputs, std::size_t index);

// The hostname screen: the appliance's name as typed.
struct HostnameScreen {
  tui::TextInput input;

  // Coming onto the screen: the cursor in the field.
  tui::Cmd enter();
};

// The network screen: the offered interfaces and the chosen one, DHCP or static, the static fields.
struct NetworkScreen {
  std::vector<std::string> ifaces;  // never empty
  int ifaceIdx = 0;                 // the chosen interface, always inside ifaces
  bool dhcp = true;
  std::array<tui::TextInput, kNetFields> inputs;  // by NetField
  NetField focus = NetField::Address;

  // The chosen interface's name.
  const std::string& iface() const { return ifaces.at(static_cast<std::size_t>(ifaceIdx)); }
  // Every field blurred; in static mode the cursor starts again in the first field.
  tui::Cmd focusFirst();
  // The keys that stay on the screen: the interface choice in DHCP mode, the fields'
  // focus and typing in static mode.
  tui::Cmd update(const tui::KeyMsg& key);
  // None when the static fields may pass, otherwise the message to show.
  Status check() const;
  // The static address typed, without its prefix; none in DHCP mode or when it is no address.
  std::optional<IPAddress> ownAddress() const;
};

// The connectivity test screen: whether a test runs, and the last one's result.
struct NetTestScreen {
  bool running = false;
  std::optional<Connectivity> result;  // none before the first test; kept, unshown, while the next runs
  bool continuedOffline = false;       // the operator went on with W after a test without internet

  // The last test reached the internet.
  bool passed() const { return result && result->inetOK; }
  // What failed, for the summary and the done screen; empty unless the operator went on without internet.
  std::string failedText() const;
};

// The password screen: the admin password and its repetition, and which has the focus.
struct PasswordScreen {
  std::array<tui::TextInput, kPassFields> inputs;  // by PassField
  PassField focus = PassField::Password;

  // Coming onto the screen: the cursor in the first field.
  tui::Cmd enter();
  // The keys that stay on the screen: Tab between the fields, typing.
  tui::Cmd update(const tui::KeyMsg& key);
  // None when the two entries may pass, otherwise the message to show.
  Status check() const;
};

// The high-availability screen: the cluster mode, the cluster fields, and where the focus is.
struct HAScreen {
  HAMode mode = HAMode::Standalone;
  std::array<tui::TextInput, kHAFields> inputs;  // by HAFocus (the fields only)
  HAFocus focus = HAFocus::VIP;

  // A field has the focus, so the mode keys are typed into it.
  bool fieldFocused() const { return mode != HAMode::Standalone && focus != HAFocus::ModeChoice; }
  // Coming onto the screen: the focus on the first field, the cursor there in a cluster mode.
  tui::Cmd enter();
  // Puts the focus on `position`: that field focused, the others blurred.
  void focusOn(HAFocus position);
  // The mode a key chooses, if the key chooses one now.
  std::optional<HAMode> modeKey(std::string_view name) const;
  // Takes `chosen` as the mode: standalone blurs the fields, a cluster mode focuses the first.
  tui::Cmd choose(HAMode chosen);
  // The keys that stay on the screen: Tab through the fields and the mode choice, typing.
  tui::Cmd update(const tui::KeyMsg& key);
  // ↑/↓ on the mode choice: the next mode up or down, the focus kept on the choice.
  tui::Cmd moveChoice(int by);
  // The cluster fields, apart from each other and from this appliance's own static
  // address `own`, and whether `iface` can stand in keepalived.conf.
  Status check(std::string_view iface, const std::optional<IPAddress>& own) const;
};

// The apply engine's outcome, as the done screen shows it.
struct ApplyScreen {
  std::vector<std::string> log;  // one screen line per entry
  std::string err;               // what stopped the engine; empty when it succeeded
  std::string address;           // the IPv4 address the interface held at the end; empty when none
};

// A line feed, then per input its label and ":" (labelStyle), a line feed, two blanks
// and the input; the entries joined by empty lines.
std::string renderFieldBlock(std::span<const std::string_view> labels, std::span<const tui::TextInput> inputs);

}  // namespace korvane::setup
