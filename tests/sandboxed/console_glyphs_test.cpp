// What the programs ask the console to draw under TERM=linux and the serial console's
// vt100, vt102 and vt220: only characters every Debian console font has (their Unicode
// tables read from the installed font files), and under any other terminal the very
// bytes they printed before.

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/glyphs.h"
#include "core/text.h"
#include "support/console_fonts.h"
#include "setup-wizard/wizard.h"
#include "shell/commands/common.h"
#include "shell/builtins.h"
#include "shell/router.h"
#include "shell/shell.h"
#include "tui/ansi.h"
#include "tui/color.h"
#include "tui/renderer.h"

namespace korvane {
namespace {

using testing::ConsoleDrawableSet;
using testing::DescribeCodePoints;
using testing::Undrawable;

// Built on the first call and kept, so the font files are read once. If reading fails, only the
// test that called first records the failure; later callers just get the empty set.
const std::set<char32_t>& Drawable() {
  static const std::set<char32_t> set = [] {
    Result<std::set<char32_t>> r = ConsoleDrawableSet();
    if (!r.ok()) {
      ADD_FAILURE() << r.error->message;
      return std::set<char32_t>{};
    }
    return r.value;
  }();
  return set;
}

std::string Utf8(char32_t cp) {
  std::string s;
  AppendRune(s, cp);
  return s;
}

// ---- The fonts ----------------------------------------------------------------------

TEST(ConsoleFonts, EachTableHoldsAsciiAndTheGermanLetters) {
  for (const auto& font : testing::DebianConsoleFonts()) {
    SCOPED_TRACE(font.path + " (" + font.package + ")");
    Result<std::set<char32_t>> table = testing::ReadFontUnicodeTable(font.path);
    ASSERT_TRUE(table.ok()) << table.error->message;
    // Stops at 0x7E, the last printable ASCII character; 0x7F is a control code.
    for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_TRUE(table.value.contains(c)) << static_cast<char>(c);
    for (const char32_t c : std::u32string(U"äöüÄÖÜß─│┌┐└┘·•→")) EXPECT_TRUE(table.value.contains(c)) << Utf8(c);
    // The reason for the console profile: no font draws these.
    for (const char32_t c : std::u32string(U"✓◉⚠⣾")) EXPECT_FALSE(table.value.contains(c)) << Utf8(c);
  }
}

// ---- The table ----------------------------------------------------------------------

TEST(ConsoleGlyphs, EverySubstituteIsOneDrawableColumn) {
  // With an empty set, the check below that an original has no glyph would pass without any font
  // having been looked at.
  ASSERT_FALSE(Drawable().empty());
  for (const GlyphSubstitute& g : ConsoleGlyphTable()) {
    SCOPED_TRACE(Utf8(g.original) + " -> " + std::string(g.substitute));
    EXPECT_FALSE(Drawable().contains(g.original)) << "needs no substitute";
    const Rune r = DecodeRune(g.substitute, 0);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.len, g.substitute.size()) << "one character";
    EXPECT_TRUE(Drawable().contains(r.cp));
    // Both sides must be one column wide, or replacing a character would shift the rest of a line
    // that was laid out with the original.
    EXPECT_EQ(RuneWidth(g.original), 1);
    EXPECT_EQ(RuneWidth(r.cp), 1);
    // Ties the lookup to the table. It also catches a second entry for the same original with
    // another substitute, since one lookup cannot return both.
    EXPECT_EQ(ConsoleGlyph(g.original), g.substitute);
  }
}

TEST(ConsoleGlyphs, MarksStayDistinguishable) {
  struct Case {
    char32_t a, b;
  };
  const Case cases[] = {{U'◉', U'○'}, {U'✓', U'✗'}, {U'✓', U'⚠'}, {U'✗', U'⚠'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.a) + " / " + Utf8(c.b));
    // An empty result means there is no substitute. It would differ from the other mark's and so
    // pass the comparison, which is why both are checked first.
    ASSERT_FALSE(ConsoleGlyph(c.a).empty());
    ASSERT_FALSE(ConsoleGlyph(c.b).empty());
    EXPECT_NE(ConsoleGlyph(c.a), ConsoleGlyph(c.b));
  }
}

