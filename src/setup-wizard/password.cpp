// The password screen: the admin password of the management GUI, entered twice,
// with a strength indicator while it is typed.

#include "core/secret.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

constexpr std::size_t kMaxPasswordBytes = 72;
// Said in bytes, which the operator does not count: the umlauts are what makes them differ.
constexpr std::string_view kTooLong = "Passwort zu lang (höchstens 72 Bytes; ä, ö, ü zählen doppelt).";

// The indicator after the first field, from the byte length of the password.
std::string passwordStrength(std::size_t n) {
  if (n < 8) return "";
  if (n < 12) return dimStyle.Render("  ~ Schwach");
  if (n < 16) return warningStyle.Render("  ~ Mittel");
  return successStyle.Render("  ✓ Stark");
}

}  // namespace

Status PasswordScreen::check() const {
  if (inputOf(inputs, PassField::Password).ByteLength() < 8) {
    return MakeError("Passwort muss mindestens 8 Zeichen lang sein.");
  }
  // bcrypt hashes at most 72 bytes; refused here, before anything is applied.
  if (inputOf(inputs, PassField::Password).ByteLength() > kMaxPasswordBytes) {
    return MakeError(std::string(kTooLong));
  }
  const Secret first(inputOf(inputs, PassField::Password).Value());
  const Secret second(inputOf(inputs, PassField::Repetition).Value());
  if (first.text() != second.text()) return MakeError("Passwörter stimmen nicht überein.");
  return std::nullopt;
}

tui::Cmd PasswordScreen::enter() {
  focus = PassField::Password;
  focusOnly(inputs, static_cast<std::size_t>(focus));
  return tui::TextInput::Blink();
}

tui::Cmd PasswordScreen::update(const tui::KeyMsg& key) {
  if (key.name == "tab" || key.name == "shift+tab") {
    focus = cycled(focus, 1, kPassFields);  // forwards and backwards alike with two fields
    focusOnly(inputs, static_cast<std::size_t>(focus));
    return tui::TextInput::Blink();
  }
  return inputOf(inputs, focus).Update(key);
}

std::string wizard::viewPassword() const {
  // No verdict on the strength of a password that is refused as too long.
  const tui::TextInput& first = inputOf(password.inputs, PassField::Password);
  const bool tooLong = first.ByteLength() > kMaxPasswordBytes || errMsg == kTooLong;
  using enum RowRole;
  const std::vector<Row> rows = {
      renderHeader(3, 5, width),
      "",
      titleStyle.Render("Admin-Passwort"),
      {Explanatory, subtitleStyle.Render("Passwort für den 'admin' Benutzer in der Management-GUI")},
      "",
      labelStyle.Render("Passwort:"),
      first.View() + (tooLong ? "" : passwordStrength(first.ByteLength())),
      "",
      labelStyle.Render("Passwort bestätigen:"),
      inputOf(password.inputs, PassField::Repetition).View(),
      "",
      {Explanatory, dimStyle.Render("Mindestens 8 Zeichen. Empfohlen: 16+ Zeichen.")},
      renderErr(),
      hintsRow({"Tab: nächstes Feld", "Enter: Weiter", "Esc: Zurück"}),
  };
  return frameScreen(rows, tui::kLeft, width, height);
}

tui::Cmd wizard::updatePassword(const tui::KeyMsg& key) {
  const std::string& k = key.name;
  if (k == "esc" || k == "left") {
    errMsg.clear();
    step = stepNetwork;
    return {};
  }
  if (k != "enter") return password.update(key);
  if (refused(password.check())) return {};
  errMsg.clear();
  step = stepHA;
  return ha.enter();
}

}  // namespace korvane::setup
