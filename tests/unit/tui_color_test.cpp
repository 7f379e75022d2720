/*
 * Checks how a colour and a terminal profile turn into SGR foreground parameters, and how
 * environment variables choose that profile. The tests walk tables and name the failing row
 * through a trace. Two of them pass a hex colour or a palette index through ForegroundParams and
 * compare the bare parameter text, without the escape introducer or the closing m. The last hands
 * DetectColorProfile a lookup function over a map, so the variables of the test process play no
 * part.
 */
#include "tui/color.h"

#include <gtest/gtest.h>

#include <map>

namespace korvane::tui {
namespace {

// #4a9eff is 74,158,255; the closest cube levels are 95,175,255, at steps 1, 3 and 5, so the index
// is 16 + 36 + 18 + 5 = 75. #2a4a6a goes to grey 239 (78,78,78) because its squared distance is
// 2096, against 2326 for the cube's 0,95,95. Text that is no hex colour yields no parameters even
// in true colour.
TEST(TuiColor, ForegroundFollowsTheProfile) {
  struct Case {
    std::string_view color;
    ColorProfile profile;
    std::string_view want;
  };
  // Nearest entries: the 6x6x6 cube or the grey ramp for 256 colours; the hue (or the
  // nearest grey for greyish colours) for 16 colours.
  const Case cases[] = {
      {"#4a9eff", ColorProfile::TrueColor, "38;2;74;158;255"},
      {"#4a9eff", ColorProfile::ANSI256, "38;5;75"},
      {"#4a9eff", ColorProfile::ANSI16, "94"},
      {"#4a9eff", ColorProfile::NoColor, ""},
      {"#ff6b6b", ColorProfile::ANSI256, "38;5;203"},
      {"#ff6b6b", ColorProfile::ANSI16, "91"},
      {"#51cf66", ColorProfile::ANSI256, "38;5;77"},
      {"#51cf66", ColorProfile::ANSI16, "92"},
      {"#ffd43b", ColorProfile::ANSI16, "93"},
      {"#6c7a8a", ColorProfile::ANSI256, "38;5;66"},
      {"#6c7a8a", ColorProfile::ANSI16, "90"},
      {"#e8f0f8", ColorProfile::ANSI256, "38;5;255"},
      {"#e8f0f8", ColorProfile::ANSI16, "97"},
      {"#2a4a6a", ColorProfile::ANSI256, "38;5;239"},
      {"#2a4a6a", ColorProfile::ANSI16, "34"},
      {"#000000", ColorProfile::ANSI16, "30"},
      {"#808080", ColorProfile::ANSI256, "38;5;244"},
      {"nonsense", ColorProfile::TrueColor, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.color) + " profile " + std::to_string(static_cast<int>(c.profile)));
    EXPECT_EQ(ForegroundParams(Color::Hex(c.color), c.profile), c.want);
  }
}

// An index is kept as 38;5 even in true colour instead of being rewritten as RGB. Only 16 colours
// need its value: 240 is step 8 of the grey ramp, so 8 + 8 * 10 = 88, or 0x58 per channel.
TEST(TuiColor, PaletteIndexKeepsOrDownsamples) {
  struct Case {
    ColorProfile profile;
    std::string_view want;
  };
  const Case cases[] = {
      {ColorProfile::TrueColor, "38;5;240"},
      {ColorProfile::ANSI256, "38;5;240"},
      {ColorProfile::ANSI16, "90"},  // #585858: dark grey
      {ColorProfile::NoColor, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.profile));
    EXPECT_EQ(ForegroundParams(Color::Indexed(240), c.profile), c.want);
  }
}

TEST(TuiColor, ProfileFromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    ColorProfile want;
  };
  // The rows fix the precedence: a filled NO_COLOR beats COLORTERM, and COLORTERM lifts screen to
  // true colour only when TERM_PROGRAM is tmux.
  const Case cases[] = {
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, ColorProfile::TrueColor},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "24bit"}}, ColorProfile::TrueColor},
      {{{"TERM", "xterm-256color"}}, ColorProfile::ANSI256},
      {{{"TERM", "tmux-256color"}}, ColorProfile::ANSI256},
      {{{"TERM", "screen"}, {"COLORTERM", "truecolor"}}, ColorProfile::ANSI256},
      {{{"TERM", "screen"}, {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "tmux"}}, ColorProfile::TrueColor},
      {{{"TERM", "linux"}}, ColorProfile::ANSI16},
      {{{"TERM", "xterm"}}, ColorProfile::ANSI16},
      {{{"TERM", "xterm-kitty"}}, ColorProfile::TrueColor},
      // The console profile's terminals: 16 colours, whatever COLORTERM claims.
      {{{"TERM", "linux"}, {"COLORTERM", "truecolor"}}, ColorProfile::ANSI16},
      {{{"TERM", "vt100"}}, ColorProfile::ANSI16},
      {{{"TERM", "vt102"}}, ColorProfile::ANSI16},
      {{{"TERM", "vt220"}}, ColorProfile::ANSI16},
      {{{"TERM", "vt220"}, {"COLORTERM", "truecolor"}}, ColorProfile::ANSI16},
      {{{"TERM", "vt220"}, {"NO_COLOR", "1"}}, ColorProfile::NoColor},
      {{{"TERM", "vt52"}}, ColorProfile::NoColor},
      {{{"TERM", "vt320"}, {"CLICOLOR_FORCE", "1"}}, ColorProfile::ANSI16},
      {{{"TERM", "dumb"}, {"COLORTERM", "truecolor"}}, ColorProfile::NoColor},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}}, ColorProfile::NoColor},
      {{{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, ColorProfile::ANSI256},  // empty NO_COLOR counts as unset
      {{}, ColorProfile::NoColor},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    // Like the real getenv, an absent name gives null while a variable set to nothing gives an
    // empty string. The pointer refers into the row's own map, which outlives the call.
    auto getenv = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(DetectColorProfile(getenv), c.want);
  }
}

}  // namespace
}  // namespace korvane::tui
