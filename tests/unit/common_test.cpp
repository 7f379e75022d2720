/*
 * Checks the console helpers by the exact bytes they write or return. Text goes out through the
 * printing helpers into an OutputCapture, while answers come from an InputScript that feeds a
 * fixed string to the reading helpers. Where a table row prints or reads, it gets its own capture
 * and script, so nothing carries over from one row to the next. Expected strings spell out the
 * escape sequences, so a change of colour, padding or line feeds shows up as a failure here.
 */
#include "shell/commands/common.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace korvane::commands {
namespace {

using namespace std::chrono_literals;

// Built in a loop because the line character takes three bytes in UTF-8, so std::string(54, c)
// cannot make it. The result has 54 code points but 162 bytes.
const std::string kRule54 = [] {
  std::string s;
  for (int i = 0; i < 54; ++i) s += "─";
  return s;
}();

// Each wrapper adds its opening sequence and a full reset, even around empty text. With nesting,
// the inner reset also ends the outer colour, so text placed after an inner wrapper would appear
// uncoloured.
TEST(Console, ColourWrappersDoNotNest) {
  EXPECT_EQ(Bold_("x"), "\033[1mx\033[0m");
  EXPECT_EQ(Dim_("x"), "\033[2mx\033[0m");
  EXPECT_EQ(Cyan_("x"), "\033[36mx\033[0m");
  EXPECT_EQ(Green_("x"), "\033[32mx\033[0m");
  EXPECT_EQ(Red_("x"), "\033[31mx\033[0m");
  EXPECT_EQ(Yellow_(Red_("x")), "\033[33m\033[31mx\033[0m\033[0m");
  EXPECT_EQ(Cyan_(""), "\033[36m\033[0m");
}

// The names by meaning write exactly the sequence of the palette colour each stands for.
TEST(Console, MeaningNamesWriteThePaletteBytes) {
  struct Case {
    std::string_view name;
    std::string (*colour)(std::string_view);
    std::string_view want;
  };
  const Case cases[] = {
      {"Label_", Label_, "\033[36mRolle:\033[0m"},     {"Value_", Value_, "\033[36mRolle:\033[0m"},
      {"Ok_", Ok_, "\033[32mRolle:\033[0m"},           {"Warning_", Warning_, "\033[33mRolle:\033[0m"},
      {"Error_", Error_, "\033[31mRolle:\033[0m"},     {"Hint_", Hint_, "\033[2mRolle:\033[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.colour("Rolle:"), c.want);
    // The part of want before the 'R' of "Rolle:" is the opening sequence, for example "\033[36m".
    // This works only while the sample word begins with a letter that no opening sequence
    // contains.
    EXPECT_EQ(c.colour(""), std::string(c.want.substr(0, c.want.find('R'))) + "\033[0m");
  }
}

// Errors leave through their own sink: captured apart from the output, with the glyph
// profile of standard error.
TEST(Console, PrintErrorGoesThroughTheErrorSink) {
  OutputCapture out;
  Print("aus\n");
  PrintError("\n  " + Error_("✗ kaputt") + "\n\n");
  EXPECT_EQ(out.text(), "aus\n");
  EXPECT_EQ(out.errors(), "\n  \033[31m✗ kaputt\033[0m\n\n");

  // The first profile belongs to the output, the second to the errors. With the two set
  // differently, the same glyph must come out as "✗" in one sink and as "x" in the other.
  SetOutputGlyphs(GlyphProfile::Unicode, GlyphProfile::Console);
  PrintError("✗\n");
  Print("✗\n");
  // Puts both sinks back on Unicode for later printing. The captured texts are read after this and
  // the "x" is still there, so glyphs are replaced when written, not when read.
  SetOutputGlyphs(GlyphProfile::Unicode, GlyphProfile::Unicode);
  EXPECT_EQ(out.errors(), "\n  \033[31m✗ kaputt\033[0m\n\nx\n");
  EXPECT_EQ(out.text(), "aus\n✗\n");
}

TEST(Console, HeaderAndDividerExactBytes) {
  OutputCapture out;
  Header("System Status");
  Divider();
  EXPECT_EQ(out.text(), "\n\033[1mSystem Status\033[0m\n\033[2m" + kRule54 + "\033[0m\n\033[2m" + kRule54 + "\033[0m\n");
  // Counts code points, not bytes, to make sure the expected rule itself has the intended width.
  EXPECT_EQ(CodePointCount(kRule54), 54u);
}

// The colour codes count towards the 24: five characters to open and four to reset leave 15
// visible columns. "Hostname:" fills 9 of them, so 6 blanks of padding and the separating blank
// give 7 before the value. A longer label gets no padding but keeps the separating blank.
TEST(Console, RowPadsTheColouredLabelToTwentyFourCodePoints) {
  struct Case {
    std::string_view label;
    std::string value;
    std::string_view want;
  };
  const Case cases[] = {
      // 2 blanks, 15 visible label columns, 1 blank: the value starts after 18 visible characters.
      {"Hostname", "fw-01", "  \033[36mHostname:\033[0m       fw-01\n"},
      {"Uptime", "", "  \033[36mUptime:\033[0m         \n"},
      {"Exactly14Chars", "v", "  \033[36mExactly14Chars:\033[0m v\n"},
      {"Nameserver (/etc/resolv.conf)", "1.1.1.1", "  \033[36mNameserver (/etc/resolv.conf):\033[0m 1.1.1.1\n"},
      {"Größe", "x", "  \033[36mGröße:\033[0m          x\n"},  // code points, not bytes
      {"Status", Green_("ok"), "  \033[36mStatus:\033[0m         \033[32mok\033[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label));
    OutputCapture out;
    Row(c.label, c.value);
    EXPECT_EQ(out.text(), c.want);
  }
}

// The table shapes: columns padded in code points with the escape characters counted,
// one blank between them, the last as it is; nothing is ever cut.
TEST(Console, TableRowsRulesAndColouredLines) {
  struct Case {
    std::string_view name;
    std::string got;
    std::string_view want;
  };
  // In "escapes count", the coloured NAME is 4 + 4 + 4 = 12 characters long and so already exceeds
  // its width of 10: no padding is added. A last cell is padded only when it has a width, as {"x",
  // 4} shows.
  const Case cases[] = {
      {"padded", TableRow({{"TCP", 5}, {"x"}}), "  TCP   x\n"},
      {"code points", TableRow({{"Größe", 6}, {"x"}}), "  Größe  x\n"},
      {"never cut", TableRow({{"toolong", 3}, {"x", 4}}), "  toolong x   \n"},
      {"escapes count", TableRow({{Hint_("NAME"), 10}, {"x"}}), "  \033[2mNAME\033[0m x\n"},
      {"one column", TableRow({{"alone"}}), "  alone\n"},
      {"empty last", TableRow({{"a", 2}, {""}}), "  a  \n"},
      {"rule line", RuleLine(3), "  \033[2m───\033[0m\n"},
      {"bare rule", Rule(2) + "|", "──|"},
      {"coloured line", ColouredLine(Warning_, "Achtung"), "  \033[33mAchtung\033[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Console, StatusBadgeColours) {
  struct Case {
    std::string_view status;
    std::string_view colour;
  };
  // Case is ignored for the match but kept in the text. "healthy" also counts inside a longer
  // status, so "Unhealthy" has to be told apart from it to stay yellow. "running (2)" and
  // "shutdown" show that "running" and "down" match only as the whole status.
  const Case cases[] = {
      {"active", "\033[32m"},       {"inactive", "\033[31m"},     {"Unhealthy", "\033[33m"},
      {"healthy", "\033[32m"},      {"Up 3 hours (healthy)", "\033[32m"},
      {"OK", "\033[32m"},           {"running", "\033[32m"},      {"running (2)", "\033[2m"},
      {"stopped", "\033[31m"},      {"down", "\033[31m"},         {"shutdown", "\033[2m"},
      {"starting", "\033[33m"},     {"degraded", "\033[33m"},     {"failed", "\033[2m"},
      {"activating", "\033[2m"},
      {"unknown", "\033[2m"},       {"", "\033[2m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status));
    EXPECT_EQ(StatusBadge(c.status), std::string(c.colour) + "● " + std::string(c.status) + "\033[0m");
  }
}

TEST(Console, FormatUptime) {
  struct Case {
    std::chrono::nanoseconds in;
    std::string_view want;
  };
  // Seconds are cut off, not rounded: 90s gives 1 minute. Once a larger unit appears, the smaller
  // ones follow even at zero. 1000h + 61min is 41 days (984h) with 17 hours and 1 minute left
  // over. Negative durations count as zero.
  const Case cases[] = {
      {0s, "0 Min"},
      {59s, "0 Min"},
      {90s, "1 Min"},
      {59min, "59 Min"},
      {3600s, "1 Std, 0 Min"},
      {86399s, "23 Std, 59 Min"},
      {86400s, "1 Tage, 0 Std, 0 Min"},
      {25h, "1 Tage, 1 Std, 0 Min"},
      {1000h + 61min, "41 Tage, 17 Std, 1 Min"},
      {-5s, "0 Min"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    EXPECT_EQ(FormatUptime(c.in), c.want);
  }
}

TEST(Console, ConfirmAcceptsOnlyYesWords) {
  struct Case {
    std::string input;
    bool want;
  };
  // Blanks, a carriage return and letter case around a yes word do not matter, but the whole line
  // must be that word. An empty line and the end of input both mean no.
  const Case cases[] = {
      {"j\n", true},        {"  JA \n", true},  {"Yes\n", true},  {"y\r\n", true},
      {"ja", true},         // last line without a line feed
      {"jein\n", false},    {"n\n", false},     {"\n", false},    {"", false},
      {"nein\nj\n", false},  // only the first line counts
      {std::string(70000, 'j') + "\n", false},  // overlong line is no answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    InputScript in(c.input);
    OutputCapture out;
    EXPECT_EQ(Confirm("Wirklich?"), c.want);
    EXPECT_EQ(out.text(), "\n\033[33mWirklich?\033[0m [j/N]: ");
  }
}

// An overlong line is read to its end, so the next call starts on a fresh line. It returns nullopt
// just as the end of input does, while an empty line returns "", so callers must keep these two
// apart.
TEST(Console, ReadLineTakesExactlyOneLine) {
  InputScript in(std::string(70000, 'x') + "\nshow system\n\nlast");
  EXPECT_EQ(ReadLine(), std::nullopt);  // consumed, but no answer
  EXPECT_EQ(ReadLine(), "show system");
  EXPECT_EQ(ReadLine(), "");
  EXPECT_EQ(ReadLine(), "last");
  EXPECT_EQ(ReadLine(), std::nullopt);
}

// Unlike ReadLine, this gives "" at the end of input, which a caller cannot tell from an empty
// line. The prompt is printed as it is, with no line feed.
TEST(Console, ReadInputPrintsPromptAndTrims) {
  InputScript in("  eth0 \t\n");
  OutputCapture out;
  EXPECT_EQ(ReadInput("Interface: "), "eth0");
  EXPECT_EQ(ReadInput("Noch etwas: "), "");  // end of input
  EXPECT_EQ(out.text(), "Interface: Noch etwas: ");
}

}  // namespace
}  // namespace korvane::commands
