// The screens after the hostname step: key sequences against the model, and the rows
// of each screen (without colours) where the text is the contract.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"
#include "support/wizard.h"

namespace korvane::setup {
namespace {

using testing::Describe;
using testing::Keys;
using testing::Plain;

// The screen's text rows: box borders and padding removed, right blanks trimmed,
// empty rows at both ends dropped.
std::vector<std::string> Rows(const wizard& m) {
  // Rows gets its text from the rendered, uncoloured view, so the tests that use it pin what the
  // user reads. Its indexes count from the first non-empty row inside the box; a blank row between
  // two texts keeps its place and is counted.
  std::vector<std::string> out;
  for (std::string line : Split(Plain(m.View()), '\n')) {
    // The outermost two bars are the box borders. Bars inside the text, as in the mode row or the
    // hint row, lie between them and stay. A line with no bar or with just one is not a content
    // row and is skipped.
    const std::size_t l = line.find("│");
    const std::size_t r = line.rfind("│");
    if (l == std::string::npos || l == r) continue;
    // The bar is three bytes long in UTF-8, hence the 3 both in the start and in the length.
    // Positions here are bytes, not columns.
    line = line.substr(l + 3, r - l - 3);
    // Three more bytes go as left padding. A shorter row is kept as it is, because substr(3) past
    // its end would throw.
    if (line.size() >= 3) line = line.substr(3);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
  }
  while (!out.empty() && out.front().empty()) out.erase(out.begin());
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// A model on the network step with stand-ins for the background work.
wizard AtNetwork() {
  // The order of the two names matters: index 0 is ens18 and index 1 is ens19 in the tests that
  // move the selection.
  wizard m = newWizard({"ens18", "ens19"});
  m.runNetTest = [](const Config& cfg) { return Connectivity{true, cfg.Gateway != "10.9.9.9"}; };
  // Two log lines and an empty error, which counts as a successful run.
  m.runApply = [](const Config&) { return ApplyResult{{"a", "b"}, {}}; };
  // The step is set directly, so the welcome and hostname screens never run here. The hostname is
  // filled in by hand because later screens show it, and the round trip passes the hostname step
  // again with Enter alone.
  m.hostname.input.SetValue("waf-01");
  m.step = stepNetwork;
  return m;
}

// Runs the keys; a Work command's message is delivered at once, as the loop would.
std::string Press(wizard& m, const std::vector<std::string>& names) {
  // The result describes the command of the last key only, and is "none" when there are no keys.
  std::string last = "none";
  for (const tui::KeyMsg& k : Keys(names)) {
    // The command is described before its work is delivered. Press(m, {"enter"}) on the network
    // step therefore returns "batch(tick,work)" although the test has already finished in the
    // model by then.
    const tui::Cmd cmd = m.Update(k);
    last = Describe(cmd);
    // Work is looked for only inside a batch, the form in which the connectivity test and the
    // apply run are started. Ticks are left out, so the spinner stays where it is. The command
    // that comes back from delivering the message is dropped.
    if (cmd.kind() == tui::Cmd::Kind::Batch) {
      for (const auto& c : cmd.commands()) {
        if (c.kind() == tui::Cmd::Kind::Work) m.Update(c.Produce());
      }
    }
  }
  return last;
}

// Switches to static mode and fills address, gateway and DNS 1. It must start in DHCP mode, since
// the first key toggles. The focus ends in DNS 1 and DNS 2 is still empty, so one more tab leads
// to DNS 2.
const std::vector<std::string> kStatic = {"d", "type:192.168.1.10/24", "tab", "type:192.168.1.1",
                                          "tab", "type:1.1.1.1"};

// The first list is taken by value, so appending to it leaves shared lists such as kStatic
// unchanged.
std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Drives the network step through its validation and checks three things after the last key: the
// step, the message and the kind of command. An accepted form moves to the test step and returns
// tick and work; a refused one stays, with a message and no command.
TEST(WizardScreens, NetworkKeys) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    Step wantStep;
    // An empty string means that no message may be left standing, which also covers keys that
    // clear an earlier one.
    std::string wantErr;
    std::string wantCmd;
  };
  const Case cases[] = {
      {"enter in DHCP starts the test", {"enter"}, stepNetTest, "", "batch(tick,work)"},
      {"d switches to static", {"d"}, stepNetwork, "", "blink"},
      {"D switches back", {"d", "D"}, stepNetwork, "", "blink"},
      {"esc goes back", {"esc"}, stepHostname, "", "blink"},
      {"left in a field goes back", Cat(kStatic, {"left"}), stepHostname, "", "blink"},
      {"no prefix", {"d", "type:192.168.1.10", "enter"}, stepNetwork, "Ungültige IP-Adresse. Format: 192.168.1.10/24", "none"},
      {"prefix 33", {"d", "type:192.168.1.10/33", "enter"}, stepNetwork, "Ungültige IP-Adresse. Format: 192.168.1.10/24", "none"},
      {"empty gateway", {"d", "type:10.0.0.5/8", "enter"}, stepNetwork, "Ungültige Gateway-Adresse.", "none"},
      {"empty dns 1", {"d", "type:10.0.0.5/8", "tab", "type:10.0.0.1", "enter"}, stepNetwork, "Ungültige DNS-1 Adresse.", "none"},
      {"dns 2 of spaces", Cat(kStatic, {"tab", "type:  ", "enter"}), stepNetwork, "Ungültige DNS-2 Adresse (oder leer lassen).", "none"},
      {"typing keeps the message", {"d", "enter", "type:1"}, stepNetwork, "Ungültige IP-Adresse. Format: 192.168.1.10/24", "none"},
      {"d clears the message", {"d", "enter", "d"}, stepNetwork, "", "blink"},
      {"valid static", Cat(kStatic, {"enter"}), stepNetTest, "", "batch(tick,work)"},
      {"shift+tab wraps to dns 2", {"d", "shift+tab", "type:x", "enter"}, stepNetwork, "Ungültige IP-Adresse. Format: 192.168.1.10/24", "none"},
      // The gateway must lie in the address's IPv4 subnet, or netplan cannot reach it.
      {"gateway in another subnet", {"d", "type:192.168.1.10/24", "tab", "type:192.168.2.1", "tab", "type:1.1.1.1", "enter"}, stepNetwork, "Gateway liegt nicht im Subnetz 192.168.1.0/24 der IP-Adresse.", "none"},
      {"subnet from an address with host bits", {"d", "type:192.168.1.200/25", "tab", "type:192.168.1.1", "tab", "type:1.1.1.1", "enter"}, stepNetwork, "Gateway liegt nicht im Subnetz 192.168.1.128/25 der IP-Adresse.", "none"},
      {"a /32 has no room for a gateway", {"d", "type:10.0.0.5/32", "tab", "type:10.0.0.1", "tab", "type:1.1.1.1", "enter"}, stepNetwork, "Gateway liegt nicht im Subnetz 10.0.0.5/32 der IP-Adresse.", "none"},
      {"gateway beside the address in a /31", {"d", "type:10.0.0.0/31", "tab", "type:10.0.0.1", "tab", "type:1.1.1.1", "enter"}, stepNetTest, "", "batch(tick,work)"},
      {"gateway at the subnet's last address", {"d", "type:172.16.0.10/12", "tab", "type:172.31.255.254", "tab", "type:1.1.1.1", "enter"}, stepNetTest, "", "batch(tick,work)"},
      {"an IPv6 gateway is not judged", {"d", "paste:2001:db8::10/64", "tab", "paste:fe80::1", "tab", "paste:2001:db8::53", "enter"}, stepNetTest, "", "batch(tick,work)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = AtNetwork();
    // A result with nothing set. It does not influence the outcome, because this test never
    // carries out the returned work.
    m.runNetTest = [](const Config&) { return Connectivity{}; };
    const std::vector<tui::KeyMsg> keys = Keys(c.keys);
    std::string last;
    // Keys go straight to Update rather than through Press. That leaves the connectivity test
    // pending, so the step and the command right after Enter can be checked.
    for (const auto& k : keys) last = Describe(m.Update(k));
    EXPECT_EQ(m.step, c.wantStep);
    EXPECT_EQ(m.errMsg, c.wantErr);
    EXPECT_EQ(last, c.wantCmd);
  }
}

TEST(WizardScreens, NetworkInterfaceAndFieldsSurvive) {
  wizard m = AtNetwork();
  // Starting at 0 the index goes to 1, stays at 1 on the second down, returns to 0 and ends at 1.
  // A list that wrapped at both ends would finish at 0.
  Press(m, {"down", "down", "up", "down"});
  EXPECT_EQ(m.network.ifaceIdx, 1);
  // Focus starts in DNS 1 after kStatic, so the two tabs go to DNS 2 and then round to the
  // address, where the 9 is appended: /24 becomes /249.
  Press(m, Cat(kStatic, {"up", "tab", "tab", "type:9"}));
  EXPECT_EQ(m.network.ifaceIdx, 1);  // up does nothing in static mode
  EXPECT_EQ(m.network.inputs[0].Value(), "192.168.1.10/249");  // tab from DNS 2 reaches the first field
  // The first d returns to DHCP, where up moves the interface from 1 to 0; the second d goes back
  // to static. The typed gateway must still be there after both switches.
  Press(m, {"d", "up", "d"});
  EXPECT_EQ(m.network.ifaceIdx, 0);
  EXPECT_EQ(m.network.inputs[1].Value(), "192.168.1.1");
  // buildConfig reads the model as it stands, so the interface chosen in DHCP mode has to come out
  // together with the static mode.
  const Config cfg = buildConfig(m);
  EXPECT_EQ(cfg.Interface, "ens18");
  EXPECT_FALSE(cfg.DHCP);
}

TEST(WizardScreens, NetworkRows) {
  wizard m = AtNetwork();
  m.Update(tui::WindowSizeMsg{80, 50});  // the static screen fits whole
  // The whole screen in DHCP mode, row by row. Row 1 is taken from the screen itself, so this list
  // does not fix its text. The mode row has index 10, which the static half of the test relies on.
  const std::vector<std::string> dhcp = {
      "⬡ Tessaro Korvane OS                                 Schritt 2 / 5",
      std::string(Rows(m)[1]),
      "",
      "Netzwerk-Konfiguration",
      "",
      "Interface:",
      "  › ens18",
      "    ens19",
      "",
      "Modus:",
      "  ◉  DHCP (automatisch)  │    ○  Statisch",
      "  D: DHCP/Statisch wechseln",
      "",
      "",
      "",
      // 71 columns of the usual hints would wrap in the 66 of the box at 80 columns
      "Tab: nächstes Feld │ ↑↓: Interface │ Enter: Weiter │ Esc: Zurück",
  };
  EXPECT_EQ(Rows(m), dhcp);
  // Enter is pressed with all fields empty. The addresses expected below are therefore the hints
  // shown in empty fields, not values, and the message is the one for a missing address.
  Press(m, {"d", "enter"});
  const std::vector<std::string> rows = Rows(m);
  const std::vector<std::string> block = {
      "  ○  DHCP (automatisch)  │    ◉  Statisch", "  D: DHCP/Statisch wechseln", "", "IP-Adresse (CIDR):",
      "  > 192.168.1.10/24",  "", "Gateway:", "  > 192.168.1.1", "", "DNS 1:", "  > 1.1.1.1", "",
      "DNS 2 (optional):", "  > 8.8.8.8", "", "  ✗ Ungültige IP-Adresse. Format: 192.168.1.10/24"};
  // Stops the test before the loop would index past the end. The block has 16 rows and starts at
  // the mode row, index 10, so at least 26 rows are needed.
  ASSERT_GE(rows.size(), 10 + block.size());
  for (std::size_t i = 0; i < block.size(); ++i) EXPECT_EQ(rows[10 + i], block[i]) << i;
  EXPECT_EQ(rows.back(), dhcp.back()) << "the hint row stays as it was in the other mode";
}

TEST(WizardScreens, ConnectivityTest) {
  wizard m = AtNetwork();
  m.Update(tui::Key("enter"));  // the work is not delivered yet
  ASSERT_TRUE(m.netTest.running);
  // No tick has been delivered, so the spinner must still show its first frame.
  const std::vector<std::string> running = {"Internet-Verbindung wird geprüft...", "",
                                            m.spinner.frames()[0] + "  Teste Konnektivität...", "",
                                            "Netzwerk wird angewendet und Gateway gepingt"};
  std::vector<std::string> got = Rows(m);
  // Blanks at both ends are removed, so the comparison covers the words and the order of the rows
  // but not their indentation.
  for (std::string& r : got) r = TrimSpace(r);
  EXPECT_EQ(got, running);
  // While the test runs, the keys that would later go on or back are all ignored, so the result
  // cannot arrive at a step the user has left.
  for (const char* k : {"enter", "esc", "r", "left"}) EXPECT_EQ(Describe(m.Update(tui::Key(k))), "none");
  EXPECT_EQ(m.step, stepNetTest);

  // The result is delivered by hand in place of the work started above: the gateway answers, the
  // internet does not.
  m.Update(tui::MakeMsg(netTestResultMsg({true, false})));
  const std::vector<std::string> noInet = {"Verbindungstest", "Ergebnis der Netzwerk-Überprüfung", "",
                                           "  ✓ Gateway erreichbar", "  ✗ Kein Internet — Netzwerk prüfen!", "", "",
                                           "Esc/R: Zurück zu Netzwerk-Einstellungen", "W: Ohne Internet weiter"};
  EXPECT_EQ(Rows(m), noInet);
  // Enter alone must not pass a test without internet. Going on takes W, which the hint row names.
  EXPECT_EQ(Describe(m.Update(tui::Key("enter"))), "none");
  EXPECT_EQ(m.step, stepNetTest);
  EXPECT_EQ(Describe(m.Update(tui::Key("R"))), "blink");
  EXPECT_EQ(m.step, stepNetwork);

  Press(m, {"enter"});  // stand-in: gateway and internet answer
  EXPECT_EQ(Rows(m).back(), "Enter: Weiter  │  Esc: Netzwerk ändern");
  EXPECT_EQ(Rows(m)[3], "  ✓ Gateway erreichbar");
  EXPECT_EQ(Rows(m)[4], "  ✓ Internet verfügbar");
  // Going on must also put the focus into the first password field, and only there, so that typing
  // can start at once.
  EXPECT_EQ(Describe(m.Update(tui::Key("enter"))), "blink");
  EXPECT_EQ(m.step, stepPassword);
  EXPECT_TRUE(m.password.inputs[0].Focused());
  EXPECT_FALSE(m.password.inputs[1].Focused());
}

// Settings that could not be put into effect: the reason stands under the two "✗" lines.
TEST(WizardScreens, ConnectivityTestShowsWhyTheSettingsWereNotApplied) {
  wizard m = AtNetwork();
  const std::string why = "netplan apply: unknown key 'x': exit status 1";
  // The third value is the reason why the settings were not applied. It is empty in the results
  // that leave it out.
  m.runNetTest = [why](const Config&) { return Connectivity{false, false, why}; };
  Press(m, {"enter"});
  ASSERT_FALSE(m.netTest.running);
  const std::vector<std::string> want = {"Verbindungstest",
                                         "Ergebnis der Netzwerk-Überprüfung",
                                         "",
                                         "  ✗ Gateway nicht erreichbar",
                                         "  ✗ Kein Internet — Netzwerk prüfen!",
                                         "  Netzwerk: netplan apply: unknown key 'x': exit status 1",
                                         "",
                                         "",
                                         "Esc/R: Zurück zu Netzwerk-Einstellungen",
                                         "W: Ohne Internet weiter"};
  EXPECT_EQ(Rows(m), want);
  // Rows works on text without colours, so the colour of the reason is checked in the raw view: a
  // 24-bit foreground sequence directly before the text.
  EXPECT_NE(m.View().find("\x1b[38;2;108;122;138m  Netzwerk: netplan apply: "), std::string::npos);  // dim

  // A later test whose settings took effect shows no stale reason.
  EXPECT_EQ(Describe(m.Update(tui::Key("r"))), "blink");
  m.runNetTest = [](const Config&) { return Connectivity{true, false}; };
  Press(m, {"enter"});
  // The colon matters. Other rows of this screen contain "Netzwerk" too, as in
  // "Netzwerk-Einstellungen", but only the reason row has "Netzwerk:".
  for (const auto& row : Rows(m)) EXPECT_EQ(row.find("Netzwerk:"), std::string::npos) << row;
}

// W goes on after any finished test; without internet the summary and the done screen
// say that the test failed.
TEST(WizardScreens, GoingOnWithoutInternet) {
  struct Case {
    std::string name;
    Connectivity result;
    std::vector<std::string> keys;
    Step wantStep;
    // The failure text appears only once the user has gone on past a failed test. It stays empty
    // while the result is still on screen and after going back, even though the result itself was
    // a failure.
    std::string wantFailed;
  };
  // A missing gateway is named before missing internet: with both false the text is about the
  // gateway. After a passing test W acts like Enter and leaves no failure text.
  const Case cases[] = {
      {"W without internet", {true, false}, {"w"}, stepPassword, "fehlgeschlagen: kein Internet"},
      {"W without gateway", {false, false}, {"W"}, stepPassword, "fehlgeschlagen: Gateway nicht erreichbar"},
      {"W with internet is Enter", {true, true}, {"w"}, stepPassword, ""},
      {"Enter with internet", {true, true}, {"enter"}, stepPassword, ""},
      {"Enter without internet does nothing", {true, false}, {"enter"}, stepNetTest, ""},
      {"R still goes back", {true, false}, {"r"}, stepNetwork, ""},
      {"Esc still goes back", {true, false}, {"esc"}, stepNetwork, ""},
      {"Left still goes back", {true, false}, {"left"}, stepNetwork, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = AtNetwork();
    m.runNetTest = [result = c.result](const Config&) { return result; };
    Press(m, {"enter"});
    // The result is in, but the step must not have changed by itself; the keys of the case decide
    // where it goes.
    ASSERT_EQ(m.step, stepNetTest);
    Press(m, c.keys);
    EXPECT_EQ(m.step, c.wantStep);
    EXPECT_EQ(m.netTest.failedText(), c.wantFailed);
  }
  // The summary and the done screen repeat it; a passing test later takes it back.
  wizard m = AtNetwork();
  m.runNetTest = [](const Config&) { return Connectivity{true, false}; };
  // The first Enter runs the test, w goes on, the password is given twice, and the last two Enters
  // pass the password step and the HA step in Standalone mode.
  Press(m, {"enter", "w", "type:abcdefgh", "tab", "type:abcdefgh", "enter", "enter"});
  ASSERT_EQ(m.step, stepConfirm);
  std::vector<std::string> rows = Rows(m);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "  Verbindungstest:      fehlgeschlagen: kein Internet"), rows.end());
  // The raw view shows that the text is drawn in the warning style, which Rows cannot tell.
  EXPECT_NE(m.View().find(warningStyle.Render("fehlgeschlagen: kein Internet")), std::string::npos);
  // Press delivers the apply result at once, so a single y leads from the summary through the
  // applying step to the done screen.
  Press(m, {"y"});
  ASSERT_EQ(m.step, stepDone);
  rows = Rows(m);
  EXPECT_EQ(rows[2], "  ⚠ Verbindungstest fehlgeschlagen: kein Internet");
  m = AtNetwork();
  m.runNetTest = [](const Config&) { return Connectivity{true, false}; };
  // One esc leads from the password step straight to the network step, from where the test can be
  // run again.
  Press(m, {"enter", "w", "esc"});
  ASSERT_EQ(m.step, stepNetwork);
  m.runNetTest = [](const Config&) { return Connectivity{true, true}; };
  Press(m, {"enter", "enter"});
  ASSERT_EQ(m.step, stepPassword);
  // The second run passed, so the failure remembered from the first one must be gone.
  EXPECT_EQ(m.netTest.failedText(), "");
}

TEST(WizardScreens, ConnectivityTestShowsTheDNSServers) {
  struct Case {
    std::string name;
    // False means that no server was asked, and then the row stays blank instead of claiming that
    // the servers answered.
    bool asked;
    std::vector<std::string> silent;
    std::string want;  // the row under the internet line
  };
  const Case cases[] = {
      {"both answered", true, {}, "  ✓ DNS-Server antworten"},
      {"one silent", true, {"192.0.2.53"}, "  ⚠ Keine Antwort von DNS-Server 192.0.2.53"},
      {"both silent", true, {"192.0.2.53", "192.0.2.54"}, "  ⚠ Keine Antwort von DNS-Server 192.0.2.53, 192.0.2.54"},
      {"DHCP: none asked", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = AtNetwork();
    // The model stays in DHCP mode in every case. The row under the internet line follows the
    // result that is delivered, not the settings in the form.
    Connectivity result{true, true};
    result.dnsAsked = c.asked;
    result.dnsSilent = c.silent;
    m.runNetTest = [result](const Config&) { return result; };
    Press(m, {"enter"});
    const std::vector<std::string> rows = Rows(m);
    // Rows 4 and 5 are read below, so at least six rows must exist.
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[4], "  ✓ Internet verfügbar");
    EXPECT_EQ(rows[5], c.want);
    // A silent DNS server is a warning, never a way back.
    EXPECT_EQ(Describe(m.Update(tui::Key("enter"))), "blink");
    EXPECT_EQ(m.step, stepPassword);
  }
}

wizard AtPassword() {
  wizard m = AtNetwork();
  Press(m, {"enter", "enter"});
  // EXPECT is used because gtest's ASSERT macros return without a value and do not fit a function
  // that returns one.
  EXPECT_EQ(m.step, stepPassword);
  return m;
}

TEST(WizardScreens, PasswordKeys) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    Step wantStep;
    std::string wantErr;
  };
  const std::string tooShort = "Passwort muss mindestens 8 Zeichen lang sein.";
  const std::string mismatch = "Passwörter stimmen nicht überein.";
  // Length is checked before agreement, so two equal passwords of 7 bytes get the length message.
  // The limit counts bytes: four umlaut-type letters take two bytes each in UTF-8 and reach 8.
  // With two fields, shift+tab from the first wraps to the second. Going back with esc also clears
  // the message.
  const Case cases[] = {
      {"both empty", {"enter"}, stepPassword, tooShort},
      {"7 bytes agreeing", {"type:abcdefg", "tab", "type:abcdefg", "enter"}, stepPassword, tooShort},
      {"8 bytes differing", {"type:abcdefgh", "tab", "type:abcdefgX", "enter"}, stepPassword, mismatch},
      {"four umlauts", {"type:äöüß", "shift+tab", "type:äöüß", "enter"}, stepHA, ""},
      {"esc goes to the network step", {"enter", "esc"}, stepNetwork, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = AtPassword();
    Press(m, c.keys);
    EXPECT_EQ(m.step, c.wantStep);
    EXPECT_EQ(m.errMsg, c.wantErr);
  }
}

