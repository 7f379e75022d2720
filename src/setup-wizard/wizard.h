#pragma once
// korvane-setup's model: every setting the operator enters, the current screen, and
// what the background work reported. The event loop owns it; Update and View are its
// only readers and writers.

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "setup-wizard/apply.h"
#include "setup-wizard/config.h"
#include "setup-wizard/netcheck.h"
#include "tui/command.h"
#include "tui/keys.h"
#include "tui/spinner.h"
#include "tui/textinput.h"

namespace korvane::setup {

// The screens, in the order the operator meets them.
enum class Step {
  stepWelcome,
  stepHostname,
  stepNetwork,
  stepNetTest,
  stepPassword,
  stepHA,
  stepConfirm,
  stepApplying,
  stepDone,
};
using enum Step;

// The static network fields, in the order of netInputs.
enum class NetField { Address, Gateway, DNS1, DNS2 };
inline constexpr std::size_t kNetFields = 4;

// The password fields, in the order of passInputs.
enum class PassField { Password, Repetition };
inline constexpr std::size_t kPassFields = 2;

// Where the HA screen's focus is: one of its fields (the order of haInputs), or the
// mode choice, where no field has the focus and the mode keys choose the mode.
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

// The connectivity test's result, as testConnectivity or applyAndTestNetwork gave it.
struct netTestResultMsg final : tui::AppMsg, Connectivity {
  explicit netTestResultMsg(Connectivity result) : Connectivity(std::move(result)) {}
};

// The apply engine's result: one log text per screen line, and the error that
// stopped it, if any.
struct applyResultMsg final : tui::AppMsg, ApplyResult {
  explicit applyResultMsg(ApplyResult result) : ApplyResult(std::move(result)) {}
};

class wizard : public tui::Model {
 public:
  Step step = stepWelcome;
  int width = 80;
  int height = 24;
  tui::TextInput hostnameInput;
  std::vector<std::string> ifaces;
  int ifaceIdx = 0;
  bool dhcp = true;
  std::array<tui::TextInput, kNetFields> netInputs;  // by NetField
  NetField netFocus = NetField::Address;
  std::array<tui::TextInput, kPassFields> passInputs;  // by PassField
  PassField passFocus = PassField::Password;
  bool netTestRunning = false;
  bool netTestGwOK = false;
  bool netTestInetOK = false;
  std::string netTestApplyErr;
  HAMode haMode = HAMode::Standalone;
  std::array<tui::TextInput, kHAFields> haInputs;  // by HAFocus (the fields only)
  HAFocus haFocus = HAFocus::VIP;
  tui::Spinner spinner;
  std::vector<std::string> applyLog;
  std::string applyErr;
  std::string errMsg;
  // The background work of the test and applying screens, each run on its own copy of
  // the Config; tests put stand-ins here so that nothing touches the system.
  std::function<Connectivity(const Config&)> runNetTest = applyAndTestNetwork;
  std::function<ApplyResult(const Config&)> runApply = applyConfig;

  wizard();

  tui::Cmd Init() override;
  tui::Cmd Update(const tui::Msg& msg) override;
  std::string View() const override;

  // Key handling of each step; each returns at most one command.
  tui::Cmd updateWelcome(const tui::KeyMsg& key);
  tui::Cmd updateHostname(const tui::KeyMsg& key);
  tui::Cmd updateNetwork(const tui::KeyMsg& key);
  tui::Cmd updateNetTest(const tui::KeyMsg& key);
  tui::Cmd updatePassword(const tui::KeyMsg& key);
  tui::Cmd updateHA(const tui::KeyMsg& key);
  tui::Cmd updateConfirm(const tui::KeyMsg& key);

  // The screens.
  std::string viewWelcome() const;
  std::string viewHostname() const;
  std::string viewNetwork() const;
  std::string viewNetTest() const;
  std::string viewPassword() const;
  std::string viewHA() const;
  std::string viewConfirm() const;
  std::string viewApplying() const;
  std::string viewDone() const;

  // The error line of errMsg, or "" when there is none.
  std::string renderErr() const;
  // The screen in the middle of the terminal.
  std::string center(std::string_view screen) const;

 private:
  tui::Cmd updateKey(const tui::KeyMsg& key);
  // Sets errMsg from a check's verdict; true when the check refused.
  bool refused(const Status& verdict);
  // Puts the HA focus on `position`: that field focused, the others blurred.
  void focusHA(HAFocus position);
};

// The model at program start, offering the system's interfaces.
wizard newWizard();
// The same, offering the given interfaces (at least one).
wizard newWizard(std::vector<std::string> ifaces);

// The settings as collected so far.
Config buildConfig(const wizard& m);

// A line feed, then per input its label and ":" (labelStyle), a line feed, two blanks
// and the input; the entries joined by empty lines.
std::string renderFieldBlock(std::span<const std::string_view> labels, std::span<const tui::TextInput> inputs);

// Gives the focus to the input at `index` and takes it from the others; an index past
// the end takes it from all.
void focusOnly(std::span<tui::TextInput> inputs, std::size_t index);

// The checks of the screens: none when what was typed may pass, otherwise the
// message to show.
Status checkHostname(std::string_view typed);
Status checkNetwork(const std::array<tui::TextInput, kNetFields>& inputs);
Status checkPassword(const std::array<tui::TextInput, kPassFields>& inputs);
// The cluster fields, and whether the chosen interface can stand in keepalived.conf.
Status checkHA(const std::array<tui::TextInput, kHAFields>& inputs, std::string_view interface);

}  // namespace korvane::setup
