// The high-availability screen: standalone, cluster master or cluster backup, and in
// the cluster modes the virtual IP, the peer's IP and the shared VRRP password.
//
// The mode keys (0/S, 1/M, 2/B) are characters the fields must accept too. They choose
// the mode only while no field has the focus: always in standalone mode, and in the
// cluster modes when the focus is on the mode choice (HAFocus::ModeChoice). Tab
// and Shift+Tab cycle through the three fields and the mode choice, so Tab after the
// VRRP password (or Shift+Tab in the first field) leaves the fields; a mode key there
// chooses the mode and, for the cluster modes, puts the focus into the first field.

#include <optional>

#include "core/address.h"
#include "core/appliance_files.h"
#include "core/text.h"
#include "core/secret.h"
#include "setup-wizard/netcheck.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

struct HAModeRow {
  HAMode mode;
  std::string_view label;
  std::string_view hint;
  std::string_view keys;
};

constexpr HAModeRow kModes[] = {
    {HAMode::Standalone, "Standalone  (kein HA-Cluster)", "   0/S: Standalone", "0Ss"},
    {HAMode::Master, "Cluster Master  (primärer Node, hält die VIP)", "   1/M: Master", "1Mm"},
    {HAMode::Backup, "Cluster Backup  (Fallback-Node)", "   2/B: Backup", "2Bb"},
};

constexpr std::string_view kVRRPPasswordCharsMessage =
    "VRRP-Passwort darf keine Leerzeichen und keines der Zeichen \" ' { } # ! \\ enthalten.";
constexpr std::string_view kInterfaceNameMessage =
    "Der Interface-Name kann nicht in keepalived.conf stehen. Bitte ein anderes Interface wählen.";

constexpr std::string_view kHALabels[] = {"Virtual IP (CIDR)", "Peer-IP", "VRRP-Passwort"};

// VRRPv2's simple authentication carries eight bytes; keepalived drops the rest.
constexpr std::size_t kMinVRRPPassword = 6;
constexpr std::size_t kMaxVRRPPassword = 8;

// The mode's place in kModes.
int modeIndex(HAMode mode) {
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    if (kModes[i].mode == mode) return static_cast<int>(i);
  }
  return 0;
}

// Three addresses a cluster needs apart: the VIP, this appliance's own and the peer's.
Status checkClusterAddresses(const IPAddress& vip, const IPAddress& peer, const std::optional<IPAddress>& own) {
  if (own && SameAddress(vip, *own)) return MakeError("Die Virtual IP darf nicht die eigene IP-Adresse sein.");
  if (SameAddress(vip, peer)) return MakeError("Virtual IP und Peer-IP müssen verschieden sein.");
  if (own && SameAddress(peer, *own)) return MakeError("Die Peer-IP darf nicht die eigene IP-Adresse sein.");
  return std::nullopt;
}

// The mode a key chooses, if any.
std::optional<HAMode> modeOfKey(std::string_view name) {
  if (name.size() != 1) return std::nullopt;
  for (const HAModeRow& row : kModes) {
    if (row.keys.find(name[0]) != std::string_view::npos) return row.mode;
  }
  return std::nullopt;
}

}  // namespace

// The password goes into keepalived.conf as one word, so nothing in it may end the
// word or the line.
Status HAScreen::check(std::string_view iface, const std::optional<IPAddress>& own) const {
  const auto vip = ParsePrefix(TrimSpaceView(inputOf(inputs, HAFocus::VIP).Value()));
  if (!vip) return MakeError("Ungültige VIP. Format: 203.0.113.100/24");
  const auto peer = ParseIP(TrimSpaceView(inputOf(inputs, HAFocus::PeerIP).Value()));
  if (!peer) return MakeError("Ungültige Peer-IP.");
  if (auto err = checkClusterAddresses(vip->address, *peer, own)) return err;
  const tui::TextInput& vrrp = inputOf(inputs, HAFocus::VRRPPassword);
  if (vrrp.ByteLength() < kMinVRRPPassword) return MakeError("VRRP-Passwort muss mindestens 6 Zeichen lang sein.");
  if (vrrp.ByteLength() > kMaxVRRPPassword) {
    return MakeError("VRRP-Passwort: höchstens 8 Zeichen (keepalived liest nur 8).");
  }
  if (const Secret password(vrrp.Value()); !IsKeepalivedWord(password.text())) {
    return MakeError(std::string(kVRRPPasswordCharsMessage));
  }
  if (!IsKeepalivedWord(iface)) return MakeError(std::string(kInterfaceNameMessage));
  return std::nullopt;
}

