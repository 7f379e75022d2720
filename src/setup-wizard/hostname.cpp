// The hostname screen: the appliance's name, checked before the network step.

#include "core/hostname.h"
#include "core/text.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {

// Checks a trimmed copy, so " waf-01 " passes as waf-01 while the field keeps what was typed. An
// absent result means the name is accepted.
Status checkHostname(std::string_view typed) {
  const std::string name = TrimSpace(typed);
  const auto fault = HostNameFaultOf(name);
  if (!fault) return std::nullopt;
  switch (*fault) {
    case HostNameFault::kEmpty: return MakeError("Hostname darf nicht leer sein.");
    case HostNameFault::kTooLong: return MakeError("Hostname darf maximal 63 Zeichen lang sein.");
    case HostNameFault::kBadCharacter: return MakeError("Nur Buchstaben, Ziffern und Bindestriche erlaubt.");
    // Leaves the switch for the return below it, so the function returns on each path. A fault
    // value added to the enum without its own case here would get the hyphen message as well.
    case HostNameFault::kEdgeHyphen: break;
  }
  return MakeError("Hostname darf nicht mit einem Bindestrich beginnen oder enden.");
}

tui::Cmd HostnameScreen::enter() {
  input.Focus();
  return tui::TextInput::Blink();
}

std::string wizard::viewHostname() const {
  using enum RowRole;
  const std::vector<Row> rows = {
      renderHeader(1, 5, width),
      "",
      titleStyle.Render("Hostname"),
      {Explanatory, subtitleStyle.Render("Name dieser Appliance im Netzwerk")},
      "",
      labelStyle.Render("Hostname:"),
      hostname.input.View(),
      {Explanatory, dimStyle.Render("  z.B. proxy-waf1, korvane-prod, waf-01")},
      renderErr(),
      hintsRow({"Enter: Weiter", "Esc: Zurück"}),
  };
  return frameScreen(rows, tui::kLeft, width, height);
}

tui::Cmd wizard::updateHostname(const tui::KeyMsg& key) {
  if (key.name == "esc" || key.name == "left") {
    errMsg.clear();
    step = stepWelcome;
    return {};
  }
  // Esc and left were handled above, so left leaves the screen and never moves the cursor in the
  // field. The other keys except enter are typing.
  if (key.name != "enter") return hostname.input.Update(key);
  // A refused name keeps the step as it is, so the user stays here and can correct it.
  if (refused(checkHostname(hostname.input.Value()))) return {};
  errMsg.clear();
  step = stepNetwork;
  return network.focusFirst();
}

}  // namespace korvane::setup
