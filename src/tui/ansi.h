#pragma once
// Display widths and line surgery on strings that carry ANSI escape sequences.
// Escape sequences take no columns; SGR (colour and attribute) state is carried
// across the line breaks and cuts these helpers make, so a piece never leaks its
// colour into whatever follows it.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.h"  // DecodeRune, RuneWidth: the one UTF-8 decoder and width table

namespace korvane::tui {

inline constexpr char kEsc = '\x1b';
inline constexpr std::string_view kReset = "\x1b[0m";

// Bytes of the escape sequence that starts at s[pos] (which holds ESC); at least 1.
std::size_t EscapeLength(std::string_view s, std::size_t pos);

// Columns of the widest line; escape sequences take none, invalid bytes one each.
int DisplayWidth(std::string_view s);

// The first `width` columns of one line; a wide character that would straddle the
// edge is left out. Open SGR state is closed at the end.
std::string Truncate(std::string_view line, int width);

// Word wrap of every line at `width` columns: breaks at blanks (dropped at the break),
// cuts words longer than the width, keeps the leading blanks of each source line.
// Lines narrower than the width are left as they are.
std::string Wrap(std::string_view text, int width);

// SGR state of a line: the parameters of every SGR since the last reset, in order.
class SgrState {
 public:
  // Takes one complete escape sequence; non-SGR sequences leave the state alone.
  void Apply(std::string_view escape);
  const std::string& params() const { return params_; }
  bool empty() const { return params_.empty(); }
  // The sequence that re-establishes this state after a reset ("" when empty).
  std::string Sequence() const;

 private:
  std::string params_;
};

}  // namespace korvane::tui