TEST(ConsoleGlyphs, TheWizardSpinnerTurns) {
  const std::vector<std::string> frames = setup::newWizard({"eth0"}).spinner.frames();
  ASSERT_GE(frames.size(), 3u);
  std::vector<std::string> shown;
  std::string buffer;
  for (const std::string& f : frames) {
    // Each result is stored as a string of its own, because the same buffer is handed to the next
    // call.
    shown.emplace_back(ApplyGlyphProfile(f, GlyphProfile::Console, buffer));
    EXPECT_TRUE(Undrawable(shown.back(), Drawable()).empty()) << shown.back();
  }
  const std::size_t n = shown.size();
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(frames[i]);
    // Several frames may share a substitute, but two in a row may not, or the spinner would seem
    // to pause. The modulo also compares the last frame with the first, where the turn starts
    // again.
    EXPECT_NE(shown[i], shown[(i + 1) % n]);
  }
  // Two characters taking turns would satisfy the comparison of neighbours when the number of
  // frames is even, so three different ones are asked for.
  EXPECT_GE(std::set<std::string>(shown.begin(), shown.end()).size(), 3u);
}

// Every non-ASCII character in a string literal of the sources is drawable or has a
// substitute, so a new symbol cannot slip past the table.
TEST(ConsoleGlyphs, EveryCharacterTheSourcesPrintIsCovered) {
  std::set<char32_t> uncovered;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(KORVANE_SOURCE_DIR) + "/src")) {
    const std::string ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      // Starts afresh on every line, so an unpaired quote, such as one in a character literal,
      // cannot swap inside and outside for the rest of the file.
      bool inString = false;
      for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        // Two slashes end the line's code only outside a literal; inside one they are text, as in
        // a web address.
        if (!inString && c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c == '\\' && inString) {
          // Steps over the backslash and the byte after it, so an escaped quote does not end the
          // literal.
          i += 2;
          continue;
        }
        if (c == '"') inString = !inString;
        const Rune r = DecodeRune(line, i);
        if (inString && r.valid && r.cp >= 0x80 && !Drawable().contains(r.cp) && ConsoleGlyph(r.cp).empty()) {
          uncovered.insert(r.cp);
        }
        // Moves on by the whole character, so the later bytes of a multi-byte one are not decoded
        // on their own.
        i += r.len;
      }
    }
  }
  // An empty set of uncovered characters says nothing if the walk found hardly any sources.
  EXPECT_GT(files, 50u);
  EXPECT_TRUE(uncovered.empty()) << DescribeCodePoints(uncovered);
}

