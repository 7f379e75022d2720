// The high-availability screen: standalone, cluster master or cluster backup, and in
// the cluster modes the virtual IP, the peer's IP and the shared VRRP password.
//
// The mode keys (0/S, 1/M, 2/B) are characters the fields must accept too. They choose
// the mode only while no field has the focus: always in standalone mode, and in the
// cluster modes when the focus is on the mode choice (haFocus == haModeFocus). Tab
// and Shift+Tab cycle through the three fields and the mode choice, so Tab after the
// VRRP password (or Shift+Tab in the first field) leaves the fields; a mode key there
// chooses the mode and, for the cluster modes, puts the focus into the first field.

#include "core/appliance_files.h"
#include "core/secret.h"
#include "setup-wizard/netcheck.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

struct HAModeRow {
  std::string_view label;
  std::string_view hint;
  std::string_view keys;
};

constexpr HAModeRow kModes[] = {
    {"Standalone  (kein HA-Cluster)", "   0/S: Standalone", "0Ss"},
    {"Cluster Master  (primärer Node, hält die VIP)", "   1/M: Master", "1Mm"},
    {"Cluster Backup  (Fallback-Node)", "   2/B: Backup", "2Bb"},
};

constexpr std::string_view kVRRPPasswordCharsMessage =
    "VRRP-Passwort darf keine Leerzeichen und keines der Zeichen \" ' { } # ! \\ enthalten.";
constexpr std::string_view kInterfaceNameMessage =
    "Der Interface-Name kann nicht in keepalived.conf stehen. Bitte ein anderes Interface wählen.";

constexpr std::string_view kHALabels[] = {"Virtual IP (CIDR)", "Peer-IP", "VRRP-Passwort"};

// The mode a key chooses, or -1.
int modeOfKey(std::string_view name) {
  if (name.size() != 1) return -1;
  for (int mode = 0; mode < 3; ++mode) {
    if (kModes[mode].keys.find(name[0]) != std::string_view::npos) return mode;
  }
  return -1;
}

// The first failing check of the cluster fields, or "" when all pass. The password
// goes into keepalived.conf as one word, so nothing in it may end the word or the line.
std::string haError(const std::vector<tui::TextInput>& inputs) {
  if (!validateCIDR(inputs[0].Value())) return "Ungültige VIP. Format: 203.0.113.100/24";
  if (!validateIP(inputs[1].Value())) return "Ungültige Peer-IP.";
  if (inputs[2].ByteLength() < 6) return "VRRP-Passwort muss mindestens 6 Zeichen lang sein.";
  if (const Secret password(inputs[2].Value()); !IsKeepalivedWord(password.text())) return std::string(kVRRPPasswordCharsMessage);
  return "";
}

}  // namespace

std::string wizard::viewHA() const {
  std::string modes;
  for (int mode = 0; mode < 3; ++mode) {
    if (mode > 0) modes += "\n\n";
    modes += renderRadio(kModes[mode].label, haMode == mode) + "\n" + dimStyle.Render(kModes[mode].hint);
  }
  const std::string fields = haMode == 0 ? "" : renderFieldBlock(kHALabels, haInputs);
  const std::vector<std::string> rows = {
      renderHeader(4, 5, width),
      "",
      titleStyle.Render("Hochverfügbarkeits-Modus"),
      subtitleStyle.Render("HA-Cluster mit VRRP (Keepalived)"),
      "",
      modes,
      fields,
      renderErr(),
      renderHints({"Tab: nächstes Feld", "Enter: Weiter", "Esc: Zurück"}),
  };
  return frameScreen(rows, tui::kLeft, width);
}

void wizard::focusHA(int position) {
  haFocus = position;
  for (std::size_t i = 0; i < haInputs.size(); ++i) {
    if (static_cast<int>(i) == position) {
      haInputs[i].Focus();
    } else {
      haInputs[i].Blur();
    }
  }
}

tui::Cmd wizard::updateHA(const tui::KeyMsg& key) {
  const std::string& k = key.name;
  const bool fieldFocused = haMode != 0 && haFocus < haModeFocus;
  const int mode = fieldFocused ? -1 : modeOfKey(k);
  if (mode >= 0) {
    haMode = mode;
    errMsg.clear();
    if (mode == 0) {
      for (tui::TextInput& input : haInputs) input.Blur();
      return {};
    }
    focusHA(0);
    return tui::TextInput::Blink();
  }
  if (k == "esc" || k == "left") {
    errMsg.clear();
    step = stepPassword;
    passFocus = 0;
    passInputs[0].Focus();
    passInputs[1].Blur();
    return tui::TextInput::Blink();
  }
  if (k == "tab" || k == "shift+tab") {
    if (haMode == 0) return {};
    // Positions 0 to 2 are the fields, haModeFocus the mode choice.
    const int positions = haModeFocus + 1;
    focusHA((haFocus + (k == "tab" ? 1 : positions - 1)) % positions);
    return tui::TextInput::Blink();
  }
  if (k == "enter") {
    if (haMode != 0) {
      errMsg = haError(haInputs);
      if (errMsg.empty() && !IsKeepalivedWord(ifaces.at(static_cast<std::size_t>(ifaceIdx)))) {
        errMsg = kInterfaceNameMessage;
      }
      if (!errMsg.empty()) return {};
    }
    errMsg.clear();
    step = stepConfirm;
    return {};
  }
  if (fieldFocused) return haInputs[static_cast<std::size_t>(haFocus)].Update(key);
  return {};
}

}  // namespace korvane::setup
