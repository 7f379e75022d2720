// The wizard's View as a pure function: the render helpers and whole screens, byte
// for byte where the screen is the contract.

#include <gtest/gtest.h>

#include "core/text.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"
#include "support/wizard.h"

namespace korvane::setup {
namespace {

using testing::Plain;

// A styled piece in the expected screens is a style prefix, the text and this reset. The sequences
// are written out instead of being taken from the wizard's styles, so a changed colour fails these
// tests until it is changed here too.
const std::string R = "\x1b[0m";
const std::string kTitle = "\x1b[1;38;2;74;158;255m";
const std::string kSubtitle = "\x1b[38;2;138;184;232m";
// The colour of kSubtitle with bold added.
const std::string kLabel = "\x1b[1;38;2;138;184;232m";
const std::string kDim = "\x1b[38;2;108;122;138m";  // also the hints
const std::string kError = "\x1b[1;38;2;255;107;107m";
const std::string kText = "\x1b[38;2;232;240;248m";
const std::string kFrame = "\x1b[38;2;42;74;106m";  // box border and separator
// Blink and reverse video. The cursor is drawn by inverting the character under it, or a blank
// when it stands behind the text.
const std::string kCursor = "\x1b[5;7m";

// A negative n must not get here: the cast would turn it into a huge length, and the string
// constructor would throw.
std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The argument may view a temporary such as the result of m.View(), because the returned lines own
// their text.
std::vector<std::string> PlainLines(std::string_view screen) { return Split(Plain(screen), '\n'); }

// Lets the expected lines be written without their padding. It also hides a wrong line width, so
// the tests that use it check CodePointCount next to it.
std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Gives a wizard in the hostname step: Enter has to come before the text, because it leads from
// the welcome step to the field. SetValue fills the field without typing, and the cursor ends up
// behind the text.
wizard Typed(std::string_view text, int width = 80, int height = 24) {
  wizard m = newWizard({"eth0"});
  m.Update(tui::WindowSizeMsg{width, height});
  m.Update(tui::Key("enter"));
  m.hostname.input.SetValue(text);
  return m;
}

TEST(WizardView, BoxWidth) {
  struct Case {
    int width, want;
  };
  // The box is four columns narrower than the terminal but stays within 50 to 72. 55 gives 51 and
  // 60 gives 56; 54 and 76 are the widths at which the two limits are just met.
  const Case cases[] = {{0, 50}, {40, 50}, {54, 50}, {55, 51}, {60, 56}, {76, 72}, {80, 72}, {500, 72}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(boxWidth(c.width), c.want);
  }
}

TEST(WizardView, RenderHelpers) {
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // The got column is rendered while the table is being built, so the message has to be set before
  // it.
  wizard withErr = newWizard({"eth0"});
  withErr.errMsg = "Hostname darf nicht leer sein.";
  // The title takes 20 columns and "Schritt 1 / 5" takes 13. At width 80 the box is 72 wide, so
  // the gap is 72 - 33 = 39; at width 40 the box is 50 and the gap 17. The huge counter takes 31
  // columns, and 20 + 31 already exceeds 50, so the gap stays at its minimum of one space and the
  // line grows past the rule.
  const Case cases[] = {
      {"header at 80", renderHeader(1, 5, 80),
       kTitle + "⬡ Tessaro Korvane OS" + R + Sp(39) + kDim + "Schritt 1 / 5" + R + "\n" + kFrame + Repeat("─", 72) + R},
      {"header at the narrowest box", renderHeader(3, 5, 40),
       kTitle + "⬡ Tessaro Korvane OS" + R + Sp(17) + kDim + "Schritt 3 / 5" + R + "\n" + kFrame + Repeat("─", 50) + R},
      {"header with a counter wider than the gap", renderHeader(2147483647, 2147483647, 40),
       kTitle + "⬡ Tessaro Korvane OS" + R + Sp(1) + kDim + "Schritt 2147483647 / 2147483647" + R + "\n" + kFrame +
           Repeat("─", 50) + R},
      {"hints", renderHints({"Enter: Weiter", "Esc: Zurück"}),
       "\n" + kDim + "Enter: Weiter" + R + "  " + kDim + "│" + R + "  " + kDim + "Esc: Zurück" + R},
      {"one hint", renderHints({"Enter: Beenden"}), "\n" + kDim + "Enter: Beenden" + R},
      {"radio chosen", renderRadio("DHCP (automatisch)", true), kTitle + "  ◉  DHCP (automatisch)" + R},
      {"radio not chosen", renderRadio("Statisch", false), kText + "  ○  Statisch" + R},
      {"no error", newWizard({"eth0"}).renderErr(), ""},
      {"error", withErr.renderErr(), "\n" + kError + "  ✗ Hostname darf nicht leer sein." + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(WizardView, CenterPlacesTheBlockAndNeverCuts) {
  wizard m = newWizard({"eth0"});
  m.width = 10;
  m.height = 3;
  // Two columns of text in 10 leave 8, four on each side; one row in 3 leaves one above and one
  // below. The empty rows are filled with spaces to the full width too.
  EXPECT_EQ(m.center("ab"), Sp(10) + "\n" + Sp(4) + "ab" + Sp(4) + "\n" + Sp(10));
  m.width = 2;
  m.height = 1;
  // The block is larger than the window in both directions and comes back unchanged, without even
  // padding the short second line.
  EXPECT_EQ(m.center("abc\nd"), "abc\nd");
}

TEST(WizardView, UnknownStepShowsDotsInTheMiddle) {
  wizard m = newWizard({"eth0"});
  // A value without a screen of its own has to reach the fallback of View.
  m.step = Step{9};
  const std::vector<std::string> lines = Split(m.View(), '\n');
  ASSERT_EQ(lines.size(), 24u);
  for (int row = 0; row < 24; ++row) {
    // One row in 24 leaves 23, of which 11 go above and 12 below; three dots in 80 columns leave
    // 77, split into 38 and 39. The odd row and column go below and to the right.
    EXPECT_EQ(lines[static_cast<std::size_t>(row)], row == 11 ? Sp(38) + "..." + Sp(39) : Sp(80)) << row;
  }
}

// The hostname screen at 80x24 with a refused name, byte for byte.
TEST(WizardView, HostnameScreenExactly) {
  wizard m = Typed("web.01");
  m.Update(tui::Key("enter"));
  // The expected screen below contains this message, so the test ends here if the name was refused
  // for another reason.
  ASSERT_EQ(m.errMsg, "Nur Buchstaben, Ziffern und Bindestriche erlaubt.");

  const std::string side = kFrame + "│" + R;
  // A text-area line of `cols` visible columns inside the box, the box in the middle.
  auto row = [&](const std::string& content, int cols) {
    // The parts add up to 80: a margin of 3, a border, 3 blanks, 66 columns of text, 3 blanks, a
    // border, a margin of 3. The caller passes cols because the length of content also counts
    // escape sequences and multi-byte characters. It must not exceed 66, or the argument of Sp
    // turns negative.
    return Sp(3) + side + Sp(3) + content + Sp(66 - cols) + Sp(3) + side + Sp(3);
  };
  // The box is 17 rows high with the error in it, which leaves 7 of the 24: three above and, as
  // the odd one goes below, four underneath.
  std::vector<std::string> want(3, Sp(80));
  want.push_back(Sp(3) + kFrame + "╭" + Repeat("─", 72) + "╮" + R + Sp(3));
  want.push_back(Sp(3) + side + Sp(72) + side + Sp(3));
  // The header and its rule end at the text area's edge.
  want.push_back(row(kTitle + "⬡ Tessaro Korvane OS" + R + Sp(33) + kDim + "Schritt 1 / 5" + R, 66));
  want.push_back(row(kFrame + Repeat("─", 66) + R, 66));
  want.push_back(row("", 0));
  want.push_back(row(kTitle + "Hostname" + R, 8));
  want.push_back(row(kSubtitle + "Name dieser Appliance im Netzwerk" + R, 33));
  want.push_back(row("", 0));
  want.push_back(row(kLabel + "Hostname:" + R, 9));
  // Eight columns of prompt and name plus one for the cursor, which stands on a blank behind the
  // text.
  want.push_back(row("> web.01" + kCursor + " " + R, 9));
  want.push_back(row(kDim + "  z.B. proxy-waf1, korvane-prod, waf-01" + R, 39));
  want.push_back(row("", 0));
  // The blank row before the message is the line break renderErr starts with; renderHints brings
  // its own in the same way.
  want.push_back(row(kError + "  ✗ Nur Buchstaben, Ziffern und Bindestriche erlaubt." + R, 53));
  want.push_back(row("", 0));
  want.push_back(row(kDim + "Enter: Weiter" + R + "  " + kDim + "│" + R + "  " + kDim + "Esc: Zurück" + R, 29));
  want.push_back(Sp(3) + side + Sp(72) + side + Sp(3));
  want.push_back(Sp(3) + kFrame + "╰" + Repeat("─", 72) + "╯" + R + Sp(3));
  want.insert(want.end(), 4, Sp(80));

  const std::vector<std::string> got = Split(m.View(), '\n');
  // The loop indexes got by the size of want, so the sizes have to agree first.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;
}

TEST(WizardView, HostnameScreenWithoutErrorAndWithPlaceholder) {
  wizard m = Typed("");
  const std::vector<std::string> lines = PlainLines(m.View());
  ASSERT_EQ(lines.size(), 24u);
  // Without an error the box has 16 rows instead of 17. The error text is missing, but the rows
  // around its place stay, so two blank rows stand between the example and the hints.
  const std::vector<std::string> box = {
      "   ╭────────────────────────────────────────────────────────────────────────╮",
      "   │                                                                        │",
      "   │   ⬡ Tessaro Korvane OS                                 Schritt 1 / 5   │",
      "   │   ──────────────────────────────────────────────────────────────────   │",
      "   │                                                                        │",
      "   │   Hostname                                                             │",
      "   │   Name dieser Appliance im Netzwerk                                    │",
      "   │                                                                        │",
      "   │   Hostname:                                                            │",
      "   │   > z.B. proxy-waf1                                                    │",
      "   │     z.B. proxy-waf1, korvane-prod, waf-01                              │",
      "   │                                                                        │",
      "   │                                                                        │",
      "   │   Enter: Weiter  │  Esc: Zurück                                        │",
      "   │                                                                        │",
      "   ╰────────────────────────────────────────────────────────────────────────╯",
  };
  // 16 box lines in 24 rows: 4 above, 4 below.
  for (std::size_t i = 0; i < 24; ++i) {
    // Rows 0 to 3 and 20 to 23 lie outside the box and are blank; row 4 is box[0] and row 19 is
    // box[15].
    const std::string want = i >= 4 && i < 20 ? box[i - 4] : "";
    EXPECT_EQ(RightTrimmed(lines[i]), want) << "line " << i;
    EXPECT_EQ(CodePointCount(lines[i]), 80u) << "line " << i;
  }
  // The placeholder is grey, its first character under the cursor.
  EXPECT_NE(m.View().find("> " + kCursor + "z" + R + "\x1b[38;5;240m.B. proxy-waf1" + R), std::string::npos);
}

TEST(WizardView, WelcomeScreenAt80x29) {
  wizard m = newWizard({"eth0"});
  m.Update(tui::WindowSizeMsg{80, 29});
  // Kept with its styles: the lines below compare the layout without them, and the search at the
  // end needs them.
  const std::string screen = m.View();
  const std::vector<std::string> lines = PlainLines(screen);
  const std::vector<std::string> want = {
      "   ╭────────────────────────────────────────────────────────────────────────╮",
      "   │                                                                        │",
      "   │                                                                        │",
      "   │              #   #  ###  ####  #   #  ###  #   # #####                 │",
      "   │              #  #  #   # #   # #   # #   # ##  # #                     │",
      "   │              ###   #   # ####  #   # ##### # # # ####                  │",
      "   │              #  #  #   # #  #   # #  #   # #  ## #                     │",
      "   │              #   #  ###  #   #   #   #   # #   # #####                 │",
      "   │                                                                        │",
      "   │                   Willkommen beim Korvane OS Setup                     │",
      "   │                                                                        │",
      "   │               Reverse Proxy  ·  WAF  ·  Load Balancer                  │",
      "   │                                                                        │",
      "   │   ────────────────────────────────────────────────────────────────     │",
      "   │                                                                        │",
      "   │         Dieser Assistent konfiguriert die Grundeinstellungen           │",
      "   │                Ihrer Appliance in wenigen Schritten.                   │",
      "   │                                                                        │",
      "   │                          Was Sie benötigen:                            │",
      "   │                  • IP-Adresse, Gateway und DNS-Server                  │",
      "   │                • Admin-Passwort für die Management-GUI                 │",
      "   │                 • (Optional) HA-Cluster Einstellungen                  │",
      "   │                                                                        │",
      "   │   ────────────────────────────────────────────────────────────────     │",
      "   │                                                                        │",
      "   │                                                                        │",
      "   │                 Enter: Weiter  │  Ctrl+C: Abbrechen                    │",
      "   │                                                                        │",
      "   ╰────────────────────────────────────────────────────────────────────────╯",
  };
  // As tall as the window: the whole block, not moved vertically.
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(RightTrimmed(lines[i]), want[i]) << "line " << i;
    EXPECT_EQ(CodePointCount(lines[i]), 80u) << "line " << i;
  }
  // The styles of the welcome rows.
  for (const std::string& piece : {
           // Each piece runs from its style to the reset, so it also fails when a row is split
           // into several styled parts or its leading blanks move outside the style.
           kTitle + "#   #  ###  ####  #   #  ###  #   # #####" + R,
           kTitle + "Willkommen beim Korvane OS Setup" + R,
           kSubtitle + "Reverse Proxy  ·  WAF  ·  Load Balancer" + R,
           kText + Repeat("─", 64) + R,
           kText + "Dieser Assistent konfiguriert die Grundeinstellungen" + R,
           kDim + "Was Sie benötigen:" + R,
           kDim + "  • (Optional) HA-Cluster Einstellungen" + R,
           kDim + "Ctrl+C: Abbrechen" + R,
       }) {
    EXPECT_NE(screen.find(piece), std::string::npos) << piece;
  }
}

TEST(WizardView, WelcomeArtFitsTheNarrowestBox) {
  wizard m = newWizard({"eth0"});
  m.Update(tui::WindowSizeMsg{40, 40});
  const std::vector<std::string> lines = PlainLines(m.View());
  // The five art lines are whole and centred over each other in a box of 50.
  std::vector<std::string> art;
  for (const auto& l : lines) {
    // The '#' marks the rows of the lettering; the count of five below would also reveal other
    // text containing that character.
    if (l.find('#') != std::string::npos) art.push_back(l);
  }
  ASSERT_EQ(art.size(), 5u);
  for (const auto& l : art) {
    // find gives byte positions. They can be compared as columns because the same border character
    // and plain spaces come before the first '#' in each row.
    EXPECT_EQ(l.find('#'), art[0].find('#')) << l;
    // Between the first and last '#' there is only ASCII, so the distance in bytes is the width in
    // columns.
    EXPECT_LE(l.find_last_of('#') - l.find('#') + 1, 47u);
  }
}

TEST(WizardView, NarrowTerminalDrawsTheBoxFromTheLeftEdge) {
  wizard m = Typed("web.01", 40, 20);
  m.Update(tui::Key("enter"));
  const std::vector<std::string> lines = PlainLines(m.View());
  // The box is 50 wide, which leaves 44 columns for text. The message needs 53 and breaks after
  // "Bindestriche", where exactly 44 are filled; the rest starts at the left edge without the
  // indent. The extra line makes the box 18 rows high, so one blank row remains above and below in
  // 20.
  const std::vector<std::string> want = {
      "",
      "╭──────────────────────────────────────────────────╮",
      "│                                                  │",
      "│   ⬡ Tessaro Korvane OS           Schritt 1 / 5   │",
      "│   ────────────────────────────────────────────   │",
      "│                                                  │",
      "│   Hostname                                       │",
      "│   Name dieser Appliance im Netzwerk              │",
      "│                                                  │",
      "│   Hostname:                                      │",
      "│   > web.01                                       │",
      "│     z.B. proxy-waf1, korvane-prod, waf-01        │",
      "│                                                  │",
      "│     ✗ Nur Buchstaben, Ziffern und Bindestriche   │",  // the message wraps in the box
      "│   erlaubt.                                       │",
      "│                                                  │",
      "│   Enter: Weiter  │  Esc: Zurück                  │",
      "│                                                  │",
      "╰──────────────────────────────────────────────────╯",
      "",
  };
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(RightTrimmed(lines[i]), want[i]) << "line " << i;
    // 50 columns plus two borders; the blank rows are padded to the same width.
    EXPECT_EQ(CodePointCount(lines[i]), 52u) << "line " << i;  // wider than the terminal, not cut
  }
  // The wrapped message keeps its colour on both lines.
  EXPECT_NE(m.View().find(kError + "erlaubt." + R), std::string::npos);
}

TEST(WizardView, ExtremeSizesNeverBreakTheScreen) {
  struct Case {
    int width, height;
    std::size_t wantLines, wantColumns;
  };
  // Below its own height the screen takes the compact form: 8 rows, still never cut.
  const Case cases[] = {{1, 1, 8, 52}, {500, 200, 200, 500}, {0, 0, 8, 52}, {54, 16, 16, 54}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    wizard m = Typed("", c.width, c.height);
    const std::vector<std::string> lines = PlainLines(m.View());
    EXPECT_EQ(lines.size(), c.wantLines);
    // The lines must all be equally wide, the blank ones too.
    for (const auto& l : lines) EXPECT_EQ(CodePointCount(l), c.wantColumns);
  }
}

}  // namespace
}  // namespace korvane::setup