TEST(WizardScreens, PasswordStrength) {
  // Values on both sides of each limit: nothing is shown below 8, weak runs from 8 to 11, medium
  // from 12 to 15, and strong starts at 16.
  const std::pair<int, std::string> cases[] = {{7, ""},           {8, "  ~ Schwach"}, {11, "  ~ Schwach"},
                                               {12, "  ~ Mittel"}, {15, "  ~ Mittel"}, {16, "  ✓ Stark"}};
  for (const auto& [n, want] : cases) {
    SCOPED_TRACE(n);
    wizard m = AtPassword();
    m.password.inputs[0].SetValue(std::string(static_cast<std::size_t>(n), 'a'));
    // The row is compared whole, so the field is drawn without the focus.
    m.password.inputs[0].Blur();
    const std::vector<std::string> rows = Rows(m);
    EXPECT_EQ(rows[3], "Admin-Passwort");
    std::string bullets;
    // One bullet per character. The bullet is several bytes long, so the string constructor that
    // repeats a single char cannot build this.
    for (int i = 0; i < n; ++i) bullets += "•";
    EXPECT_EQ(rows[7], "> " + bullets + want);
  }
}

wizard AtHA() {
  wizard m = AtPassword();
  // The password has exactly the minimum length of 8. The HA step then opens in Standalone mode
  // with the focus on the mode choice, which the key lists of the tests below assume.
  Press(m, {"type:abcdefgh", "tab", "type:abcdefgh", "enter"});
  EXPECT_EQ(m.step, stepHA);
  return m;
}