// The first-boot unit starts the wizard on the console with a TERM of the console
// profile: its own TERM=linux for tty1 and every TERM the generator may put in its place.
TEST(ConsoleGlyphs, TheFirstBootUnitSaysConsole) {
  struct Case {
    std::string file, prefix;
    std::size_t count;
  };
  // The count is exact, so a TERM line added to or removed from either file fails here until this
  // table is changed too.
  const Case cases[] = {{"korvane-setup.service", "Environment=TERM=", 1}, {"korvane-setup-generator", "device=", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream file(std::string(KORVANE_SOURCE_DIR) + "/packaging/" + c.file);
    ASSERT_TRUE(file.good());
    std::vector<std::string> terms;
    for (std::string line; std::getline(file, line);) {
      line = std::string(TrimSpaceView(line));
      if (!line.starts_with(c.prefix)) continue;
      const std::size_t at = line.find("TERM=") != std::string::npos ? line.find("TERM=") : line.find("term=");
      ASSERT_NE(at, std::string::npos) << line;
      // Both spellings are five characters long, so at + 5 is the start of the value. In
      // "Environment=TERM=linux" the match is at 12 and the value starts at 17; with no blank
      // after it, find gives npos, the length becomes huge and substr stops at the end of the
      // line.
      terms.push_back(line.substr(at + 5, line.find(' ', at) - at - 5));
    }
    EXPECT_EQ(terms.size(), c.count);
    for (const std::string& term : terms) {
      EXPECT_EQ(DetectGlyphProfile(term.c_str(), true), GlyphProfile::Console) << term;
      // The lookup answers for TERM alone and gives null for any other name, so the environment
      // the test runs in cannot change the result.
      EXPECT_EQ(tui::DetectColorProfile([&](const char* name) { return std::string_view(name) == "TERM" ? term.c_str() : nullptr; }),
                tui::ColorProfile::ANSI16)
          << term;
    }
  }
}

// ---- The wizard ---------------------------------------------------------------------

struct Screen {
  std::string name;
  setup::wizard model;
};

setup::wizard Sized(setup::Step step, int width, int height) {
  setup::wizard m = setup::newWizard({"ens18", "ens19", "eth0"});
  // The size arrives as the message a running program would get, while the step is then set
  // directly instead of being reached with keys. Callers fill in whatever else a screen should
  // show.
  m.Update(tui::WindowSizeMsg{width, height});
  m.step = step;
  return m;
}

// Every screen in the states the view tests draw, at a small, the usual and a large size.
std::vector<Screen> WizardScreens() {
  std::vector<Screen> out;
  const std::pair<int, int> sizes[] = {{80, 24}, {40, 12}, {132, 43}};
  for (const auto& [w, h] : sizes) {
    const std::string at = " " + std::to_string(w) + "x" + std::to_string(h);
    // Walks the steps by their numeric value, so a step placed between the first and the last in
    // the enum is drawn without a change here.
    for (int n = static_cast<int>(setup::stepWelcome); n <= static_cast<int>(setup::stepDone); ++n) {
      const auto step = static_cast<setup::Step>(n);
      out.push_back({"step " + std::to_string(n) + at, Sized(step, w, h)});
      setup::wizard withError = Sized(step, w, h);
      withError.errMsg = "Ungültige IP-Adresse – Format: 192.168.1.10/24";
      out.push_back({"step " + std::to_string(n) + " error" + at, withError});
    }
    setup::wizard hostname = Sized(setup::stepHostname, w, h);
    hostname.hostname.input.SetValue("waf-01");
    out.push_back({"hostname typed" + at, hostname});
    // The bound matches the three interface names given in Sized, so each of them is selected once
    // with and once without DHCP.
    for (int iface = 0; iface < 3; ++iface) {
      for (const bool dhcp : {true, false}) {
        setup::wizard m = Sized(setup::stepNetwork, w, h);
        m.network.ifaceIdx = iface;
        m.network.dhcp = dhcp;
        m.network.inputs[0].SetValue("192.168.1.10/24");
        out.push_back({"network " + std::to_string(iface) + (dhcp ? " dhcp" : " static") + at, m});
      }
    }
    const std::pair<bool, bool> results[] = {{true, true}, {true, false}, {false, false}};
    for (const auto& [gw, inet] : results) {
      setup::wizard m = Sized(setup::stepNetTest, w, h);
      m.netTest.result = setup::Connectivity(gw, inet);
      out.push_back({"nettest " + std::to_string(gw) + std::to_string(inet) + at, m});
    }
    setup::wizard running = Sized(setup::stepNetTest, w, h);
    running.netTest.running = true;
    out.push_back({"nettest running" + at, running});
    setup::wizard password = Sized(setup::stepPassword, w, h);
    password.password.inputs[0].SetValue("Geheim-Passwort-1");
    password.password.inputs[1].SetValue("Geheim");
    out.push_back({"password typed" + at, password});
    for (const setup::HAMode mode : {setup::HAMode::Standalone, setup::HAMode::Master, setup::HAMode::Backup}) {
      for (const setup::HAFocus focus : {setup::HAFocus::VIP, setup::HAFocus::ModeChoice}) {
        setup::wizard m = Sized(setup::stepHA, w, h);
        m.ha.mode = mode;
        m.ha.focus = focus;
        const std::string modeName = std::to_string(static_cast<int>(mode));
        out.push_back({"ha " + modeName + "/" + std::to_string(static_cast<int>(focus)) + at, m});
        // The entry above holds its own copy of the model, so the same one can go on to the
        // summary, which is then drawn for each HA mode.
        m.step = setup::stepConfirm;
        out.push_back({"summary ha " + modeName + at, m});
      }
    }
    for (const bool failed : {false, true}) {
      setup::wizard m = Sized(setup::stepDone, w, h);
      // These lines bring the check mark, the warning sign, the arrow and the em dash onto the
      // screen through the log, that is, as data and not as part of the layout.
      m.apply.log = {"Hostname wird gesetzt...", "  ✓ Hostname gesetzt",
                     "  ⚠ Gateway nicht erreichbar — Netzwerk prüfen nach Setup",
                     "  ⚠ Dienste konnten nicht gestartet werden: exit status 1",
                     "  → Manuell starten: systemctl start korvane-app"};
      if (failed) m.apply.err = "netplan apply: exit status 1";
      out.push_back({std::string("done") + (failed ? " failed" : "") + at, m});
    }
  }
  return out;
}

std::string FirstFrame(const Screen& s, GlyphProfile profile) {
  // A new renderer for each call has no earlier frame to build on, so the result is the whole
  // screen and two calls can be compared.
  tui::Renderer r;
  r.SetGlyphProfile(profile);
  return r.Render(s.model.View(), s.model.width, s.model.height);
}

// The characters a frame draws, in order: no escape sequences, no blanks.
std::string VisibleText(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] == tui::kEsc) {
      i += tui::EscapeLength(bytes, i);
    } else {
      // Works byte by byte, which leaves longer characters intact: in UTF-8 no byte of a
      // multi-byte character equals a blank.
      if (bytes[i] != ' ') out += bytes[i];
      ++i;
    }
  }
  return out;
}