std::string wizard::viewHA() const {
  std::string modes;
  for (const HAModeRow& row : kModes) {
    if (!modes.empty()) modes += "\n\n";
    const bool chosen = ha.mode == row.mode;
    // The mark shows where the arrow keys act, as on the network screen's list.
    const std::string radio = chosen && !ha.fieldFocused()
                                  ? selectedStyle.Render("› ◉  " + std::string(row.label))
                                  : renderRadio(row.label, chosen);
    modes += radio + "\n" + dimStyle.Render(row.hint);
  }
  const std::string fields = ha.mode == HAMode::Standalone ? "" : renderFieldBlock(kHALabels, ha.inputs);
  const std::vector<Row> rows = {
      renderHeader(4, 5, width),
      "",
      titleStyle.Render("Hochverfügbarkeits-Modus"),
      {RowRole::Explanatory, subtitleStyle.Render("HA-Cluster mit VRRP (Keepalived)")},
      "",
      modes,
      fields,
      renderErr(),
      hintsRow({"Tab: nächstes Feld", "↑↓: Modus", "Enter: Weiter", "Esc: Zurück"}),
  };
  return frameScreen(rows, tui::kLeft, width, height);
}

void HAScreen::focusOn(HAFocus position) {
  focus = position;
  focusOnly(inputs, static_cast<std::size_t>(position));  // the mode choice is past the fields
}

tui::Cmd HAScreen::enter() {
  focus = HAFocus::VIP;
  for (tui::TextInput& input : inputs) input.Blur();
  if (mode != HAMode::Standalone) inputOf(inputs, HAFocus::VIP).Focus();
  return tui::TextInput::Blink();
}

std::optional<HAMode> HAScreen::modeKey(std::string_view name) const {
  return fieldFocused() ? std::nullopt : modeOfKey(name);
}

tui::Cmd HAScreen::choose(HAMode chosen) {
  mode = chosen;
  if (mode == HAMode::Standalone) {
    for (tui::TextInput& input : inputs) input.Blur();
    return {};
  }
  focusOn(HAFocus::VIP);
  return tui::TextInput::Blink();
}

tui::Cmd HAScreen::moveChoice(int by) {
  const int next = modeIndex(mode) + by;
  if (next < 0 || next >= static_cast<int>(std::size(kModes))) return {};
  mode = kModes[static_cast<std::size_t>(next)].mode;
  // The focus stays on the choice; Tab leads into the fields.
  focusOn(HAFocus::ModeChoice);
  return {};
}

tui::Cmd HAScreen::update(const tui::KeyMsg& key) {
  const std::string& k = key.name;
  if (k == "up" || k == "down") return fieldFocused() ? tui::Cmd{} : moveChoice(k == "up" ? -1 : 1);
  if (k == "tab" || k == "shift+tab") {
    if (mode == HAMode::Standalone) return {};
    // The fields, then the mode choice.
    focusOn(cycled(focus, k == "tab" ? 1 : -1, kHAFields + 1));
    return tui::TextInput::Blink();
  }
  if (fieldFocused()) return inputOf(inputs, focus).Update(key);
  return {};
}

tui::Cmd wizard::updateHA(const tui::KeyMsg& key) {
  const std::string& k = key.name;
  if (const std::optional<HAMode> mode = ha.modeKey(k)) {
    errMsg.clear();
    return ha.choose(*mode);
  }
  if ((k == "up" || k == "down") && !ha.fieldFocused()) errMsg.clear();
  if (k == "esc" || k == "left") {
    errMsg.clear();
    step = stepPassword;
    return password.enter();
  }
  if (k == "enter") {
    if (ha.mode != HAMode::Standalone && refused(ha.check(network.iface(), network.ownAddress()))) return {};
    errMsg.clear();
    step = stepConfirm;
    return {};
  }
  return ha.update(key);
}

}  // namespace korvane::setup