TEST(WizardScreens, HAKeys) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    Step wantStep;
    HAMode wantMode;
    std::string wantErr;
    // Compared with the raw field content, so typed blanks at the ends are still in it.
    std::string wantVIP;
  };
  const std::string badVIP = "Ungültige VIP. Format: 203.0.113.100/24";
  // Mode keys work only while the choice has the focus. Picking Master or Backup moves the focus
  // to the first field, so later digits and letters such as sMbB0 are text. The tab order is
  // choice, VIP, peer, password and round again, which is why three tabs from the VIP field make s
  // a mode key once more. Enter checks VIP, peer and password in that order, and blanks around an
  // address are accepted.
  const Case cases[] = {
      {"standalone enter", {"type:xyz", "tab", "enter"}, stepConfirm, HAMode::Standalone, "", ""},
      {"m chooses master", {"m"}, stepHA, HAMode::Master, "", ""},
      {"B chooses backup", {"B"}, stepHA, HAMode::Backup, "", ""},
      {"digits and mode letters reach the field", {"1", "type:203.0.113.100/24"}, stepHA, HAMode::Master, "", "203.0.113.100/24"},
      {"vip without prefix", {"1", "type:203.0.113.100", "enter"}, stepHA, HAMode::Master, badVIP, "203.0.113.100"},
      {"all invalid shows the vip message", {"2", "type:x", "tab", "type:y", "enter"}, stepHA, HAMode::Backup, badVIP, "x"},
      {"bad peer", {"1", "type: 203.0.113.100/24 ", "tab", "type:203.0.113", "enter"}, stepHA, HAMode::Master, "Ungültige Peer-IP.", " 203.0.113.100/24 "},
      {"vrrp 5 bytes", {"1", "type:203.0.113.100/24", "tab", "type:203.0.113.102", "tab", "type:sMbB0", "enter"}, stepHA, HAMode::Master, "VRRP-Passwort muss mindestens 6 Zeichen lang sein.", "203.0.113.100/24"},
      {"vrrp 6 bytes", {"1", "type:203.0.113.100/24", "tab", "type:203.0.113.102", "tab", "type:sMbB02", "enter"}, stepConfirm, HAMode::Master, "", "203.0.113.100/24"},
      {"tab out of the fields, then a mode key", {"1", "type:10.0.0.1/8", "tab", "tab", "tab", "s"}, stepHA, HAMode::Standalone, "", "10.0.0.1/8"},
      {"shift+tab from the first field leaves, 2 chooses", {"1", "shift+tab", "2", "type:2"}, stepHA, HAMode::Backup, "", "2"},
      {"mode change clears the message", {"1", "enter", "shift+tab", "0"}, stepHA, HAMode::Standalone, "", ""},
      {"esc goes to the password step", {"1", "esc"}, stepPassword, HAMode::Master, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = AtHA();
    Press(m, c.keys);
    EXPECT_EQ(m.step, c.wantStep);
    EXPECT_EQ(m.ha.mode, c.wantMode);
    EXPECT_EQ(m.errMsg, c.wantErr);
    EXPECT_EQ(m.ha.inputs[0].Value(), c.wantVIP);
  }
}

