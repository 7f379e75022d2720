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

#include "core/appliance_files.h"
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
Status HAScreen::check(std::string_view iface) const {
  if (!validateCIDR(inputOf(inputs, HAFocus::VIP).Value())) return MakeError("Ungültige VIP. Format: 203.0.113.100/24");
  if (!validateIP(inputOf(inputs, HAFocus::PeerIP).Value())) return MakeError("Ungültige Peer-IP.");
  const tui::TextInput& vrrp = inputOf(inputs, HAFocus::VRRPPassword);
  if (vrrp.ByteLength() < 6) return MakeError("VRRP-Passwort muss mindestens 6 Zeichen lang sein.");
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
    modes += renderRadio(row.label, ha.mode == row.mode) + "\n" + dimStyle.Render(row.hint);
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
      hintsRow({"Tab: nächstes Feld", "Enter: Weiter", "Esc: Zurück"}),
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

tui::Cmd HAScreen::update(const tui::KeyMsg& key) {
  const std::string& k = key.name;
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
  if (k == "esc" || k == "left") {
    errMsg.clear();
    step = stepPassword;
    return password.enter();
  }
  if (k == "enter") {
    if (ha.mode != HAMode::Standalone && refused(ha.check(network.iface()))) return {};
    errMsg.clear();
    step = stepConfirm;
    return {};
  }
  return ha.update(key);
}

}  // namespace korvane::setup
