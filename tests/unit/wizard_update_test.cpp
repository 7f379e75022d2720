// The wizard's Update as a pure function: key sequences and messages against the model.

#include <gtest/gtest.h>

#include "core/text.h"
#include "setup-wizard/wizard.h"
#include "tui/textinput.h"
#include "support/wizard.h"

namespace korvane::setup {
namespace {

using testing::Describe;
using testing::Keys;

// Each row starts from a fresh wizard, feeds its keys to Update one after another and checks the
// state left at the end. Only the command of the last key is compared, so a row that is to pin
// down an earlier command has to end at that key, as "enter" does for the "blink" on entering the
// hostname step.
TEST(WizardUpdate, KeySequences) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    Step wantStep;
    std::string wantErr;
    std::string wantHostname;
    // The text Describe gives for the command returned by the last key, "none" when that key asks
    // for nothing.
    std::string wantLastCmd;
  };
  // The four messages are compared whole. A new wording in the wizard has to be repeated here and
  // in HostnameChecks, which spells them out again.
  const std::string empty = "Hostname darf nicht leer sein.";
  const std::string tooLong = "Hostname darf maximal 63 Zeichen lang sein.";
  const std::string edgeHyphen = "Hostname darf nicht mit einem Bindestrich beginnen oder enden.";
  const std::string badChar = "Nur Buchstaben, Ziffern und Bindestriche erlaubt.";
  // The field and the check count differently. The field stops at 63 characters: of 64 typed 'a'
  // it keeps 63, and Enter moves on. The check counts bytes: 32 "ä" fit into the field but are 64
  // bytes, so tooLong appears; 31 are 62 bytes, pass the length and fail on the characters. These
  // rows hold only while the source is compiled as UTF-8.
  const Case cases[] = {
      // Welcome: only Enter, Right, space and Ctrl+C act.
      {"enter", {"enter"}, stepHostname, "", "", "blink"},
      {"right", {"right"}, stepHostname, "", "", "blink"},
      {"space", {" "}, stepHostname, "", "", "blink"},
      {"x does nothing", {"x"}, stepWelcome, "", "", "none"},
      {"q does nothing", {"q"}, stepWelcome, "", "", "none"},
      {"esc, left, tab do nothing", {"esc", "left", "tab", "paste:web-01"}, stepWelcome, "", "", "none"},
      {"ctrl+c on welcome", {"ctrl+c"}, stepWelcome, "", "", "quit"},
      {"ctrl+c in the field", {"enter", "type:web", "ctrl+c"}, stepHostname, "", "web", "quit"},
      // Hostname: the four checks in their order.
      {"valid name", {"enter", "type:web-01", "enter"}, stepNetwork, "", "web-01", "blink"},
      {"empty", {"enter", "enter"}, stepHostname, empty, "", "none"},
      {"only spaces", {"enter", "type:   ", "enter"}, stepHostname, empty, "   ", "none"},
      {"blanks around are fine", {"enter", "type:  web-01  ", "enter"}, stepNetwork, "", "  web-01  ", "blink"},
      {"mixed case unchanged", {"enter", "type:Proxy-WAF1", "enter"}, stepNetwork, "", "Proxy-WAF1", "blink"},
      {"single hyphen", {"enter", "type:-", "enter"}, stepHostname, edgeHyphen, "-", "none"},
      {"leading hyphen", {"enter", "type:-fw", "enter"}, stepHostname, edgeHyphen, "-fw", "none"},
      {"trailing hyphen", {"enter", "type:fw-", "enter"}, stepHostname, edgeHyphen, "fw-", "none"},
      {"single digit", {"enter", "type:7", "enter"}, stepNetwork, "", "7", "blink"},
      {"two hyphens in a row", {"enter", "type:a--b", "enter"}, stepNetwork, "", "a--b", "blink"},
      {"dot", {"enter", "type:web.example", "enter"}, stepHostname, badChar, "web.example", "none"},
      {"space inside", {"enter", "type:web 01", "enter"}, stepHostname, badChar, "web 01", "none"},
      {"underscore", {"enter", "type:web_01", "enter"}, stepHostname, badChar, "web_01", "none"},
      {"umlaut", {"enter", "type:gärtner", "enter"}, stepHostname, badChar, "gärtner", "none"},
      {"63 characters", {"enter", "type:" + std::string(63, 'a'), "enter"}, stepNetwork, "", std::string(63, 'a'), "blink"},
      {"the 64th character is refused", {"enter", "type:" + std::string(64, 'a'), "enter"}, stepNetwork, "",
       std::string(63, 'a'), "blink"},
      {"32 umlauts are 64 bytes", {"enter", "type:" + Repeat("ä", 32), "enter"}, stepHostname, tooLong,
       Repeat("ä", 32), "none"},
      {"31 umlauts are 62 bytes", {"enter", "type:" + Repeat("ä", 31), "enter"}, stepHostname, badChar,
       Repeat("ä", 31), "none"},
      {"pasted", {"enter", "paste:web-01", "enter"}, stepNetwork, "", "web-01", "blink"},
      // The message stays while typing and goes with the step.
      {"typing keeps the message", {"enter", "enter", "type:x"}, stepHostname, empty, "x", "none"},
      {"esc clears it", {"enter", "enter", "esc"}, stepWelcome, "", "", "none"},
      {"left clears it", {"enter", "enter", "left"}, stepWelcome, "", "", "none"},
      {"enter again rechecks", {"enter", "enter", "type:ok", "enter"}, stepNetwork, "", "ok", "blink"},
      {"back and forth keeps the text", {"enter", "type:web", "esc", "enter", "type:-1"}, stepHostname, "", "web-1",
       "none"},
      // Left leaves the step instead of moving the cursor; Right moves it.
      {"left never reaches the field", {"enter", "type:ab", "left", "enter", "type:c"}, stepHostname, "", "abc",
       "none"},
      {"right moves the cursor", {"enter", "type:ab", "home", "right", "type:X"}, stepHostname, "", "aXb", "none"},
      {"backspace edits", {"enter", "type:abc", "backspace"}, stepHostname, "", "ab", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = newWizard({"eth0"});
    tui::Cmd last;
    // An example with "type:ab", "left", "enter", "type:c": Left goes back to the welcome step,
    // Enter returns to the field, and c lands behind the kept text, which gives "abc".
    for (const auto& key : Keys(c.keys)) last = m.Update(key);
    EXPECT_EQ(m.step, c.wantStep);
    EXPECT_EQ(m.errMsg, c.wantErr);
    // This is the raw text of the field. The check ignores blanks at both ends, yet "  web-01  "
    // stays in the field as typed; the trimmed name appears later, in the result of buildConfig.
    EXPECT_EQ(m.hostname.input.Value(), c.wantHostname);
    EXPECT_EQ(Describe(last), c.wantLastCmd);
  }
}

// The step is set by hand, so a single key can be tried in steps that would otherwise need a run
// through the wizard.
TEST(WizardUpdate, KeysByStep) {
  struct Case {
    Step step;
    std::string key;
    Step wantStep;
    std::string wantCmd;
  };
  // Ctrl+C has to quit even in the applying step, where Enter and Esc are ignored, so it must be
  // handled before keys are dropped there. For Step{42}, a value without a screen, Update has to
  // keep the step and return no command.
  const Case cases[] = {
      {stepDone, "x", stepDone, "quit"},         // any key ends the program
      {stepDone, "enter", stepDone, "quit"},
      {stepDone, "f5", stepDone, "quit"},
      {stepApplying, "enter", stepApplying, "none"},  // keys wait for the engine
      {stepApplying, "esc", stepApplying, "none"},
      {stepApplying, "ctrl+c", stepApplying, "quit"},
      {stepNetTest, "ctrl+c", stepNetTest, "quit"},
      {stepConfirm, "ctrl+c", stepConfirm, "quit"},
      {Step{42}, "enter", Step{42}, "none"},  // outside the steps
  };
  for (const auto& c : cases) {
    // The step is printed as a number because a value such as 42 has no name.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + " " + c.key);
    wizard m = newWizard({"eth0"});
    m.step = c.step;
    EXPECT_EQ(Describe(m.Update(tui::Key(c.key))), c.wantCmd);
    EXPECT_EQ(m.step, c.wantStep);
  }
}

// Focus is held twice: network.focus names the current field, and each input carries its own
// Focused flag. Both are checked after the step is entered, since changing one does not change the
// other.
TEST(WizardUpdate, HostnameLeadsToTheNetworkStepWithItsFocus) {
  struct Case {
    bool dhcp;
    NetField netFocusBefore;
    NetField wantNetFocus;
    // One flag per network input, in the order address, gateway, DNS1, DNS2.
    std::vector<bool> wantFocused;
  };
  const Case cases[] = {
      {true, NetField::DNS1, NetField::DNS1, {false, false, false, false}},  // DHCP: no field takes the cursor
      {false, NetField::DNS1, NetField::Address, {true, false, false, false}},  // static: back to the first field
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dhcp ? "dhcp" : "static");
    wizard m = newWizard({"eth0"});
    m.network.dhcp = c.dhcp;
    m.network.focus = c.netFocusBefore;
    // A new wizard already has inputs[0] focused, so two inputs hold the focus from here on. With
    // DHCP both have to lose it on entering the step; with static addressing DNS1 has to lose it
    // and Address has to have it.
    m.network.inputs[static_cast<std::size_t>(c.netFocusBefore)].Focus();
    for (const auto& key : Keys({"enter", "type:web", "enter"})) m.Update(key);
    // Without this stop, a refused hostname would show up as misleading focus failures below.
    ASSERT_EQ(m.step, stepNetwork);
    EXPECT_EQ(m.network.focus, c.wantNetFocus);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(m.network.inputs[i].Focused(), c.wantFocused[i]) << i;
  }
}