// The terminal types the console profile serves: the VT's and a serial console's.
constexpr const char* kConsoleTerms[] = {"linux", "vt100", "vt102", "vt220"};

TEST(ConsoleGlyphsWizard, EveryScreenDrawsOnlyWhatTheConsoleHas) {
  for (const char* term : kConsoleTerms) {
    for (const Screen& s : WizardScreens()) {
      SCOPED_TRACE(std::string(term) + " " + s.name);
      const std::string frame = FirstFrame(s, DetectGlyphProfile(term, true));
      EXPECT_TRUE(Undrawable(frame, Drawable()).empty()) << DescribeCodePoints(Undrawable(frame, Drawable()));
      // The same text as on any terminal, each character replaced one by one.
      const std::string unicode = FirstFrame(s, GlyphProfile::Unicode);
      std::string buffer;
      // Leaving out escapes and blanks compares only the characters and their order, not the way
      // the renderer reached each cell.
      EXPECT_EQ(VisibleText(frame), VisibleText(ApplyGlyphProfile(unicode, GlyphProfile::Console, buffer)));
    }
  }
}

TEST(ConsoleGlyphsWizard, OtherTerminalsGetTheBytesOfBefore) {
  for (const Screen& s : WizardScreens()) {
    SCOPED_TRACE(s.name);
    tui::Renderer before;  // as the wizard rendered before it knew glyph profiles
    // Compares the complete bytes, escape sequences and blanks included, with those of a renderer
    // on which no glyph profile was ever set.
    EXPECT_EQ(FirstFrame(s, DetectGlyphProfile("xterm-256color", true)),
              before.Render(s.model.View(), s.model.width, s.model.height));
  }
}

TEST(ConsoleGlyphsWizard, RadioLinesDiffer) {
  struct Case {
    setup::Step step;
    bool dhcp;
    setup::HAMode haMode;
  };
  using setup::HAMode;
  for (const Case c : {Case{setup::stepNetwork, true, HAMode::Standalone}, Case{setup::stepNetwork, false, HAMode::Standalone},
                       Case{setup::stepHA, true, HAMode::Standalone}, Case{setup::stepHA, true, HAMode::Backup}}) {
    // Packs both values into one number for the trace: the step in the tens and above, the HA mode
    // in the last digit.
    SCOPED_TRACE(static_cast<int>(c.step) * 10 + static_cast<int>(c.haMode));
    setup::wizard m = Sized(c.step, 80, 24);
    m.network.dhcp = c.dhcp;
    m.ha.mode = c.haMode;
    const std::string frame = FirstFrame(Screen{"", m}, GlyphProfile::Console);
    // A substitute can be an ordinary character that also occurs in other text, so the two blanks
    // after it tie the match to a radio line. That the two marks differ from each other is checked
    // in MarksStayDistinguishable.
    const std::size_t chosen = frame.find(std::string(ConsoleGlyph(U'◉')) + "  ");
    const std::size_t other = frame.find(std::string(ConsoleGlyph(U'○')) + "  ");
    EXPECT_NE(chosen, std::string::npos);
    EXPECT_NE(other, std::string::npos);
  }
}