// The three cluster addresses apart from each other and from the static address, and
// a VRRP password keepalived reads whole.
TEST(WizardScreens, HAAddressesAndVRRPPasswordLength) {
  struct Case {
    std::string name;
    std::string own;  // the static address; empty for DHCP
    std::string vip;
    std::string peer;
    std::string password;
    std::string wantErr;
  };
  const std::string vipOwn = "Die Virtual IP darf nicht die eigene IP-Adresse sein.";
  const std::string vipPeer = "Virtual IP und Peer-IP müssen verschieden sein.";
  const std::string peerOwn = "Die Peer-IP darf nicht die eigene IP-Adresse sein.";
  const std::string tooLong = "VRRP-Passwort: höchstens 8 Zeichen (keepalived liest nur 8).";
  const Case cases[] = {
      {"all apart", "203.0.113.101/24", "203.0.113.100/24", "203.0.113.102", "geheim1", ""},
      {"vip is the own address", "203.0.113.101/24", "203.0.113.101/24", "203.0.113.102", "geheim1", vipOwn},
      {"vip is the own address, other prefix", "203.0.113.101/24", " 203.0.113.101/32 ", "203.0.113.102", "geheim1", vipOwn},
      {"vip is the peer", "203.0.113.101/24", "203.0.113.102/24", "203.0.113.102", "geheim1", vipPeer},
      {"peer is the own address", "203.0.113.101/24", "203.0.113.100/24", "203.0.113.101", "geheim1", peerOwn},
      {"IPv6 written two ways", "2001:db8::1/64", "2001:db8::10/64", "2001:DB8:0::1", "geheim1", peerOwn},
      {"DHCP: no own address to compare", "", "10.99.0.2/24", "10.99.0.3", "geheim1", ""},
      {"DHCP: vip and peer still apart", "", "10.99.0.3/24", "10.99.0.3", "geheim1", vipPeer},
      {"addresses before the password", "203.0.113.101/24", "203.0.113.101/24", "203.0.113.102", "x", vipOwn},
      {"8 bytes", "", "203.0.113.100/24", "203.0.113.102", "12345678", ""},
      {"9 bytes", "", "203.0.113.100/24", "203.0.113.102", "123456789", tooLong},
      {"8 characters, 9 bytes", "", "203.0.113.100/24", "203.0.113.102", "geheim-ä", tooLong},
      {"17 bytes", "", "203.0.113.100/24", "203.0.113.102", "Mein-Cluster-Pass", tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = AtHA();
    // The own address is set after the network step has been passed, so that step's checks play no
    // part in these cases.
    m.network.dhcp = c.own.empty();
    inputOf(m.network.inputs, NetField::Address).SetValue(c.own);
    Press(m, {"1", "paste:" + c.vip, "tab", "paste:" + c.peer, "tab", "paste:" + c.password, "enter"});
    EXPECT_EQ(m.errMsg, c.wantErr);
    EXPECT_EQ(m.step, c.wantErr.empty() ? stepConfirm : stepHA);
  }
}

// ↑/↓ move the mode while the choice has the focus, which the mark "›" shows; in a
// field they do nothing.
TEST(WizardScreens, HAModeChoiceWithTheArrows) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    HAMode wantMode;
    bool wantChoiceFocused;
    std::string wantVIP;
  };
  // The choice stops at both ends instead of wrapping. Its order is Standalone, Master, Backup.
  // Moving with the arrows keeps the focus on the choice, unlike the digit and letter keys, so a
  // tab is needed to reach the first field.
  const Case cases[] = {
      {"down from standalone", {"down"}, HAMode::Master, true, ""},
      {"down twice", {"down", "down"}, HAMode::Backup, true, ""},
      {"down stops at the last", {"down", "down", "down"}, HAMode::Backup, true, ""},
      {"up stops at the first", {"up"}, HAMode::Standalone, true, ""},
      {"down then up", {"down", "down", "up"}, HAMode::Master, true, ""},
      {"tab leads into the first field", {"down", "tab", "type:1"}, HAMode::Master, false, "1"},
      {"in a field the arrows do nothing", {"1", "type:10.0.0.1/8", "down", "up"}, HAMode::Master, false, "10.0.0.1/8"},
      {"back on the choice they move it", {"1", "shift+tab", "down"}, HAMode::Backup, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = AtHA();
    m.Update(tui::WindowSizeMsg{80, 50});
    Press(m, c.keys);
    EXPECT_EQ(m.ha.mode, c.wantMode);
    EXPECT_EQ(m.ha.fieldFocused(), !c.wantChoiceFocused);
    EXPECT_EQ(m.ha.inputs[0].Value(), c.wantVIP);
    const std::vector<std::string> rows = Rows(m);
    // The mark stands in front of the selected mode and is drawn only while the choice has the
    // focus, so exactly one row matches, or none when a field has it.
    const auto marked = std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.starts_with("› ◉"); });
    EXPECT_EQ(marked, c.wantChoiceFocused ? 1 : 0);
  }
  // The arrows clear a message as the mode keys do.
  wizard m = AtHA();
  // Enter with an empty VIP leaves a message, and shift+tab returns to the choice. The down key
  // then has to clear the message while it moves the mode.
  Press(m, {"1", "enter", "shift+tab", "down"});
  EXPECT_EQ(m.errMsg, "");
}

