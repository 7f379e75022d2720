// The welcome screen: greeting, what the appliance does, what the operator needs.

#include "core/text.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

// The product name, five lines of equal width, narrow enough for the narrowest box.
constexpr std::string_view kArt =
    "#   #  ###  ####  #   #  ###  #   # #####\n"
    "#  #  #   # #   # #   # #   # ##  # #    \n"
    "###   #   # ####  #   # ##### # # # #### \n"
    "#  #  #   # #  #   # #  #   # #  ## #    \n"
    "#   #  ###  #   #   #   #   # #   # #####";

// The dash takes three bytes in UTF-8, so a rule of 10 columns is a string of 30 bytes; its size()
// is not its width on screen.
std::string Rule(int columns) { return Repeat("─", columns); }

}  // namespace

std::string wizard::viewWelcome() const {
  // Follows the current window width, so the rule is rebuilt for each view: a box 60 columns wide
  // gets 52 dashes.
  const std::string rule = textStyle.Render(Rule(boxWidth(width) - 8));
  using enum RowRole;
  // Rows given as a bare string name no role; the others pass their RowRole on to frameScreen
  // along with the window's width and height.
  const std::vector<Row> rows = {
      {Logo, titleStyle.Render("\n" + std::string(kArt))},
      "",
      titleStyle.Render("Willkommen beim Korvane OS Setup"),
      "",
      {Explanatory, subtitleStyle.Render("Reverse Proxy  ·  WAF  ·  Load Balancer")},
      "",
      {Spacer, rule},
      "",
      {Explanatory, textStyle.Render("Dieser Assistent konfiguriert die Grundeinstellungen")},
      {Explanatory, textStyle.Render("Ihrer Appliance in wenigen Schritten.")},
      "",
      {Explanatory, dimStyle.Render("Was Sie benötigen:")},
      {Explanatory, dimStyle.Render("  • IP-Adresse, Gateway und DNS-Server")},
      {Explanatory, dimStyle.Render("  • Admin-Passwort für die Management-GUI")},
      {Explanatory, dimStyle.Render("  • (Optional) HA-Cluster Einstellungen")},
      "",
      {Spacer, rule},
      "",
      hintsRow({"Enter: Weiter", "Ctrl+C: Abbrechen"}),
  };
  return frameScreen(rows, tui::kCenter, width, height);
}

tui::Cmd wizard::updateWelcome(const tui::KeyMsg& key) {
  // Any key but these three leaves the step and the message as they are and starts no command.
  if (key.name != "enter" && key.name != "right" && key.name != " ") return {};
  // errMsg is shared by the screens, so a message left standing would appear on the hostname
  // screen.
  errMsg.clear();
  step = stepHostname;
  return hostname.enter();
}

}  // namespace korvane::setup