// A message of a kind the wizard never sent.
struct StrayMsg final : tui::AppMsg {};

// One wizard takes the messages in turn and stays in the welcome step throughout. The step is
// checked after the test result and again after the messages that must have no effect.
TEST(WizardUpdate, Messages) {
  wizard m = newWizard({"eth0"});
  EXPECT_EQ(Describe(m.Update(tui::WindowSizeMsg{132, 43})), "none");
  EXPECT_EQ(m.width, 132);
  EXPECT_EQ(m.height, 43);

  // The test result lands whatever the step.
  m.netTest.running = true;
  // The two flags differ, so mixing them up would be noticed: the first value has to arrive in
  // gwOK, the second in inetOK.
  EXPECT_EQ(Describe(m.Update(tui::MakeMsg(netTestResultMsg({true, false})))), "none");
  EXPECT_FALSE(m.netTest.running);
  // Reading through an empty optional is undefined, so the test must end here if no result was
  // stored.
  ASSERT_TRUE(m.netTest.result.has_value());
  EXPECT_TRUE(m.netTest.result->gwOK);
  EXPECT_FALSE(m.netTest.result->inetOK);
  EXPECT_EQ(m.step, stepWelcome);

  // Anything else changes nothing.
  const tui::Cmd none1 = m.Update(tui::CursorBlinkMsg{});
  const tui::Cmd none2 = m.Update(tui::MakeMsg(StrayMsg{}));
  EXPECT_EQ(Describe(none1), "none");
  EXPECT_EQ(Describe(none2), "none");
  EXPECT_EQ(m.step, stepWelcome);
}