// The VRRP password goes into keepalived.conf as one word: what would end it, quote it,
// open or close a block or start a comment is refused, after the screen's own checks.
TEST(WizardScreens, HARefusesVRRPPasswordsThatChangeKeepalivedsSyntax) {
  const std::string refused = "VRRP-Passwort darf keine Leerzeichen und keines der Zeichen \" ' { } # ! \\ enthalten.";
  // Valid addresses, with the focus left in the password field. Only the password can then be the
  // cause of a refusal.
  const std::vector<std::string> fields = {"1", "type:203.0.113.100/24", "tab", "type:203.0.113.102", "tab"};
  for (const std::string c : {" ", "\"", "'", "{", "}", "#", "!", "\\", "\u00a0"}) {
    // Each character is tried at the start, in the middle and at the end. The passwords are 7
    // bytes long, or 8 with the two-byte no-break space, so the length check lets them through and
    // the character check decides.
    for (const std::string& password : {c + "geheim", "geh" + c + "eim", "geheim" + c}) {
      SCOPED_TRACE("[" + password + "]");
      wizard m = AtHA();
      Press(m, Cat(fields, {"paste:" + password, "enter"}));
      const bool nbsp = c == "\u00a0";  // no blank to keepalived: its parser splits at ASCII white space
      EXPECT_EQ(m.step, nbsp ? stepConfirm : stepHA);
      EXPECT_EQ(m.errMsg, nbsp ? "" : refused);
    }
  }
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    Step wantStep;
    std::string wantErr;
  };
  // The order is addresses, length, then characters: "}}" gets the length message and a VIP
  // without prefix hides the brace. The accepted passwords are all exactly 8 bytes, among them
  // "Grüße1" with 6 characters. In Standalone mode the password is not checked at all, even if a
  // forbidden one was entered before under Master.
  const Case cases[] = {
      {"typed blank", Cat(fields, {"type:geh", " ", "type:eim1", "enter"}), stepHA, refused},
      {"the length check comes first", Cat(fields, {"paste:}}", "enter"}), stepHA,
       "VRRP-Passwort muss mindestens 6 Zeichen lang sein."},
      {"the address checks come first", {"1", "type:203.0.113.100", "tab", "type:203.0.113.102", "tab", "paste:geheim}}", "enter"},
       stepHA, "Ungültige VIP. Format: 203.0.113.100/24"},
      {"every other printable character passes (1)", Cat(fields, {"paste:Pa$;w0=@", "enter"}), stepConfirm, ""},
      {"every other printable character passes (2)", Cat(fields, {"paste:~(1,2)[x", "enter"}), stepConfirm, ""},
      {"every other printable character passes (3)", Cat(fields, {"paste:%s&*|<>?", "enter"}), stepConfirm, ""},
      {"every other printable character passes (4)", Cat(fields, {"paste:/.,-_+`^", "enter"}), stepConfirm, ""},
      {"every other printable character passes (5)", Cat(fields, {"paste:Grüße1", "enter"}), stepConfirm, ""},
      {"standalone ignores the hidden password", {"paste:x", "1", "tab", "tab", "paste:geheim}}", "tab", "0", "enter"},
       stepConfirm, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = AtHA();
    Press(m, c.keys);
    EXPECT_EQ(m.step, c.wantStep);
    EXPECT_EQ(m.errMsg, c.wantErr);
  }
}

