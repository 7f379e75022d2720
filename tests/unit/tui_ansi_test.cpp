#include "tui/ansi.h"

#include <gtest/gtest.h>

namespace korvane::tui {
namespace {

TEST(TuiAnsi, DisplayWidthSkipsEscapesAndCountsColumns) {
  struct Case {
    std::string_view in;
    int want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\x1b[1;38;2;74;158;255mHostname\x1b[0m", 8},
      {"\x1b[38;2;74;158;255m⣾ \x1b[0m", 2},   // braille counts one column
      {"╭──╮", 4},                              // box drawing counts one column
      {"◉ ○ • ✓ ✗ ⬡ › ─ │", 17},
      {"日本", 4},                               // East Asian wide characters take two
      {"\u25FD\u2614\u2705", 6},                  // and so do emoji next to the narrow symbols
      {"e\xCC\x81", 1},                          // a combining accent takes none
      {"ab\ncdef\nx", 4},                        // the widest line
      {"\x1b]0;title\a|", 1},                    // OSC strings take no room
      {"a\x07" "b", 2},                             // control characters take none
      {"\xff", 1},                               // an invalid byte takes one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(DisplayWidth(c.in), c.want);
  }
}

TEST(TuiAnsi, TruncateCutsAtColumnsAndClosesColour) {
  struct Case {
    std::string_view in;
    int width;
    std::string_view want;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 5, "abc"},
      {"\x1b[1mabcdef\x1b[0m", 3, "\x1b[1mabc\x1b[0m"},
      {"a日b", 2, "a"},  // a wide character that would straddle the edge stays out
      {"──────", 2, "──"},
      {"\x1b[31mab\x1b[0m cd", 4, "\x1b[31mab\x1b[0m c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(Truncate(c.in, c.width), c.want);
  }
}

TEST(TuiAnsi, WrapBreaksAtBlanksAndCarriesColour) {
  struct Case {
    std::string_view in;
    int width;
    std::string_view want;
  };
  const Case cases[] = {
      {"hello world foo", 11, "hello world\nfoo"},
      {"hello world", 20, "hello world"},
      {"  indented text here", 10, "  indented\ntext here"},  // first line keeps its indent
      {"abcdefghij", 4, "abcd\nefgh\nij"},                    // long words are cut
      {"ab   ", 3, "ab "},                                    // trailing blanks stay as far as they fit
      {"日本語", 4, "日本\n語"},
      {"one\ntwo three", 5, "one\ntwo\nthree"},
      // A styled line wraps into styled lines; no colour runs into the next piece.
      {"\x1b[1mhello world\x1b[0m", 5, "\x1b[1mhello\x1b[0m\n\x1b[1mworld\x1b[0m"},
      {"\x1b[31mab\x1b[0m \x1b[32mcd\x1b[0m", 3, "\x1b[31mab\x1b[0m\n\x1b[32mcd\x1b[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(Wrap(c.in, c.width), c.want);
  }
}

TEST(TuiAnsi, SgrStateFollowsResets) {
  struct Case {
    std::vector<std::string_view> escapes;
    std::string_view want;
  };
  const Case cases[] = {
      {{"\x1b[1m"}, "\x1b[1m"},
      {{"\x1b[1m", "\x1b[38;2;1;2;3m"}, "\x1b[1;38;2;1;2;3m"},
      {{"\x1b[1m", "\x1b[0m"}, ""},
      {{"\x1b[1m", "\x1b[m"}, ""},
      {{"\x1b[1m", "\x1b[0;31m"}, "\x1b[31m"},
      {{"\x1b[1m", "\x1b[2J", "\x1b]0;x\a"}, "\x1b[1m"},  // not SGR: no change
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    SgrState state;
    for (auto e : c.escapes) state.Apply(e);
    EXPECT_EQ(state.Sequence(), c.want);
  }
}

TEST(TuiAnsi, EscapeLengthOfEachKind) {
  struct Case {
    std::string_view in;
    std::size_t want;
  };
  const Case cases[] = {
      {"\x1b[1;2mX", 6}, {"\x1b[AX", 3}, {"\x1b]0;t\aX", 6}, {"\x1b]0;t\x1b\\X", 7},
      {"\x1bOA", 2},     {"\x1b", 1},    {"\x1b[12", 4},     {"\x1b[1\x01", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(EscapeLength(c.in, 0), c.want);
  }
}

}  // namespace
}  // namespace korvane::tui