// A bogus size (65535×65535) is laid out at most 1000×1000: the frame stays bounded and
// still shows the screen, centred.
TEST(WizardUpdate, WindowSizeIsClampedToASaneMaximum) {
  struct Case {
    int width, height;
    int wantWidth, wantHeight;
  };
  // Each side is capped on its own: 1001x100 becomes 1000x100, and 80x5000 becomes 80x1000.
  // 1000x1000 is the largest size taken over unchanged, so this row fails if the cap is too low,
  // and the 1001 row fails if it is too high.
  const Case cases[] = {{65535, 65535, 1000, 1000}, {1001, 100, 1000, 100}, {80, 5000, 80, 1000}, {1000, 1000, 1000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    wizard m = newWizard({"eth0"});
    EXPECT_EQ(Describe(m.Update(tui::WindowSizeMsg{c.width, c.height})), "none");
    EXPECT_EQ(m.width, c.wantWidth);
    EXPECT_EQ(m.height, c.wantHeight);
    const std::string frame = m.View();
    const auto lines = Split(frame, '\n');
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.wantHeight));
    std::size_t widest = 0;
    // Escape sequences take bytes but no columns, and a box character takes several bytes for one
    // column. Plain removes the former, and counting code points instead of bytes deals with the
    // latter.
    for (const auto& line : lines) widest = std::max(widest, CodePointCount(testing::Plain(line)));
    EXPECT_EQ(widest, static_cast<std::size_t>(c.wantWidth));
    // The limit is 8 MiB, 8388608 bytes, or about eight bytes for each of the 1000×1000 cells in
    // the largest case. That leaves room for styles and multi-byte characters.
    EXPECT_LT(frame.size(), 8u << 20);  // before the clamp: 65535² cells, more than 4 GB
    // A blank frame of the right size would pass the checks above, so a word of the welcome screen
    // is looked for as well.
    EXPECT_NE(frame.find("Willkommen"), std::string::npos);
  }
}

