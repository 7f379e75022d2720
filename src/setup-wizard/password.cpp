// The password screen: the admin password of the management GUI, entered twice,
// with a strength indicator while it is typed.

#include "core/secret.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

// The indicator after the first field, from the byte length of the password.
std::string passwordStrength(std::size_t n) {
  if (n < 8) return "";
  if (n < 12) return dimStyle.Render("  ~ Schwach");
  if (n < 16) return warningStyle.Render("  ~ Mittel");
  return successStyle.Render("  ✓ Stark");
}

}  // namespace

std::string wizard::viewPassword() const {
  const std::vector<std::string> rows = {
      renderHeader(3, 5, width),
      "",
      titleStyle.Render("Admin-Passwort"),
      subtitleStyle.Render("Passwort für den 'admin' Benutzer in der Management-GUI"),
      "",
      labelStyle.Render("Passwort:"),
      passInputs[0].View() + passwordStrength(passInputs[0].ByteLength()),
      "",
      labelStyle.Render("Passwort bestätigen:"),
      passInputs[1].View(),
      "",
      dimStyle.Render("Mindestens 8 Zeichen. Empfohlen: 16+ Zeichen."),
      renderErr(),
      renderHints({"Tab: nächstes Feld", "Enter: Weiter", "Esc: Zurück"}),
  };
  return frameScreen(rows, tui::kLeft, width);
}

tui::Cmd wizard::updatePassword(const tui::KeyMsg& key) {
  const std::string& k = key.name;
  if (k == "esc" || k == "left") {
    errMsg.clear();
    step = stepNetwork;
    return {};
  }
  if (k == "tab" || k == "shift+tab") {
    passFocus = (passFocus + 1) % 2;  // forwards and backwards alike with two fields
    passInputs[static_cast<std::size_t>(passFocus)].Focus();
    passInputs[static_cast<std::size_t>(1 - passFocus)].Blur();
    return tui::TextInput::Blink();
  }
  if (k != "enter") return passInputs[static_cast<std::size_t>(passFocus)].Update(key);
  if (passInputs[0].ByteLength() < 8) {
    errMsg = "Passwort muss mindestens 8 Zeichen lang sein.";
    return {};
  }
  const Secret first(passInputs[0].Value());
  const Secret second(passInputs[1].Value());
  if (first.text() != second.text()) {
    errMsg = "Passwörter stimmen nicht überein.";
    return {};
  }
  errMsg.clear();
  step = stepHA;
  haFocus = 0;
  for (tui::TextInput& input : haInputs) input.Blur();
  if (haMode != 0) haInputs[0].Focus();
  return tui::TextInput::Blink();
}

}  // namespace korvane::setup