// An interface whose name keepalived cannot read as one word is caught on the screen,
// not halfway through applying.
TEST(WizardScreens, HARefusesAnInterfaceNameKeepalivedCannotHold) {
  for (const std::string iface : {"eth{0", "e#th0", "et!h0"}) {
    SCOPED_TRACE(iface);
    wizard m = AtHA();
    // The list is replaced after the earlier steps have been passed, and the index is set to its
    // only entry.
    m.network.ifaces = {iface};
    m.network.ifaceIdx = 0;
    // Everything typed here is valid, so the refusal can come only from the interface name.
    Press(m, {"1", "type:203.0.113.100/24", "tab", "type:203.0.113.102", "tab", "type:geheim1", "enter"});
    EXPECT_EQ(m.step, stepHA);
    EXPECT_EQ(m.errMsg, "Der Interface-Name kann nicht in keepalived.conf stehen. Bitte ein anderes Interface wählen.");
  }
}

// Interface names come from the system, the apply log and error from child programs:
// the screens show them filtered, so none can steer the terminal.
TEST(WizardScreens, OutsideTextIsShownFiltered) {
  // Two terminal sequences inside ordinary letters: one that sets the window title, ended by a
  // bell, and one that clears the screen.
  const std::string hostile = "x\033]0;pwned\007\033[2Jy";
  wizard m = AtNetwork();
  m.network.ifaces = {hostile};
  const std::string network = m.View();
  // Each step is set directly, since only the drawing is of interest and no key has to be accepted
  // on the way.
  m.step = stepConfirm;
  const std::string summary = m.View();
  m.step = stepDone;
  m.apply.log = {"Setze Hostname: web-01", "  ⚠ " + hostile};
  m.apply.err = "Hostname: " + hostile;
  const std::string done = m.View();
  for (const std::string& screen : {network, summary, done}) {
    EXPECT_EQ(screen.find("\033]"), std::string::npos);
    EXPECT_EQ(screen.find('\007'), std::string::npos);
    // The search is for the whole sequence, not for a lone escape character, because the screen's
    // own colours use that character too.
    EXPECT_EQ(screen.find("\033[2J"), std::string::npos);
    // Each control character becomes one question mark and the rest stays readable. The bell and
    // the second escape are neighbours, hence the two question marks in a row.
    EXPECT_NE(screen.find("x?]0;pwned??[2Jy"), std::string::npos);
  }
}