TEST(WizardUpdate, ApplyResult) {
  struct Case {
    std::string name;
    Status err;
    std::string wantErr;
  };
  // A Status without a value means success; one with a value is a failure even if its message is
  // empty. Because apply.err is empty after a success, an error without text needs a replacement
  // text, or the two outcomes could not be told apart in the model.
  const Case cases[] = {
      {"success", std::nullopt, ""},
      {"failure", MakeError("Hostname: hostnamectl: exit status 1"), "Hostname: hostnamectl: exit status 1"},
      {"failure without text still fails", MakeError(""), "Unbekannter Fehler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wizard m = newWizard({"eth0"});
    m.step = stepApplying;
    // The fields are filled first, otherwise the checks for empty ones would pass without any
    // wiping. The peer address in ha.inputs[1] sits right beside the HA password and shows that
    // the wiping is limited to the secrets.
    m.password.inputs[0].SetValue("admin-geheim");
    m.password.inputs[1].SetValue("admin-geheim");
    m.ha.inputs[1].SetValue("203.0.113.102");
    m.ha.inputs[2].SetValue("vrrp-geheim");
    // Log lines and error arrive in the same message, so both are in the model as soon as the step
    // is stepDone.
    EXPECT_EQ(Describe(m.Update(tui::MakeMsg(applyResultMsg({{"Hostname setzen...", "  ✓ Hostname gesetzt"}, c.err})))), "none");
    EXPECT_EQ(m.step, stepDone);
    // The passwords have been used: their inputs are wiped, the other values stay.
    EXPECT_EQ(m.password.inputs[0].Value(), "");
    EXPECT_EQ(m.password.inputs[1].Value(), "");
    EXPECT_EQ(m.ha.inputs[2].Value(), "");
    EXPECT_EQ(m.ha.inputs[1].Value(), "203.0.113.102");
    EXPECT_EQ(m.apply.log, (std::vector<std::string>{"Hostname setzen...", "  ✓ Hostname gesetzt"}));
    EXPECT_EQ(m.apply.err, c.wantErr);
  }
}

// The spinner runs as a chain: a tick message advances the frame, and Update answers with the
// command for the next tick. Where no tick command comes back, the chain ends and the frame stands
// still.
TEST(WizardUpdate, SpinnerTicksOnlyOnTheWaitingScreens) {
  struct Case {
    Step step;
    std::string wantCmd;
    int wantFrame;
  };
  const Case cases[] = {
      {stepNetTest, "tick", 1}, {stepApplying, "tick", 1}, {stepWelcome, "none", 0},
      {stepNetwork, "none", 0}, {stepDone, "none", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    wizard m = newWizard({"eth0"});
    m.step = c.step;
    // Tick gives a command, and Produce turns it into the message Update expects, so the test
    // needs no event loop.
    const tui::Msg tick = m.spinner.Tick().Produce();
    EXPECT_EQ(Describe(m.Update(tick)), c.wantCmd);
    EXPECT_EQ(m.spinner.frame(), c.wantFrame);
  }
  // A tick that arrives after the test step was left ends its chain; a new chain runs.
  wizard m = newWizard({"eth0"});
  m.step = stepNetTest;
  const tui::Msg first = m.spinner.Tick().Produce();
  // This is the tick still under way when the step changes; the frame is now 1. Its message
  // arrives in stepNetwork, where the frame stays at 1 and no command follows. The new chain in
  // stepNetTest then moves the frame to 2, the value checked at the end.
  const tui::Cmd next = m.Update(first);
  m.step = stepNetwork;
  EXPECT_EQ(Describe(m.Update(next.Produce())), "none");
  m.step = stepNetTest;
  EXPECT_EQ(Describe(m.Update(m.spinner.Tick().Produce())), "tick");
  EXPECT_EQ(m.spinner.frame(), 2);
}

TEST(WizardModel, InitialValues) {
  wizard m = newWizard({"ens18", "ens19"});
  EXPECT_EQ(Describe(m.Init()), "blink");
  EXPECT_EQ(m.step, stepWelcome);
  EXPECT_EQ(m.width, 80);
  EXPECT_EQ(m.height, 24);
  EXPECT_EQ(m.network.ifaces, (std::vector<std::string>{"ens18", "ens19"}));
  EXPECT_EQ(m.network.ifaceIdx, 0);
  EXPECT_TRUE(m.network.dhcp);
  EXPECT_EQ(m.network.focus, NetField::Address);
  EXPECT_EQ(m.password.focus, PassField::Password);
  EXPECT_EQ(m.ha.focus, HAFocus::VIP);
  EXPECT_EQ(m.ha.mode, HAMode::Standalone);
  EXPECT_FALSE(m.netTest.running);
  EXPECT_FALSE(m.netTest.result.has_value());
  EXPECT_EQ(m.spinner.frame(), 0);
  EXPECT_TRUE(m.apply.log.empty());
  EXPECT_TRUE(m.apply.err.empty());
  EXPECT_TRUE(m.errMsg.empty());

  // The rows point into m instead of copying the inputs, so the table is valid only while m lives.
  struct Input {
    const tui::TextInput* input;
    std::string placeholder;
    int limit;
    bool masked;
    // In each of the four groups the first input is focused from the start. Four inputs are
    // therefore focused at once while the wizard still shows the welcome step.
    bool focused;
  };
  const Input inputs[] = {
      {&m.hostname.input, "z.B. proxy-waf1", 63, false, true},
      {&m.network.inputs[0], "192.168.1.10/24", 0, false, true},
      {&m.network.inputs[1], "192.168.1.1", 0, false, false},
      {&m.network.inputs[2], "1.1.1.1", 0, false, false},
      {&m.network.inputs[3], "8.8.8.8", 0, false, false},
      {&m.password.inputs[0], "Mindestens 8 Zeichen", 0, true, true},
      {&m.password.inputs[1], "Passwort wiederholen", 0, true, false},
      {&m.ha.inputs[0], "203.0.113.100/24", 0, false, true},
      {&m.ha.inputs[1], "203.0.113.102", 0, false, false},
      {&m.ha.inputs[2], "Knoten-1", 0, true, false},
  };
  // The table names the inputs by index. These sizes make an added field fail here until it gets a
  // row of its own.
  ASSERT_EQ(m.network.inputs.size(), 4u);
  ASSERT_EQ(m.password.inputs.size(), 2u);
  ASSERT_EQ(m.ha.inputs.size(), 3u);
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.placeholder);
    EXPECT_EQ(in.input->placeholder, in.placeholder);
    EXPECT_EQ(in.input->prompt, "> ");
    EXPECT_EQ(in.input->charLimit, in.limit);
    EXPECT_EQ(in.input->width, 40);
    EXPECT_EQ(in.input->echoMode == tui::EchoMode::Masked, in.masked);
    if (in.masked) {
      EXPECT_EQ(in.input->echoCharacter, U'•');
    }
    EXPECT_EQ(in.input->Focused(), in.focused);
    EXPECT_EQ(in.input->Value(), "");
  }
  // No interface list at all still offers one.
  EXPECT_EQ(newWizard(std::vector<std::string>{}).network.ifaces, (std::vector<std::string>{"eth0"}));
}

