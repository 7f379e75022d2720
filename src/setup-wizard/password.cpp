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

Status checkPassword(const std::array<tui::TextInput, kPassFields>& inputs) {
  if (inputOf(inputs, PassField::Password).ByteLength() < 8) {
    return MakeError("Passwort muss mindestens 8 Zeichen lang sein.");
  }
  const Secret first(inputOf(inputs, PassField::Password).Value());
  const Secret second(inputOf(inputs, PassField::Repetition).Value());
  if (first.text() != second.text()) return MakeError("Passwörter stimmen nicht überein.");
  return std::nullopt;
}

std::string wizard::viewPassword() const {
  const std::vector<std::string> rows = {
      renderHeader(3, 5, width),
      "",
      titleStyle.Render("Admin-Passwort"),
      subtitleStyle.Render("Passwort für den 'admin' Benutzer in der Management-GUI"),
      "",
      labelStyle.Render("Passwort:"),
      inputOf(passInputs, PassField::Password).View() +
          passwordStrength(inputOf(passInputs, PassField::Password).ByteLength()),
      "",
      labelStyle.Render("Passwort bestätigen:"),
      inputOf(passInputs, PassField::Repetition).View(),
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
    passFocus = cycled(passFocus, 1, kPassFields);  // forwards and backwards alike with two fields
    focusOnly(passInputs, static_cast<std::size_t>(passFocus));
    return tui::TextInput::Blink();
  }
  if (k != "enter") return inputOf(passInputs, passFocus).Update(key);
  if (refused(checkPassword(passInputs))) return {};
  errMsg.clear();
  step = stepHA;
  haFocus = HAFocus::VIP;
  for (tui::TextInput& input : haInputs) input.Blur();
  if (haMode != HAMode::Standalone) inputOf(haInputs, HAFocus::VIP).Focus();
  return tui::TextInput::Blink();
}

}  // namespace korvane::setup