TEST(ConsoleGlyphsWizard, SpinnerTicksTurnInFewBytes) {
  setup::wizard m = Sized(setup::stepApplying, 80, 24);
  tui::Renderer r;
  r.SetGlyphProfile(GlyphProfile::Console);
  // Sends the full screen once and drops it, so each later call has a previous frame and returns
  // only what changed.
  r.Render(m.View(), 80, 24);
  std::vector<std::string> ticks;
  // Two full turns, so the step from the last frame back to the first is covered as well.
  for (std::size_t i = 0; i < 2 * m.spinner.frames().size(); ++i) {
    // Does the loop's part by hand: runs the tick command and feeds its message to the model.
    m.Update(m.spinner.Tick().Produce());
    ticks.push_back(r.Render(m.View(), 80, 24));
    SCOPED_TRACE(ticks.back());
    EXPECT_FALSE(ticks.back().empty()) << "the spinner stood still";
    // A bound far below a full 80x24 screen, so a tick that redraws everything fails.
    EXPECT_LT(ticks.back().size(), 64u);
    EXPECT_TRUE(Undrawable(ticks.back(), Drawable()).empty());
  }
}

// ---- The shell ----------------------------------------------------------------------

class OutputGlyphs {
 public:
  // The profile set here outlives the call and applies to all later output. The destructor puts
  // both values back to Unicode even when a failed ASSERT leaves the block early, so the next test
  // does not inherit the console profile.
  explicit OutputGlyphs(GlyphProfile p) { commands::SetOutputGlyphs(p, p); }
  ~OutputGlyphs() { commands::SetOutputGlyphs(GlyphProfile::Unicode, GlyphProfile::Unicode); }
};

TEST(ConsoleGlyphsShell, BannerAndHelpThroughTheSink) {
  const std::string banner = shell::Banner("1.4.2", "2.0.1");
  std::string console, unicode;
  {
    OutputGlyphs glyphs(GlyphProfile::Console);
    commands::OutputCapture capture;
    commands::Print(banner);
    ASSERT_FALSE(shell::dispatch("help"));
    console = capture.text();
  }
  {
    // By now the guard of the first block is gone and the profile is Unicode again, so this
    // capture holds the text without substitutes.
    commands::OutputCapture capture;
    commands::Print(banner);
    ASSERT_FALSE(shell::dispatch("help"));
    unicode = capture.text();
  }
  EXPECT_TRUE(Undrawable(console, Drawable()).empty()) << DescribeCodePoints(Undrawable(console, Drawable()));
  EXPECT_EQ(unicode, banner + shell::fullHelp());
  std::string buffer;
  // Passing the sink must equal converting the finished text in one go, although the sink got the
  // banner and the help separately.
  EXPECT_EQ(console, ApplyGlyphProfile(unicode, GlyphProfile::Console, buffer));
}

