// The connectivity test screens: the spinner while the background test runs, then
// its result, which decides whether the operator may go on to the password step.

#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {

std::string wizard::viewNetTest() const {
  if (netTestRunning) {
    return busyScreen("Internet-Verbindung wird geprüft...", spinner, "Teste Konnektivität...",
                      "Netzwerk wird angewendet und Gateway gepingt", width);
  }
  const std::string gw = netTestGwOK ? successStyle.Render("  ✓ Gateway erreichbar")
                                     : errorStyle.Render("  ✗ Gateway nicht erreichbar");
  const std::string inet = netTestInetOK ? successStyle.Render("  ✓ Internet verfügbar")
                                         : errorStyle.Render("  ✗ Kein Internet — Netzwerk prüfen!");
  const std::string hints = netTestInetOK ? renderHints({"Enter: Weiter", "Esc: Netzwerk ändern"})
                                          : renderHints({"Esc/R: Zurück zu Netzwerk-Einstellungen"});
  std::vector<std::string> rows = {
      "",
      titleStyle.Render("Verbindungstest"),
      subtitleStyle.Render("Ergebnis der Netzwerk-Überprüfung"),
      "",
      gw,
      inet,
  };
  // The operator must learn why nothing answered when the settings never took effect.
  if (!netTestApplyErr.empty()) rows.push_back(dimStyle.Render("  Netzwerk: " + netTestApplyErr));
  rows.insert(rows.end(), {"", hints});
  return frameScreen(rows, tui::kLeft, width);
}

tui::Cmd wizard::updateNetTest(const tui::KeyMsg& key) {
  if (netTestRunning) return {};
  const std::string& k = key.name;
  if (k == "r" || k == "R" || k == "esc" || k == "left") {
    step = stepNetwork;
    return tui::TextInput::Blink();
  }
  if (k == "enter" && netTestInetOK) {
    step = stepPassword;
    passFocus = PassField::Password;
    focusOnly(passInputs, static_cast<std::size_t>(passFocus));
    return tui::TextInput::Blink();
  }
  return {};
}

}  // namespace korvane::setup
