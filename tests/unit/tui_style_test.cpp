#include "tui/style.h"

#include <gtest/gtest.h>

#include "tui/ansi.h"

namespace korvane::tui {
namespace {

const Color kBlue = Color::Hex("#4a9eff");
const Color kFrame = Color::Hex("#2a4a6a");
constexpr std::string_view kB = "\x1b[38;2;42;74;106m";  // frame colour
constexpr std::string_view kR = "\x1b[0m";

std::string S(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

TEST(TuiStyle, TextAttributesPerProfile) {
  struct Case {
    Style style;
    ColorProfile profile;
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {Style().Bold().Foreground(kBlue), ColorProfile::TrueColor, "Hostname", "\x1b[1;38;2;74;158;255mHostname\x1b[0m"},
      {Style().Bold().Foreground(kBlue), ColorProfile::ANSI256, "x", "\x1b[1;38;5;75mx\x1b[0m"},
      {Style().Bold().Foreground(kBlue), ColorProfile::ANSI16, "x", "\x1b[1;94mx\x1b[0m"},
      {Style().Bold().Foreground(kBlue), ColorProfile::NoColor, "x", "\x1b[1mx\x1b[0m"},  // bold is no colour
      {Style().Foreground(kBlue), ColorProfile::NoColor, "x", "x"},
      {Style(), ColorProfile::TrueColor, "plain", "plain"},
      {Style().Reverse().Blink(), ColorProfile::NoColor, "c", "\x1b[5;7mc\x1b[0m"},
      // Every line is styled by itself and filled to the widest.
      {Style().Foreground(kBlue), ColorProfile::TrueColor, "ab\nc",
       "\x1b[38;2;74;158;255mab\x1b[0m\n\x1b[38;2;74;158;255mc\x1b[0m "},
      {Style().Foreground(kBlue), ColorProfile::TrueColor, "\nab", "  \n\x1b[38;2;74;158;255mab\x1b[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(c.style.Render(c.in, c.profile), c.want);
  }
}

TEST(TuiStyle, WidthWrapsAtTheTextAreaAndFillsEveryLine) {
  const Style box = Style().Padding(0, 1).Width(8);  // text area 6
  EXPECT_EQ(box.Render("ab cd ef gh", ColorProfile::TrueColor), " ab cd  \n ef gh  ");
  EXPECT_EQ(box.Render("abcdefghij", ColorProfile::TrueColor), " abcdef \n ghij   ");
  EXPECT_EQ(box.Render("", ColorProfile::TrueColor), "        ");
}

TEST(TuiStyle, RoundedBorderPaddingAndBlockWidth) {
  const Style box = Style().Border(BorderKind::Rounded).BorderForeground(kFrame).Padding(1, 2).Width(8);
  const std::string side = S({kB, "│", kR});
  const std::string want = S({kB, "╭────────╮", kR, "\n",      //
                              side, "        ", side, "\n",    // padding row
                              side, "  hi    ", side, "\n",    // text area of 4, filled
                              side, "  wrap  ", side, "\n",    //
                              side, "        ", side, "\n",    //
                              kB, "╰────────╯", kR});
  EXPECT_EQ(box.Render("hi wrap", ColorProfile::TrueColor), want);
  EXPECT_EQ(DisplayWidth(box.Render("hi wrap", ColorProfile::TrueColor)), 10);
  // Without colour the frame is plain.
  EXPECT_EQ(Style().Border(BorderKind::Rounded).BorderForeground(kFrame).Render("x", ColorProfile::NoColor),
            "╭─╮\n│x│\n╰─╯");
}

TEST(TuiStyle, JoinVerticalAlignsNarrowerLines) {
  struct Case {
    double pos;
    std::vector<std::string> blocks;
    std::string_view want;
  };
  const Case cases[] = {
      {kLeft, {"abcd", "ab", ""}, "abcd\nab  \n    "},
      {kCenter, {"abcd", "ab"}, "abcd\n ab "},
      {kCenter, {"abcde", "ab"}, "abcde\n ab  "},  // the odd blank goes after
      {kCenter, {"\x1b[1mabcd\x1b[0m", "x\ny"}, "\x1b[1mabcd\x1b[0m\n x  \n y  "},
      {kLeft, {"a\nbb"}, "a \nbb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    EXPECT_EQ(JoinVertical(c.pos, c.blocks), c.want);
  }
}

TEST(TuiStyle, PlaceCentresAndNeverCuts) {
  struct Case {
    int width, height;
    std::string_view block;
    std::string_view want;
  };
  const Case cases[] = {
      {6, 4, "ab\ncd", "      \n  ab  \n  cd  \n      "},
      {5, 3, "ab", "     \n ab  \n     "},         // odd gaps: the extra blank after
      {2, 1, "abcd\nef", "abcd\nef"},              // larger than the area: unchanged
      {6, 1, "abcd\nef", " abcd \n ef   "},          // too tall, but centred across
      {3, 4, "abcd", "    \nabcd\n    \n    "},    // too wide, but placed in the middle vertically
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.block));
    EXPECT_EQ(Place(c.width, c.height, kCenter, kCenter, c.block), c.want);
  }
}

}  // namespace
}  // namespace korvane::tui