// The korvane program with `input` piped in; standard output and error on a terminal
// (output processing off, so the bytes are the program's own) or on a pipe.
std::string RunShell(const std::string& input, const char* term, bool onTerminal) {
  // In both modes master is the end read here and out is the end the child writes to, so the code
  // after this setup need not know which one was chosen.
  int master = -1, out = -1;
  int pipeOut[2] = {-1, -1};
  if (onTerminal) {
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    if (::openpty(&master, &out, nullptr, nullptr, &ws) != 0) return "openpty failed";
    struct termios t {};
    ::tcgetattr(out, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(out, TCSANOW, &t);
  } else {
    if (::pipe(pipeOut) != 0) return "pipe failed";
    master = pipeOut[0];
    out = pipeOut[1];
  }
  int in[2];
  if (::pipe(in) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(in[0], 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // The child must also close its copy of in[1]: while it held the write end of its own input,
    // it would never see the end of that input.
    for (int fd : {in[0], in[1], out, master}) ::close(fd);
    ::setenv("TERM", term, 1);
    ::unsetenv("KORVANE_SHELL");
    const std::string bin = std::string(KORVANE_BIN_DIR) + "/korvane";
    ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out);
  // The whole input is written before any output is read. This relies on the scripts being short
  // enough for the pipe's buffer; with a larger one, both sides could end up waiting for each
  // other.
  const ssize_t written = ::write(in[1], input.data(), input.size());
  EXPECT_EQ(written, static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // Ends when the child's side is closed: a pipe then returns 0, while a pty master on Linux fails
  // with EIO. The parent's own copy of out has to be closed before this, or the end would never
  // come; an interrupted read is simply repeated.
  while ((n = ::read(master, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(master);
  // Collects the child so that no zombie is left; its exit status does not enter the result, which
  // is judged by the text alone.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

TEST(ConsoleGlyphsShell, EachCommandFamilyOnTheConsole) {
  struct Case {
    std::string input;
    std::string mark;  // what shows the command ran, in substitutes
  };
  // The marks are compared as bytes. The plus stands where other terminals show a check mark,
  // while the ä stays in its two UTF-8 bytes because the console fonts have it.
  const Case cases[] = {
      {"show system\n", "System Status"},
      {"set hostname glyph-probe\nj\n", "+ Hostname ge\xC3\xA4ndert"},
      {"execute reboot\nn\n", "!  Das System wird jetzt neu gestartet."},
      {"diagnose port 127.0.0.1 1\n", "CLOSED/FILTERED\x1b[0m - Port nicht erreichbar"},
      {"show nothing\n", "\x1b[31munbekanntes show-Ziel: nothing"},
  };
  for (const char* term : {"linux", "vt220"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(term) + " " + c.input);
      const std::string text = RunShell(c.input, term, true);
      EXPECT_NE(text.find(c.mark), std::string::npos) << text;
      // No input contains a command to leave, so the farewell shows that the shell got past the
      // command and ended normally when its input ran out.
      EXPECT_NE(text.find("Auf Wiedersehen."), std::string::npos) << text;
      EXPECT_TRUE(Undrawable(text, Drawable()).empty()) << DescribeCodePoints(Undrawable(text, Drawable())) << "\n"
                                                        << text;
    }
  }
}

TEST(ConsoleGlyphsShell, OtherTerminalsAndPipesGetTheBytesOfBefore) {
  const std::string script = "help\nunbekannt\nshow nothing\ndiagnose port 127.0.0.1 1\nexecute reboot\nn\n";
  const std::string piped = RunShell(script, "linux", false);
  // Checks the reference before it is used: two runs that failed in the same way would also be
  // equal.
  ASSERT_NE(piped.find("Befehlsreferenz"), std::string::npos) << piped;
  EXPECT_NE(piped.find("\xE2\x80\x94"), std::string::npos) << "the em dash as it is";
  EXPECT_EQ(RunShell(script, "xterm-256color", true), piped);
  // A name that merely begins with linux does not select the console profile; the whole name has
  // to match.
  EXPECT_EQ(RunShell(script, "linux-16color", true), piped);
  // The terminal type alone is not enough either: with the output on a pipe, vt220 gets the
  // unchanged bytes.
  EXPECT_EQ(RunShell(script, "vt220", false), piped);
  std::string buffer;
  const std::string console(ApplyGlyphProfile(piped, GlyphProfile::Console, buffer));
  for (const char* term : kConsoleTerms) {
    SCOPED_TRACE(term);
    // Colours and other escape sequences are part of this comparison, so the profile may change
    // nothing but the characters it replaces.
    EXPECT_EQ(RunShell(script, term, true), console);
  }
}

}  // namespace
}  // namespace korvane