TEST(WizardModel, BuildConfigTrimsTheTypedFieldsButNotThePasswords) {
  wizard m = newWizard({"eth0", "ens18"});
  m.network.ifaceIdx = 1;
  m.network.dhcp = false;
  m.hostname.input.SetValue("  web-01  ");
  // The order is that of the inputs: address, gateway, DNS1, DNS2. Blanks stand on both sides,
  // behind and in front, and the empty last entry has to stay empty.
  const char* const net[] = {" 192.168.1.10/24 ", "192.168.1.1 ", " 1.1.1.1", ""};
  for (std::size_t i = 0; i < 4; ++i) m.network.inputs[i].SetValue(net[i]);
  // The repetition in inputs[1] stays empty, and the password still reaches the Config. A caller
  // cannot rely on buildConfig to compare the two.
  m.password.inputs[0].SetValue(" geheim 123 ");
  m.ha.mode = HAMode::Backup;
  m.ha.inputs[0].SetValue(" 203.0.113.100/24 ");
  m.ha.inputs[1].SetValue("203.0.113.102  ");
  m.ha.inputs[2].SetValue(" vrrp pw ");
  const Config cfg = buildConfig(m);
  EXPECT_EQ(cfg.Hostname, "web-01");
  EXPECT_EQ(cfg.Interface, "ens18");
  EXPECT_FALSE(cfg.DHCP);
  EXPECT_EQ(cfg.IPAddress, "192.168.1.10/24");
  EXPECT_EQ(cfg.Gateway, "192.168.1.1");
  EXPECT_EQ(cfg.DNS1, "1.1.1.1");
  EXPECT_EQ(cfg.DNS2, "");
  EXPECT_EQ(cfg.AdminPassword, " geheim 123 ");  // exactly as typed
  EXPECT_EQ(cfg.HAMode, HAMode::Backup);
  EXPECT_EQ(cfg.VIP, "203.0.113.100/24");
  EXPECT_EQ(cfg.PeerIP, "203.0.113.102");
  EXPECT_EQ(cfg.HAPassword, " vrrp pw ");
}