TEST(WizardScreens, HARows) {
  wizard m = AtHA();
  m.Update(tui::WindowSizeMsg{80, 50});  // the cluster modes' screen fits whole
  const std::vector<std::string> want = {
      "",
      "Hochverfügbarkeits-Modus",
      "HA-Cluster mit VRRP (Keepalived)",
      "",
      "› ◉  Standalone  (kein HA-Cluster)",
      "   0/S: Standalone",
      "",
      "  ○  Cluster Master  (primärer Node, hält die VIP)",
      "   1/M: Master",
      "",
      "  ○  Cluster Backup  (Fallback-Node)",
      "   2/B: Backup",
      "",
      "",
      "",
      "Tab: nächstes Feld  │  ↑↓: Modus  │  Enter: Weiter  │  Esc: Zurück",
  };
  std::vector<std::string> rows = Rows(m);
  // After this the list starts at the blank row below the rule. The rows read again further down
  // keep both, so their indexes are higher by 2.
  rows.erase(rows.begin(), rows.begin() + 2);  // header and rule
  EXPECT_EQ(rows, want);
  Press(m, {"1"});
  rows = Rows(m);
  // The cluster fields begin at row 15, directly below the modes, and take three rows each, which
  // gives 15, 18 and 21.
  EXPECT_EQ(rows[15], "Virtual IP (CIDR):");
  EXPECT_EQ(rows[18], "Peer-IP:");
  EXPECT_EQ(rows[21], "VRRP-Passwort:");
}

