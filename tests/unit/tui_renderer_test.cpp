#include "tui/renderer.h"

#include <gtest/gtest.h>

namespace korvane::tui {
namespace {

constexpr std::string_view kClear = "\x1b[H\x1b[2J";

TEST(TuiRenderer, WritesOnlyWhatChanged) {
  struct Step {
    std::string frame;
    int width, height;
    std::string want;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::string blue = "\x1b[38;2;74;158;255m";
  const Case cases[] = {
      {"first frame, then nothing new",
       {{"ab\ncd", 10, 3, std::string(kClear) + "\x1b[Hab\x1b[2Hcd"}, {"ab\ncd", 10, 3, ""}}},
      {"one cell", {{"ab\ncd", 10, 3, std::string(kClear) + "\x1b[Hab\x1b[2Hcd"}, {"ab\ncX", 10, 3, "\x1b[2;2HX"}}},
      {"leading blanks are skipped, trailing blanks never written",
       {{"     x     \n      ", 20, 2, std::string(kClear) + "\x1b[1;6Hx"}}},
      {"a shorter line is erased to its end",
       {{"abcd", 10, 1, std::string(kClear) + "\x1b[Habcd"}, {"ab", 10, 1, "\x1b[1;3H\x1b[K"}}},
      {"a line that goes away",
       {{"a\nb", 10, 2, std::string(kClear) + "\x1b[Ha\x1b[2Hb"}, {"a", 10, 2, "\x1b[2H\x1b[K"}}},
      {"colour runs",
       {{"\x1b[1;38;2;1;2;3mab\x1b[0m c", 10, 1, std::string(kClear) + "\x1b[H\x1b[1;38;2;1;2;3mab\x1b[0m c"}}},
      {"the spinner's tick rewrites one cell",
       {{"  " + blue + "⣾ \x1b[0m  Teste", 40, 1, std::string(kClear) + "\x1b[1;3H" + blue + "⣾ \x1b[0m  Teste"},
        {"  " + blue + "⣽ \x1b[0m  Teste", 40, 1, "\x1b[1;3H" + blue + "⣽\x1b[0m"}}},
      {"a change inside a run keeps its colour",
       {{"\x1b[1mabcd\x1b[0m", 10, 1, std::string(kClear) + "\x1b[H\x1b[1mabcd\x1b[0m"},
        {"\x1b[1mabXd\x1b[0m", 10, 1, "\x1b[1;3H\x1b[1mX\x1b[0m"}}},
      {"a colour change alone is a change", {{"ab", 10, 1, std::string(kClear) + "\x1b[Hab"},
                                             {"a\x1b[31mb\x1b[0m", 10, 1, "\x1b[1;2H\x1b[31mb\x1b[0m"}}},
      {"lines are cut at the width", {{"abcdef\nabc日", 4, 2, std::string(kClear) + "\x1b[Habcd\x1b[2Habc"}}},
      {"a frame taller than the terminal shows its last rows",
       {{"1\n2\n3\n4", 5, 2, std::string(kClear) + "\x1b[H3\x1b[2H4"}}},
      {"a resize repaints", {{"ab", 10, 1, std::string(kClear) + "\x1b[Hab"}, {"ab", 11, 1, std::string(kClear) + "\x1b[Hab"}}},
      {"controls are never written, bad bytes show as U+FFFD",
       {{"a\x07\tb\xff", 10, 1, std::string(kClear) + "\x1b[Hab\xEF\xBF\xBD"}}},
      {"wide characters", {{"a日b", 10, 1, std::string(kClear) + "\x1b[Ha日b"}, {"a本b", 10, 1, "\x1b[1;2H本"}}},
      {"combining marks stay with their letter", {{"e\xCC\x81x", 10, 1, std::string(kClear) + "\x1b[He\xCC\x81x"}}},
      {"1x1 terminal", {{"abc\ndef", 1, 1, std::string(kClear) + "\x1b[Hd"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r;
    for (const auto& step : c.steps) EXPECT_EQ(r.Render(step.frame, step.width, step.height), step.want);
  }
}

TEST(TuiRenderer, InvalidateRepaintsEverything) {
  Renderer r;
  r.Render("ab", 10, 1);
  r.Invalidate();
  EXPECT_EQ(r.Render("ab", 10, 1), std::string(kClear) + "\x1b[Hab");
}

TEST(TuiRenderer, ManyColourStatesKeepRendering) {
  // Every frame brings a new colour; past the table's bound the renderer forgets them and repaints.
  Renderer r;
  for (int i = 0; i < 5000; ++i) {
    const std::string frame = "\x1b[38;5;" + std::to_string(i % 256) + ";" + std::to_string(i) + "mx\x1b[0m";
    const std::string out = r.Render(frame, 10, 1);
    ASSERT_NE(out.find("x"), std::string::npos) << i;
  }
}

}  // namespace
}  // namespace korvane::tui
