#include "tui/renderer.h"

#include <gtest/gtest.h>

#include "core/text.h"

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

TEST(TuiRenderer, ConsoleProfileStepsOverBlanksAndKeepsTheColour) {
  struct Step {
    std::string frame;
    std::string want;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::string kB = "\x1b[34m│";
  const Case cases[] = {
      {"an empty box row: the blanks between the borders are stepped over, one colour for both",
       {{kB + "\x1b[0m" + std::string(30, ' ') + kB + "\x1b[0m", std::string(kClear) + "\x1b[H\x1b[34m│\x1b[30C│\x1b[0m"}}},
      {"the colour carries into the next row",
       {{kB + "\x1b[0m\n" + kB + "\x1b[0m", std::string(kClear) + "\x1b[H\x1b[34m│\x1b[2H│\x1b[0m"}}},
      {"a short run of blanks is cheaper written",
       {{"a   b", std::string(kClear) + "\x1b[Ha   b"}}},
      {"blanks between colours are stepped over without a reset",
       {{"\x1b[1mab\x1b[0m" + std::string(8, ' ') + "\x1b[1mcd\x1b[0m", std::string(kClear) + "\x1b[H\x1b[1mab\x1b[8Ccd\x1b[0m"}}},
      {"blanks over old text are written",
       {{"abcdefghij", std::string(kClear) + "\x1b[Habcdefghij"}, {"a        j", "\x1b[1;2H        "}}},
      {"the colour is reset before a line is erased",
       {{"\x1b[31mabcd\x1b[0m\nxyz", std::string(kClear) + "\x1b[H\x1b[31mabcd\x1b[2H\x1b[0mxyz"},
        {"\x1b[31mab\x1b[0m\n\x1b[31mxyz\x1b[0m", "\x1b[1;3H\x1b[K\x1b[2H\x1b[31mxyz\x1b[0m"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r;
    r.SetGlyphProfile(GlyphProfile::Console);
    for (const auto& step : c.steps) EXPECT_EQ(r.Render(step.frame, 40, 3), step.want);
  }
}

// A terminal as far as the renderer drives it: cursor position, cursor forward, erase
// to the end of the line, clear, SGR and printing, each cell with the SGR it was drawn in.
class Screen {
 public:
  Screen(int width, int height) : width_(width), cells_(static_cast<std::size_t>(width * height), Blank()) {}
  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] == '\x1b') {
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      const Rune r = DecodeRune(bytes, i);
      if (col_ < width_) cells_[static_cast<std::size_t>(row_ * width_ + col_)] = std::string(bytes.substr(i, r.len)) + "|" + sgr_;
      ++col_;
      i += r.len;
    }
  }
  const std::vector<std::string>& cells() const { return cells_; }
  const std::string& sgr() const { return sgr_; }

 private:
  static std::string Blank() { return " |"; }
  void Control(std::string_view params, char final) {
    const auto number = [](std::string_view p, int fallback) { return p.empty() ? fallback : std::stoi(std::string(p)); };
    switch (final) {
      case 'H': {
        const std::size_t semi = params.find(';');
        row_ = number(params.substr(0, semi), 1) - 1;
        col_ = semi == std::string_view::npos ? 0 : number(params.substr(semi + 1), 1) - 1;
        break;
      }
      case 'C': col_ = std::min(width_ - 1, col_ + number(params, 1)); break;
      case 'K':
        ASSERT_EQ(sgr_, "") << "a line erased in colour";
        for (int c = col_; c < width_; ++c) cells_[static_cast<std::size_t>(row_ * width_ + c)] = Blank();
        break;
      case 'J': std::fill(cells_.begin(), cells_.end(), Blank()); break;
      case 'm':
        if (params == "0" || params.empty()) {
          sgr_.clear();
        } else if (params.starts_with("0;")) {
          sgr_ = std::string(params.substr(2));
        } else {
          sgr_ += (sgr_.empty() ? "" : ";") + std::string(params);
        }
        break;
      default: ADD_FAILURE() << "unexpected sequence " << final;
    }
  }
  int width_;
  int row_ = 0, col_ = 0;
  std::string sgr_;
  std::vector<std::string> cells_;
};

// The console profile's shorter bytes leave the terminal showing what the full bytes do.
TEST(TuiRenderer, ConsoleProfileShowsWhatTheFullBytesShow) {
  const std::string blue = "\x1b[1;94m", grey = "\x1b[90m", border = "\x1b[34m", reset = "\x1b[0m";
  auto boxed = [&](const std::vector<std::string>& lines) {
    std::string frame;
    for (const std::string& line : lines) frame += border + "│" + reset + line + border + "│" + reset + "\n";
    return frame;
  };
  const std::vector<std::string> frames = {
      boxed({std::string(20, ' '), "   " + blue + "Willkommen" + reset + "       ", std::string(20, ' '),
             grey + "  Enter: Weiter     " + reset}),
      boxed({blue + "Hostname:" + reset + std::string(11, ' '), "> waf" + std::string(15, ' '), std::string(20, ' ')}),
      boxed({blue + "Hostname:" + reset + std::string(11, ' '), "> waf-01" + std::string(12, ' '), std::string(20, ' '),
             "\x1b[1;91m  ✗ Fehler" + reset + std::string(10, ' ')}),
      boxed({std::string(20, ' '), "  " + blue + "⣾ " + reset + " Teste   " + std::string(7, ' ')}),
      boxed({std::string(20, ' '), "  " + blue + "⣽ " + reset + " Teste   " + std::string(7, ' ')}),
      "kurz\n\n" + grey + "          x" + reset,
      boxed({"    " + blue + "a" + reset + "    " + grey + "b" + reset + std::string(10, ' ')}),
  };
  Renderer full, compact;
  compact.SetGlyphProfile(GlyphProfile::Console);
  Screen fullScreen(30, 6), compactScreen(30, 6);
  std::size_t fullBytes = 0, compactBytes = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    std::string substituted;
    const std::string fullOut = full.Render(ApplyGlyphProfile(frames[i], GlyphProfile::Console, substituted), 30, 6);
    const std::string compactOut = compact.Render(frames[i], 30, 6);
    fullScreen.Feed(fullOut);
    compactScreen.Feed(compactOut);
    EXPECT_EQ(compactScreen.cells(), fullScreen.cells());
    EXPECT_EQ(compactScreen.sgr(), "") << "every frame ends in plain colour";
    fullBytes += fullOut.size();
    compactBytes += compactOut.size();
  }
  EXPECT_LT(compactBytes, fullBytes);
}

}  // namespace
}  // namespace korvane::tui