// The check is called directly, so the field's limit of 63 characters does not cut the text first,
// and 64 'x' do reach the length check.
TEST(WizardModel, HostnameChecks) {
  struct Case {
    std::string typed;
    std::string want;
  };
  // Blanks at the ends are dropped first: 63 'x' with a space on each side are 65 bytes, become 63
  // and pass. Then follow empty, length, characters and hyphens. Rows that break two rules pin
  // this order: 64 dots are reported as too long, and "-a.b" for its dot.
  const Case cases[] = {
      {"web-01", ""},
      {"\tweb-01\n", ""},
      {"", "Hostname darf nicht leer sein."},
      {" \t ", "Hostname darf nicht leer sein."},
      {std::string(63, 'x'), ""},
      {std::string(64, 'x'), "Hostname darf maximal 63 Zeichen lang sein."},
      {" " + std::string(63, 'x') + " ", ""},
      {Repeat("ä", 32), "Hostname darf maximal 63 Zeichen lang sein."},  // length before characters
      {std::string(64, '.'), "Hostname darf maximal 63 Zeichen lang sein."},
      {"a.b", "Nur Buchstaben, Ziffern und Bindestriche erlaubt."},
      {"a b", "Nur Buchstaben, Ziffern und Bindestriche erlaubt."},
      {"-a.b", "Nur Buchstaben, Ziffern und Bindestriche erlaubt."},  // characters before the hyphens' place
      {" -fw ", "Hostname darf nicht mit einem Bindestrich beginnen oder enden."},
      {"fw-", "Hostname darf nicht mit einem Bindestrich beginnen oder enden."},
      {"ABC-xyz-019", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const Status got = checkHostname(c.typed);
    // A value in the Status means refusal, so this catches a wrong refusal as well as a wrong
    // acceptance. The condition below keeps an empty Status from being read.
    EXPECT_EQ(got.has_value(), !c.want.empty());
    if (got) {
      EXPECT_EQ(got->message, c.want);
    }
  }
}

}  // namespace
}  // namespace korvane::setup