TEST(WizardScreens, SummaryApplyingAndDone) {
  wizard m = AtHA();
  Press(m, {"enter"});
  ASSERT_EQ(m.step, stepConfirm);
  std::vector<std::string> rows = Rows(m);
  // With DHCP the DNS row has no value, and Rows trims the blanks after the label. The passwords
  // appear only as bullets.
  const std::vector<std::string> want = {
      "Zusammenfassung",
      "Bitte prüfen Sie die Einstellungen vor dem Anwenden",
      "",
      Repeat("─", 64),
      "  Hostname:             waf-01",
      "  Netzwerk:             ens18  (DHCP)",
      "  DNS:",
      "  Admin-Passwort:       ••••••••",
      "  HA-Modus:             Standalone",
      Repeat("─", 64),
      "",
      "  Diese Aktion konfiguriert das Betriebssystem.",
      "  Zum Fortfahren: Enter oder Y",
      "  Zum Zurückgehen: Esc oder N",
      "",
      "Enter/Y: Anwenden  │  Esc/N: Zurück",
  };
  // Header, rule and the blank row below them are dropped.
  rows.erase(rows.begin(), rows.begin() + 3);
  EXPECT_EQ(rows, want);

  // Going back and changing a value shows the new value.
  Press(m, {"n", "1", "type:203.0.113.100/24", "tab", "type:203.0.113.102", "tab", "type:secret", "enter"});
  ASSERT_EQ(m.step, stepConfirm);
  // Header rows are included here: the HA row is entry 8 of the list above, plus the 3 rows
  // removed there. The peer row appears only now, with a cluster mode.
  EXPECT_EQ(Rows(m)[11], "  HA-Modus:             Cluster Master  (VIP: 203.0.113.100/24)");
  EXPECT_EQ(Rows(m)[12], "  Peer-IP:              203.0.113.102");

  // The key goes directly to Update, because Press would deliver the result at once and the
  // applying screen could not be looked at.
  EXPECT_EQ(Describe(m.Update(tui::Key("y"))), "batch(tick,work)");
  EXPECT_EQ(m.step, stepApplying);
  std::vector<std::string> applying = Rows(m);
  for (std::string& r : applying) r = TrimSpace(r);
  EXPECT_EQ(applying[0], "Setup wird durchgeführt...");
  EXPECT_EQ(applying[2], m.spinner.frames()[0] + "  Konfiguration, Passwort, Docker-Start — bitte warten...");
  EXPECT_EQ(applying[4], "Dies kann einige Minuten dauern.");

  // Two log lines and an empty error. The screen indents each log line by two blanks, so one that
  // already starts with two ends up with four.
  m.Update(tui::MakeMsg(applyResultMsg({{"Hostname wird gesetzt...", "  ✓ ok"}, {}})));
  ASSERT_EQ(m.step, stepDone);
  rows = Rows(m);
  EXPECT_EQ(TrimSpace(rows[0]), "✓ Konfiguration erfolgreich angewendet!");
  EXPECT_EQ(rows[3], "  Hostname wird gesetzt...");
  EXPECT_EQ(rows[4], "    ✓ ok");
  EXPECT_EQ(rows[8], "Nächste Schritte:");
  // With DHCP and no address reported yet, the link shows a placeholder instead of a guess.
  EXPECT_EQ(rows[10], "  2. Öffne die GUI: https://<IP-Adresse>:3000");
  m.apply.address = "10.99.0.57";  // the lease the engine found
  EXPECT_EQ(Rows(m)[10], "  2. Öffne die GUI: https://10.99.0.57:3000");
  EXPECT_EQ(rows.back(), "Enter: Beenden");

  // An error text alone turns the done screen into the failure screen. The log stays visible,
  // while the next steps and the link disappear.
  m.apply.err = "netplan apply: exit status 1";
  rows = Rows(m);
  const std::vector<std::string> failed = {"✗ Fehler beim Anwenden der Konfiguration", "  netplan apply: exit status 1",
                                           "", "  Hostname wird gesetzt...", "    ✓ ok", "", "", "",
                                           "Enter: Beenden"};
  rows[0] = TrimSpace(rows[0]);
  EXPECT_EQ(rows, failed);
}

// Each screen keeps its own state: walking back to the welcome screen and forward again
// with Enter alone passes every check with what was typed and ends at the same summary.
TEST(WizardScreens, EveryScreenKeepsItsStateThroughARoundTrip) {
  wizard m = AtNetwork();
  // Takes the second interface and the static settings; the first Enter runs the test and the
  // second accepts it.
  Press(m, Cat(Cat({"down"}, kStatic), {"enter", "enter"}));
  Press(m, {"type:geheim-123", "tab", "type:geheim-123", "enter"});
  // Backup mode, with a VRRP password of 8 bytes, the longest that passes.
  Press(m, {"2", "type:203.0.113.100/24", "tab", "type:203.0.113.102", "tab", "type:vrrp-ghm", "enter"});
  ASSERT_EQ(m.step, stepConfirm);
  const std::string summary = m.View();
  // Lists the settings as strings, so that one comparison covers them all and a failure prints the
  // values. A field added to Config is checked here only if it is added to this list.
  const auto settings = [](const Config& c) {
    return std::vector<std::string>{c.Hostname, c.Interface, c.DHCP ? "dhcp" : "static", c.IPAddress, c.Gateway,
                                    c.DNS1, c.DNS2, c.AdminPassword, std::to_string(static_cast<int>(c.HAMode)),
                                    c.VIP, c.PeerIP, c.HAPassword};
  };
  const std::vector<std::string> before = settings(buildConfig(m));

  // Five steps back from the summary: HA, password, network, hostname, welcome. The connectivity
  // test is skipped in this direction, because esc on the password step leads to the network step.
  Press(m, {"esc", "esc", "esc", "esc", "esc"});
  ASSERT_EQ(m.step, stepWelcome);
  // Forward there are six steps, since the connectivity test runs again. Press delivers its result
  // at once, so the next Enter can accept it.
  for (const Step next : {stepHostname, stepNetwork, stepNetTest, stepPassword, stepHA, stepConfirm}) {
    Press(m, {"enter"});
    ASSERT_EQ(m.step, next) << m.errMsg;
  }
  EXPECT_EQ(settings(buildConfig(m)), before);
  // The raw view is compared, so colours and layout have to match as well as the values.
  EXPECT_EQ(m.View(), summary);
}

TEST(WizardScreens, DoneShowsTheStaticAddress) {
  wizard m = AtNetwork();
  Press(m, Cat(kStatic, {"enter"}));
  // The step is set directly and nothing has been applied, so the link can only come from the
  // static address in the form, shown without its /24.
  m.step = stepDone;
  const std::vector<std::string> rows = Rows(m);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "  2. Öffne die GUI: https://192.168.1.10:3000"), rows.end());
}

}  // namespace
}  // namespace korvane::setup
