// The hostname screen: the appliance's name, checked before the network step.

#include "core/text.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {

std::string hostnameError(std::string_view typed) {
  const std::string name = TrimSpace(typed);
  if (name.empty()) return "Hostname darf nicht leer sein.";
  if (name.size() > 63) return "Hostname darf maximal 63 Zeichen lang sein.";
  for (char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return "Nur Buchstaben, Ziffern und Bindestriche erlaubt.";
  }
  return "";
}

std::string wizard::viewHostname() const {
  const std::vector<std::string> rows = {
      renderHeader(1, 5, width),
      "",
      titleStyle.Render("Hostname"),
      subtitleStyle.Render("Name dieser Appliance im Netzwerk"),
      "",
      labelStyle.Render("Hostname:"),
      hostnameInput.View(),
      dimStyle.Render("  z.B. proxy-waf1, korvane-prod, waf-01"),
      renderErr(),
      renderHints({"Enter: Weiter", "Esc: Zurück"}),
  };
  return frameScreen(rows, tui::kLeft, width);
}

tui::Cmd wizard::updateHostname(const tui::KeyMsg& key) {
  if (key.name == "esc" || key.name == "left") {
    errMsg.clear();
    step = stepWelcome;
    return {};
  }
  if (key.name != "enter") return hostnameInput.Update(key);
  errMsg = hostnameError(hostnameInput.Value());
  if (!errMsg.empty()) return {};
  step = stepNetwork;
  for (tui::TextInput& input : netInputs) input.Blur();
  if (!dhcp) {
    netFocus = 0;
    netInputs[0].Focus();
  }
  return tui::TextInput::Blink();
}

}  // namespace korvane::setup
