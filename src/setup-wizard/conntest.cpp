// The connectivity test screens: the spinner while the background test runs, then
// its result, which decides whether the operator may go on to the password step.

#include "core/text.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

// Any answer counts, so a warning means no DNS server at that address could be reached.
std::string dnsLine(const Connectivity& result) {
  if (result.dnsOK()) return successStyle.Render("  ✓ DNS-Server antworten");
  return warningStyle.Render("  ⚠ Keine Antwort von DNS-Server " + Join(result.dnsSilent, ", "));
}

}  // namespace

std::string NetTestScreen::failedText() const {
  if (!continuedOffline) return "";
  if (result && result->gwOK) return "fehlgeschlagen: kein Internet";
  return "fehlgeschlagen: Gateway nicht erreichbar";
}

std::string wizard::viewNetTest() const {
  if (netTest.running) {
    return busyScreen("Internet-Verbindung wird geprüft...", spinner, "Teste Konnektivität...",
                      "Netzwerk wird angewendet und Gateway gepingt", width);
  }
  // Nothing tested yet reads as nothing reached.
  static const Connectivity untested;
  const Connectivity& result = netTest.result ? *netTest.result : untested;
  const std::string gw = result.gwOK ? successStyle.Render("  ✓ Gateway erreichbar")
                                     : errorStyle.Render("  ✗ Gateway nicht erreichbar");
  const std::string inet = result.inetOK ? successStyle.Render("  ✓ Internet verfügbar")
                                         : errorStyle.Render("  ✗ Kein Internet — Netzwerk prüfen!");
  // Two rows without internet: the two hints side by side do not fit 80 columns.
  Row hints = result.inetOK ? hintsRow({"Enter: Weiter", "Esc: Netzwerk ändern"})
                            : Row(RowRole::Hints,
                                  renderHints({"Esc/R: Zurück zu Netzwerk-Einstellungen"}) + "\n" +
                                      hintStyle.Render("W: Ohne Internet weiter"),
                                  hintStyle.Render("Esc/R: Zurück zu Netzwerk-Einstellungen") + "\n" +
                                      hintStyle.Render("W: Ohne Internet weiter"));
  std::vector<Row> rows = {
      "",
      titleStyle.Render("Verbindungstest"),
      {RowRole::Explanatory, subtitleStyle.Render("Ergebnis der Netzwerk-Überprüfung")},
      "",
      gw,
      inet,
  };
  if (result.dnsAsked) rows.push_back(dnsLine(result));
  // The operator must learn why nothing answered when the settings never took effect.
  if (!result.applyError.empty()) rows.push_back(dimStyle.Render("  Netzwerk: " + result.applyError));
  rows.emplace_back("");
  rows.push_back(std::move(hints));
  return frameScreen(rows, tui::kLeft, width, height);
}

tui::Cmd wizard::updateNetTest(const tui::KeyMsg& key) {
  if (netTest.running) return {};
  const std::string& k = key.name;
  if (k == "r" || k == "R" || k == "esc" || k == "left") {
    step = stepNetwork;
    return tui::TextInput::Blink();
  }
  // W goes on after any test; without internet the summary and the done screen say so.
  if ((k == "enter" && netTest.passed()) || k == "w" || k == "W") {
    netTest.continuedOffline = !netTest.passed();
    step = stepPassword;
    return password.enter();
  }
  return {};
}

}  // namespace korvane::setup
