// The wizard on a small console: every screen in every state whole at 80x24, 80x25 and
// 100x37, with what carries meaning on it; long interface lists windowed around the
// selection; the compact form only where the full one does not fit.

#include <gtest/gtest.h>

#include <functional>

#include "core/glyphs.h"
#include "core/text.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"
#include "support/wizard.h"
#include "tui/ansi.h"
#include "tui/color.h"

namespace korvane::setup {
namespace {

using testing::Plain;

// Names run from ens0 to ens(count - 1), so an index and its name agree: a state with ifaceIdx 49
// can expect "› ens49". A count of 0 gives an empty list.
std::vector<std::string> Interfaces(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back("ens" + std::to_string(i));
  return out;
}

// Puts the wizard straight on a screen by setting step, so no keys are sent and none of the checks
// on earlier screens run. Fields those screens would have filled keep what newWizard gave them,
// apart from the hostname. The window size is not set here; each test sends its own WindowSizeMsg.
wizard At(Step step, int ifaces = 3) {
  wizard m = newWizard(Interfaces(ifaces));
  m.hostname.input.SetValue("waf-01");
  m.step = step;
  return m;
}

// Fills only address and gateway. The DNS fields are left as newWizard made them, so a state that
// shows an error on DNS2 sets the message by hand through Refused.
wizard Static(int ifaces, NetField focus) {
  wizard m = At(stepNetwork, ifaces);
  m.network.dhcp = false;
  inputOf(m.network.inputs, NetField::Address).SetValue("192.168.1.10/24");
  inputOf(m.network.inputs, NetField::Gateway).SetValue("192.168.1.1");
  m.network.focus = focus;
  // The focus is held in two places, network.focus and the inputs themselves, and both have to
  // name the same field. The NetField value serves as the index into the inputs.
  focusOnly(m.network.inputs, static_cast<std::size_t>(focus));
  return m;
}

// The result is stored directly, so no connectivity test has to run to reach a verdict.
wizard Tested(Connectivity result) {
  wizard m = At(stepNetTest);
  m.netTest.result = std::move(result);
  return m;
}

// Builds on the HA screen and fills only the virtual IP. A state that needs the peer IP or another
// screen adds it afterwards, as the cluster summary does.
wizard Cluster(HAMode mode, HAFocus focus) {
  wizard m = At(stepHA);
  m.ha.mode = mode;
  m.ha.focusOn(focus);
  inputOf(m.ha.inputs, HAFocus::VIP).SetValue("203.0.113.100/24");
  return m;
}

// The log of a successful run in a cluster mode whose services did not start: the
// longest log the engine writes.
const std::vector<std::string> kLongLog = {
    "Setze Hostname: waf-01",
    "  ✓ Hostname gesetzt",
    "Konfiguriere Netzwerk...",
    "  ✓ Netzwerk konfiguriert",
    "Teste Netzwerkverbindung...",
    "  ⚠ Gateway nicht erreichbar — Netzwerk prüfen nach Setup",
    "Setze Admin-Passwort...",
    "  ✓ Admin-Passwort gesetzt",
    "Konfiguriere HA-Cluster...",
    "  ✓ HA-Cluster konfiguriert",
    "Markiere Setup als abgeschlossen...",
    "  ✓ Setup-Flag gesetzt",
    "Starte Korvane Dienste...",
    "  ⚠ Dienste konnten nicht gestartet werden: enable: Failed to enable unit: Unit korvane-app.service "
    "does not exist: exit status 1",
    "  → Manuell starten: systemctl start korvane-app",
    "  ✓ Setup abgeschlossen",
};

// An empty err is the successful outcome and selects the success heading; any text in it selects
// the failure heading. The log is shown in either case.
wizard Done(std::vector<std::string> log, std::string err) {
  wizard m = At(stepDone);
  m.apply.log = std::move(log);
  m.apply.err = std::move(err);
  return m;
}

// The screen with the error line its check shows.
wizard Refused(wizard m, std::string message) {
  m.errMsg = std::move(message);
  return m;
}

// One row of the table. make is a factory and not a finished wizard, so each combination of size
// and profile starts from a fresh one and nothing carries over from the previous Update. The texts
// in shown are written with Unicode glyphs and translated for the console profile when they are
// compared.
struct State {
  std::string name;
  std::function<wizard()> make;
  std::vector<std::string> shown;  // what must be on the screen: counter, title, selection, focus
};

// Each expected text must fit on one row of the screen. The rows are searched joined by newlines
// with the box borders still in them, so a text that wraps is not found. That is why long messages
// are given here only by their beginning, such as "✗ Ungültige DNS-2".
std::vector<State> States() {
  return {
      {"welcome", [] { return At(stepWelcome); }, {"Willkommen beim Korvane OS Setup", "Enter: Weiter"}},
      {"hostname", [] { return At(stepHostname); }, {"Schritt 1 / 5", "Hostname:", "> waf-01"}},
      {"hostname refused",
       [] { return Refused(At(stepHostname), "Nur Buchstaben, Ziffern und Bindestriche erlaubt."); },
       {"Schritt 1 / 5", "Hostname:", "> waf-01", "✗ Nur Buchstaben"}},
      {"network DHCP", [] { return At(stepNetwork); }, {"Schritt 2 / 5", "Netzwerk-Konfiguration", "› ens0"}},
      {"network DHCP, 50 interfaces, the last chosen",
       [] {
         wizard m = At(stepNetwork, 50);
         // The last index of 50. With the choice at the end of the list the rows left out lie
         // above it, so only the "↑ " mark is expected.
         m.network.ifaceIdx = 49;
         return m;
       },
       {"Schritt 2 / 5", "Netzwerk-Konfiguration", "› ens49", "↑ "}},
      {"network static", [] { return Static(3, NetField::Address); },
       {"Schritt 2 / 5", "Netzwerk-Konfiguration", "› ens0", "IP-Adresse (CIDR):", "> 192.168.1.10/24"}},
      {"network static, last field, refused",
       [] { return Refused(Static(3, NetField::DNS2), "Ungültige DNS-2 Adresse (oder leer lassen)."); },
       {"Schritt 2 / 5", "› ens0", "DNS 2 (optional):", "✗ Ungültige DNS-2"}},
      {"network static, 50 interfaces, refused",
       [] {
         wizard m = Static(50, NetField::Gateway);
         // A choice in the middle, with interfaces hidden on both sides, so both marks have to
         // appear. The address fields and the error line compete with the list for the same rows,
         // and all of them must still be there.
         m.network.ifaceIdx = 20;
         m.errMsg = "Ungültige Gateway-Adresse.";
         return m;
       },
       {"Schritt 2 / 5", "› ens20", "Gateway:", "> 192.168.1.1", "✗ Ungültige Gateway-Adresse.", "↑ ", "↓ "}},
      {"test running",
       [] {
         wizard m = At(stepNetTest);
         m.netTest.running = true;
         return m;
       },
       {"Internet-Verbindung wird geprüft...", "Teste Konnektivität..."}},
      {"test passed", [] { return Tested(Connectivity{true, true}); }, {"Verbindungstest", "✓ Internet verfügbar"}},
      {"test failed, not applied",
       [] { return Tested(Connectivity{false, false, "netplan apply: Error in network definition: exit status 1"}); },
       {"Verbindungstest", "✗ Gateway nicht erreichbar", "Netzwerk: netplan apply", "Esc/R:"}},
      {"test failed, DNS silent",
       [] {
         // The first flag is the gateway and the second the internet: {true, false} has to show "✗
         // Kein Internet", while {false, false} in the state before shows "✗ Gateway nicht
         // erreichbar".
         Connectivity result{true, false};
         result.dnsAsked = true;
         result.dnsSilent = {"192.0.2.53", "192.0.2.54"};
         return Tested(result);
       },
       {"✗ Kein Internet", "Keine Antwort von DNS-Server 192.0.2.53, 192.0.2.54", "Esc/R:", "W: Ohne Internet weiter"}},
      {"password", [] { return At(stepPassword); },
       {"Schritt 3 / 5", "Admin-Passwort", "Passwort:", "> Mindestens 8 Zeichen"}},
      {"password refused", [] { return Refused(At(stepPassword), "Passwort zu lang (höchstens 72 Bytes; ä, ö, ü zählen doppelt)."); },
       {"Schritt 3 / 5", "Passwort:", "> Mindestens 8 Zeichen", "✗ Passwort zu lang (höchstens 72 Bytes; ä, ö, ü zählen doppelt)."}},
      {"HA standalone", [] { return At(stepHA); }, {"Schritt 4 / 5", "Hochverfügbarkeits-Modus", "◉  Standalone"}},
      {"HA master", [] { return Cluster(HAMode::Master, HAFocus::VIP); },
       {"Schritt 4 / 5", "◉  Cluster Master", "Virtual IP (CIDR):", "> 203.0.113.100/24"}},
      {"HA backup, refused",
       [] {
         return Refused(Cluster(HAMode::Backup, HAFocus::VRRPPassword),
                        "VRRP-Passwort muss mindestens 6 Zeichen lang sein.");
       },
       {"Schritt 4 / 5", "◉  Cluster Backup", "VRRP-Passwort:", "✗ VRRP-Passwort muss"}},
      {"summary", [] { return At(stepConfirm); }, {"Schritt 5 / 5", "Zusammenfassung", "Enter/Y: Anwenden"}},
      {"summary, cluster, gone on without internet",
       [] {
         wizard m = Cluster(HAMode::Master, HAFocus::VIP);
         inputOf(m.ha.inputs, HAFocus::PeerIP).SetValue("203.0.113.102");
         // The summary names the reason from this result: gateway reached but no internet gives
         // "fehlgeschlagen: kein Internet".
         m.netTest.result = Connectivity{true, false};
         m.netTest.continuedOffline = true;
         // Cluster leaves the wizard on the HA screen, so the step is moved on once the fields the
         // summary shows are filled.
         m.step = stepConfirm;
         return m;
       },
       {"Schritt 5 / 5", "Peer-IP:", "203.0.113.102", "Verbindungstest:", "fehlgeschlagen: kein Internet",
        "Enter/Y: Anwenden"}},
      {"applying", [] { return At(stepApplying); }, {"Setup wird durchgeführt..."}},
      {"done", [] { return Done(kLongLog, ""); },
       {"✓ Konfiguration erfolgreich angewendet!", "Nächste Schritte:", "4. Domain und Backend konfigurieren",
        "Dienste konnten nicht gestartet werden", "Enter: Beenden"}},
      {"done, gone on without internet",
       [] {
         wizard m = Done(kLongLog, "");
         // The test result stays at its default here, and the screen has to report that as an
         // unreachable gateway.
         m.netTest.continuedOffline = true;
         return m;
       },
       {"✓ Konfiguration erfolgreich angewendet!", "Verbindungstest fehlgeschlagen: Gateway nicht erreichbar",
        "Nächste Schritte:", "Enter: Beenden"}},
      {"failed",
       [] {
         // The first seven lines end with "Setze Admin-Passwort...", a step begun but not
         // confirmed, which matches a run that stopped on the password error.
         return Done({kLongLog.begin(), kLongLog.begin() + 7}, "Passwort: bcrypt: Passwort zu lang (max. 72 Bytes)");
       },
       {"✗ Fehler beim Anwenden der Konfiguration", "Passwort: bcrypt: Passwort zu lang", "Setze Admin-Passwort...",
        "Enter: Beenden"}},
  };
}

struct Profile {
  std::string name;
  tui::ColorProfile colors;
  GlyphProfile glyphs;
};

// The screen as the terminal shows it, without colours.
std::vector<std::string> Shown(const wizard& m, const Profile& p) {
  // The colour profile is a global default that View draws with, so it has to be set before the
  // call. It is put back to TrueColor below because other tests in this program call View
  // directly, and one of them compares a 24-bit colour sequence.
  tui::SetDefaultProfile(p.colors);
  std::string buffer;
  const std::string view = m.View();
  // The result is copied into a string of its own, so the rows returned do not depend on the local
  // buffer.
  const std::string shown(ApplyGlyphProfile(view, p.glyphs, buffer));
  tui::SetDefaultProfile(tui::ColorProfile::TrueColor);
  return Split(Plain(shown), '\n');
}

// Sends an expected text through the same glyph translation as the screen, so the table needs only
// one spelling of marks such as "✓" and "›".
std::string Console(std::string_view text) {
  std::string buffer;
  return std::string(ApplyGlyphProfile(text, GlyphProfile::Console, buffer));
}

TEST(WizardCompact, EveryScreenIsWholeWithWhatCarriesMeaning) {
  const Profile profiles[] = {{"24-bit", tui::ColorProfile::TrueColor, GlyphProfile::Unicode},
                              {"no colour", tui::ColorProfile::NoColor, GlyphProfile::Unicode},
                              {"console", tui::ColorProfile::ANSI16, GlyphProfile::Console}};
  const std::pair<int, int> sizes[] = {{80, 24}, {80, 25}, {100, 37}};
  for (const State& state : States()) {
    for (const auto& [width, height] : sizes) {
      for (const Profile& profile : profiles) {
        SCOPED_TRACE(state.name + " at " + std::to_string(width) + "x" + std::to_string(height) + ", " + profile.name);
        wizard m = state.make();
        m.Update(tui::WindowSizeMsg{width, height});
        const std::vector<std::string> lines = Shown(m, profile);
        // The console glyphs draw the box with square corners, the Unicode ones with round
        // corners.
        const std::string corner = profile.glyphs == GlyphProfile::Console ? "┌" : "╭";
        const std::string bottom = profile.glyphs == GlyphProfile::Console ? "└" : "╰";
        // ASSERT and not EXPECT: a wrong number of rows ends the whole test here, before the
        // remaining states are tried.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(height));
        int top = -1, end = -1;
        // Takes the first row with a top corner and the last with a bottom corner. A border cut
        // off by the window leaves its index at -1, and one of the two checks below then fails.
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (lines[i].find(corner) != std::string::npos && top < 0) top = static_cast<int>(i);
          if (lines[i].find(bottom) != std::string::npos) end = static_cast<int>(i);
        }
        EXPECT_GE(top, 0) << "no top border";
        EXPECT_GT(end, top) << "no bottom border";
        const std::string screen = Join(lines, "\n");
        for (const std::string& want : state.shown) {
          const std::string text = profile.glyphs == GlyphProfile::Console ? Console(want) : want;
          EXPECT_NE(screen.find(text), std::string::npos) << "missing: " << text << "\n" << screen;
        }
        // Measured in terminal columns and not in bytes, since a border or an arrow takes three
        // bytes but one column.
        for (const std::string& line : lines) EXPECT_LE(tui::DisplayWidth(line), width) << line;
      }
    }
  }
}

// The hint row at 80 columns is one row in the compact form.
TEST(WizardCompact, HintsTakeOneRow) {
  wizard m = Static(50, NetField::Address);
  m.Update(tui::WindowSizeMsg{80, 24});
  const std::string screen = Plain(m.View());
  // The text contains no newline, so finding it in one piece proves that the hints were not
  // wrapped.
  EXPECT_NE(screen.find("Tab: nächstes Feld │ ↑↓: Interface │ Enter: Weiter │ Esc: Zurück"), std::string::npos)
      << screen;
}

// Each ↓ and ↑ through 50 interfaces changes the screen and keeps the chosen one on it.
TEST(WizardCompact, EveryArrowChangesTheScreenAndShowsTheChoice) {
  for (const int height : {24, 25}) {
    SCOPED_TRACE(height);
    wizard m = At(stepNetwork, 50);
    m.Update(tui::WindowSizeMsg{80, height});
    std::string before = m.View();
    for (const std::string key : {"down", "up"}) {
      // From ens0, 49 presses of down end on ens49 and 49 of up lead back to ens0, so each press
      // has a neighbour to move to.
      for (int press = 0; press < 49; ++press) {
        SCOPED_TRACE(key + " press " + std::to_string(press + 1));
        m.Update(tui::Key(key));
        const std::string after = m.View();
        EXPECT_NE(after, before);
        // The space after the name keeps "› ens4 " from matching a row that shows ens49.
        EXPECT_NE(Plain(after).find("› " + m.network.iface() + " "), std::string::npos) << Plain(after);
        EXPECT_EQ(Split(after, '\n').size(), static_cast<std::size_t>(height));
        // Carried over from down to up as well, so the first press of up is compared with the
        // screen for ens49.
        before = after;
      }
    }
  }
}

// The window's marks count what is left out, above and below.
TEST(WizardCompact, ListMarksCountTheHiddenInterfaces) {
  wizard m = At(stepNetwork, 50);
  m.Update(tui::WindowSizeMsg{80, 24});
  struct Case {
    int chosen;
    bool above, below;
  };
  // First, middle and last: at either end only one side can hide anything, in between both do.
  for (const Case c : {Case{0, false, true}, Case{25, true, true}, Case{49, true, false}}) {
    SCOPED_TRACE(c.chosen);
    // The index is set without a key or a new size message, so the visible part of the list has to
    // follow from the index when View draws it.
    m.network.ifaceIdx = c.chosen;
    const std::vector<std::string> lines = Split(Plain(m.View()), '\n');
    int shown = 0, hiddenAbove = 0, hiddenBelow = 0;
    for (const std::string& line : lines) {
      // An interface row has four spaces before its name, or two spaces and "› " if it is the
      // chosen one.
      if (line.find("    ens") != std::string::npos || line.find("  › ens") != std::string::npos) ++shown;
      // The arrow is three bytes and the space one, so the number starts at + 4, and stoi stops at
      // the first character that is not a digit. The hint row has "↑↓: Interface", where no space
      // follows either arrow, so it is not taken for a mark. Without a mark the count stays 0.
      if (const auto at = line.find("↑ "); at != std::string::npos) hiddenAbove = std::stoi(line.substr(at + 4));
      if (const auto at = line.find("↓ "); at != std::string::npos) hiddenBelow = std::stoi(line.substr(at + 4));
    }
    EXPECT_EQ(hiddenAbove > 0, c.above);
    EXPECT_EQ(hiddenBelow > 0, c.below);
    // Every interface is either shown or counted by a mark: 20 above, 5 shown and 25 below would
    // pass, while one dropped or counted twice would not.
    EXPECT_EQ(hiddenAbove + shown + hiddenBelow, 50);
  }
}

// The compact form sheds in order: the logo stays while the blank lines suffice.
TEST(WizardCompact, WelcomeKeepsItsLogoWhereBlankLinesSuffice) {
  wizard m = At(stepWelcome);
  m.Update(tui::WindowSizeMsg{80, 24});
  const std::string screen = Plain(m.View());
  EXPECT_NE(screen.find("#   #  ###  ####"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Was Sie benötigen:"), std::string::npos) << screen;
  // The same wizard is resized, so the form has to be chosen anew for the current size. 15 rows
  // less two borders leave 13, too few for the 16 rows of text even without blank lines, so the
  // logo goes and the title stays.
  m.Update(tui::WindowSizeMsg{80, 15});
  const std::string small = Plain(m.View());
  EXPECT_EQ(small.find("#   #  ###  ####"), std::string::npos) << small;
  EXPECT_NE(small.find("Willkommen beim Korvane OS Setup"), std::string::npos) << small;
}

// The compact form sheds only what it must: the welcome fills the window's rows, with
// its rules and as many blank lines as fit, at 80x24 and at 80x25.
TEST(WizardCompact, WelcomeKeepsTheBlankLinesThatFit) {
  for (const int height : {24, 25}) {
    SCOPED_TRACE(height);
    wizard m = At(stepWelcome);
    m.Update(tui::WindowSizeMsg{80, height});
    int inside = 0, blank = 0, rules = 0;
    for (const std::string& line : Split(Plain(m.View()), '\n')) {
      const std::size_t l = line.find("│"), r = line.rfind("│");
      // Skips rows without a border on both sides, among them the top and bottom edges of the box,
      // which have corners instead.
      if (l == std::string::npos || r == l) continue;
      // "│" is three bytes in UTF-8, so the content starts at l + 3 and is r - l - 3 bytes long.
      const std::string row = TrimSpace(line.substr(l + 3, r - l - 3));
      ++inside;
      blank += row.empty() ? 1 : 0;
      rules += row.starts_with("────") ? 1 : 0;
    }
    // The two rows missing are the top and bottom borders. At height 24 that leaves 22 rows, 16 of
    // text and 6 blank; at 25 it leaves 23, with 7 blank.
    EXPECT_EQ(inside, height - 2);
    EXPECT_EQ(rules, 2);
    EXPECT_EQ(blank, height - 2 - 16);  // 16 rows of text: logo, title, subtitle, rules, notes, hints
  }
}

// A long log gives way to one line counting the confirmed steps; warnings stay.
TEST(WizardCompact, DoneCountsTheConfirmedSteps) {
  // Of the 16 log lines, five steps with their "✓" and the closing "✓ Setup abgeschlossen" fold
  // into the line that counts 6. The five lines about the network test and the services stay,
  // because those steps ended in a warning.
  wizard m = Done(kLongLog, "");
  m.Update(tui::WindowSizeMsg{80, 24});
  std::vector<std::string> rows;
  for (const std::string& line : Split(Plain(m.View()), '\n')) {
    const std::size_t l = line.find("│"), r = line.rfind("│");
    if (l == std::string::npos || r == l) continue;
    // Skips the three bytes of the border and three spaces of padding. Any further indentation
    // stays in the row, so the comparison also checks how the log lines and the list are indented.
    std::string row = line.substr(l + 6, r - l - 6);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  // The rows the shorter log leaves keep blank lines, one to each gap first.
  const std::vector<std::string> want = {
      "",
      "            ✓ Konfiguration erfolgreich angewendet!",
      "",
      "  Teste Netzwerkverbindung...",
      "    ⚠ Gateway nicht erreichbar — Netzwerk prüfen nach Setup",
      "  Starte Korvane Dienste...",
      "    ⚠ Dienste konnten nicht gestartet werden: enable: Failed to",
      "enable unit: Unit korvane-app.service does not exist: exit status",
      "1",
      "    → Manuell starten: systemctl start korvane-app",
      "  6 Schritte bestätigt: journalctl SYSLOG_IDENTIFIER=korvane-setup",
      "",
      "────────────────────────────────────────────────────────────────",
      "",
      "Nächste Schritte:",
      "  1. Gib 'korvane' ein um die Korvane Shell zu starten",
      "  2. Öffne die GUI: https://<IP-Adresse>:3000",
      "  3. Login: admin / <dein-passwort>",
      "  4. Domain und Backend konfigurieren",
      "",
      "",
      "Enter: Beenden",
  };
  // Compares all 22 rows between the borders of a 24-row window, so a change in wording, wrapping
  // or the placing of blank lines shows up here.
  EXPECT_EQ(rows, want);
}

// A child's error of several lines keeps them on the done screen, each filtered, in
// the full form and in the compact one.
TEST(WizardCompact, AnErrorOfSeveralLinesKeepsItsLines) {
  for (const int height : {24, 12}) {
    SCOPED_TRACE(height);
    // The text has a line break in the middle, an escape byte in its second line and a newline at
    // the end, so splitting and filtering are tested together.
    wizard m = Done({"Wende Netzwerk an..."}, "netplan apply: Error: true or false\nSecond \033[2Jline: exit status 1\n");
    m.Update(tui::WindowSizeMsg{80, height});
    const std::string screen = Plain(m.View());
    // The spaces on both sides show that the line stands alone in its row and that the second one
    // was not joined to it.
    EXPECT_NE(screen.find("   netplan apply: Error: true or false  "), std::string::npos) << screen;
    // Only the escape byte is replaced by "?"; the rest of the sequence remains as ordinary text
    // and can no longer clear the screen.
    EXPECT_NE(screen.find("  Second ?[2Jline: exit status 1  "), std::string::npos) << screen;
    // "false?" would appear if the newline had been filtered like a control character and not used
    // to split the text.
    EXPECT_EQ(screen.find("false?"), std::string::npos) << screen;
  }
}

// Where the full form fits, the compact one is never taken: a taller window shows the
// same screen with the blank lines and padding back.
TEST(WizardCompact, FullFormWhereItFits) {
  for (const State& state : States()) {
    SCOPED_TRACE(state.name);
    wizard m = state.make();
    m.Update(tui::WindowSizeMsg{100, 100});
    const std::string tall = m.View();
    // An empty row between the borders, 72 columns wide.
    EXPECT_NE(Plain(tall).find("│" + std::string(72, ' ') + "│"), std::string::npos) << "no padding row";
    if (state.name == "welcome") {
      EXPECT_NE(Plain(tall).find("#   #  ###"), std::string::npos);
    }
  }
}

// Walks the password screen as a user would: paste, Tab, paste again, Enter. The limit counts
// bytes and not characters. "ä" takes two, so 36 of them make 72 and pass, 37 make 74 and are
// refused, and 71 ASCII characters plus one "ä" make 73 and are refused too.
TEST(WizardCompact, PasswordOverSeventyTwoBytesIsRefusedOnItsScreen) {
  struct Case {
    std::string name;
    std::string password;
    bool refused;
  };
  // std::string(n, c) repeats a single byte and cannot repeat the two bytes of "ä".
  const auto times = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const Case cases[] = {
      {"72 ASCII bytes", std::string(72, 'p'), false},
      {"73 ASCII bytes", std::string(73, 'p'), true},
      {"36 umlauts are 72 bytes", times("ä", 36), false},
      {"37 umlauts are 74 bytes, 37 characters", times("ä", 37), true},
      {"71 bytes and one umlaut", std::string(71, 'p') + "ä", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = At(stepPassword);
    bool applied = false;
    // Stands in for the real apply, so the test changes nothing on the system and notices if the
    // apply is started.
    m.runApply = [&](const Config&) {
      applied = true;
      return ApplyResult{};
    };
    m.Update(tui::KeyMsg{"paste", c.password});
    // A password that is too long gets no verdict on its strength, before Enter and after.
    EXPECT_EQ(Plain(m.View()).find("✓ Stark") != std::string::npos, !c.refused);
    m.Update(tui::Key("tab"));
    // The repeat is the same text, so a mismatch cannot be the reason for a refusal.
    m.Update(tui::KeyMsg{"paste", c.password});
    m.Update(tui::Key("enter"));
    if (c.refused) {
      EXPECT_EQ(m.step, stepPassword);
      EXPECT_EQ(m.errMsg, "Passwort zu lang (höchstens 72 Bytes; ä, ö, ü zählen doppelt).");
      // Searched in the raw view with its colour codes, to check that the message has the error
      // style. This relies on the TrueColor default that Shown restores.
      EXPECT_NE(m.View().find("\x1b[1;38;2;255;107;107m  ✗ Passwort zu lang (höchstens 72 Bytes; ä, ö, ü zählen doppelt).\x1b[0m"),
                std::string::npos);
      EXPECT_EQ(Plain(m.View()).find("Stark"), std::string::npos);
    } else {
      EXPECT_EQ(m.step, stepHA);
      EXPECT_EQ(m.errMsg, "");
    }
    // Holds for accepted passwords too: Enter on this screen leads to the HA screen and does not
    // apply anything.
    EXPECT_FALSE(applied);
  }
}

}  // namespace
}  // namespace korvane::setup
