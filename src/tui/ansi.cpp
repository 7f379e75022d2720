/*
 * Splits terminal text into atoms, each a whole escape sequence of zero columns or one decoded
 * character, and measures, cuts or wraps lines by adding up atom widths. All three jobs read
 * through NextAtom, so they agree on what fills a column. Wrap hands a line that is too wide to a
 * LineWrapper and passes one SgrState through the whole text, so colour opened on one line is
 * still known when a later line is broken.
 */
#include "tui/ansi.h"

#include <algorithm>
#include <vector>

namespace korvane::tui {
namespace {

// One piece of a line: an escape sequence (no columns) or one printed character.
struct Atom {
  std::string_view bytes;
  int width = 0;
  bool escape = false;
  bool blank = false;
};

// pos must lie inside s. Only a space counts as blank, so a tab stays part of its word and gives
// no place to break.
Atom NextAtom(std::string_view s, std::size_t pos) {
  if (s[pos] == kEsc) return Atom{s.substr(pos, EscapeLength(s, pos)), 0, true, false};
  const Rune r = DecodeRune(s, pos);
  const int w = r.valid ? RuneWidth(r.cp) : 1;
  return Atom{s.substr(pos, r.len), w, false, s[pos] == ' '};
}

// Word wrap of one line (no '\n') that is wider than `width`.
class LineWrapper {
 public:
  LineWrapper(int width, SgrState& state) : width_(width), state_(state) {}

  std::string Run(std::string_view line) {
    for (std::size_t pos = 0; pos < line.size();) {
      const Atom a = NextAtom(line, pos);
      pos += a.bytes.size();
      if (a.blank) {
        if (!word_.empty()) FlushWord();
        pending_.push_back(a);
        pendingWidth_ += a.width;
      } else if (a.escape && word_.empty()) {
        // An escape between words waits with the blanks, so it can move past a break together with
        // the next word; inside a word it stays in the word.
        pending_.push_back(a);
      } else {
        word_.push_back(a);
        wordWidth_ += a.width;
      }
    }
    if (!word_.empty()) FlushWord();
    // Trailing blanks stay as far as they fit.
    for (const Atom& a : pending_) {
      if (a.escape || column_ + a.width <= width_) Emit(a);
    }
    out_ += line_;
    return out_;
  }

 private:
  void Emit(const Atom& a) {
    line_ += a.bytes;
    if (a.escape) state_.Apply(a.bytes);
    column_ += a.width;
  }

  void EmitPendingEscapesOnly() {
    for (const Atom& a : pending_) {
      if (a.escape) Emit(a);
    }
  }

  void Break() {
    // Colours are closed before the newline and reopened after it: with 31 in force, the old line
    // ends in a reset and the new one starts with ESC[31m.
    if (!state_.empty()) line_ += kReset;
    out_ += line_;
    out_ += '\n';
    line_ = state_.Sequence();
    column_ = 0;
  }

  void FlushWord() {
    // At width 5, "ab cdefgh" needs 2 + 1 + 6 = 9 columns at its second word, so the line breaks
    // after "ab", the blank goes, and the loop below cuts the word into "cdefg" and "h".
    if (column_ + pendingWidth_ + wordWidth_ <= width_) {
      for (const Atom& a : pending_) Emit(a);
    } else {
      // Blanks at a break are dropped (a line never starts empty because of them);
      // escapes among them belong to the word after the break.
      if (column_ > 0) Break();
      EmitPendingEscapesOnly();
    }
    pending_.clear();
    pendingWidth_ = 0;
    for (const Atom& a : word_) {
      // Without the column_ > 0 test, a character wider than the whole width would leave an empty
      // line before it.
      if (!a.escape && column_ > 0 && column_ + a.width > width_) Break();
      Emit(a);
    }
    word_.clear();
    wordWidth_ = 0;
  }

  int width_;
  SgrState& state_;
  std::string out_;
  std::string line_;
  int column_ = 0;
  std::vector<Atom> pending_;
  int pendingWidth_ = 0;
  std::vector<Atom> word_;
  int wordWidth_ = 0;
};

}  // namespace

std::size_t EscapeLength(std::string_view s, std::size_t pos) {
  const std::size_t n = s.size();
  if (pos + 1 >= n) return 1;
  const char kind = s[pos + 1];
  if (kind == '[') {
    std::size_t i = pos + 2;
    while (i < n && s[i] >= 0x30 && s[i] <= 0x3F) ++i;  // parameters
    while (i < n && s[i] >= 0x20 && s[i] <= 0x2F) ++i;  // intermediates
    // A byte that cannot end the sequence is left out of the length and is read as the next atom.
    if (i < n && s[i] >= 0x40 && s[i] <= 0x7E) ++i;     // final byte
    return i - pos;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // String sequences end at BEL or ST (ESC \).
    for (std::size_t i = pos + 2; i < n; ++i) {
      if (s[i] == '\a') return i + 1 - pos;
      if (s[i] == kEsc && i + 1 < n && s[i + 1] == '\\') return i + 2 - pos;
    }
    return n - pos;
  }
  if (kind >= 0x20 && kind <= 0x7E) return 2;
  return 1;
}

int DisplayWidth(std::string_view s) {
  int widest = 0;
  int current = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    if (s[pos] == '\n') {
      widest = std::max(widest, current);
      current = 0;
      ++pos;
      continue;
    }
    const Atom a = NextAtom(s, pos);
    current += a.width;
    pos += a.bytes.size();
  }
  return std::max(widest, current);
}

std::string Truncate(std::string_view line, int width) {
  std::string out;
  SgrState state;
  int column = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    const Atom a = NextAtom(line, pos);
    pos += a.bytes.size();
    if (a.escape) {
      state.Apply(a.bytes);
    } else if (column + a.width > width) {
      // Later escapes are not read either, so state holds just what was copied to out.
      break;
    } else {
      column += a.width;
    }
    out += a.bytes;
  }
  if (!state.empty()) out += kReset;
  return out;
}

std::string Wrap(std::string_view text, int width) {
  if (width <= 0) return std::string(text);
  std::string out;
  SgrState state;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (DisplayWidth(line) <= width) {
      out += line;
      // The line fits and is copied as it is, but its escapes must still reach state, or a later
      // wrapped line would reopen the wrong colours.
      for (std::size_t pos = 0; pos < line.size();) {
        const Atom a = NextAtom(line, pos);
        if (a.escape) state.Apply(a.bytes);
        pos += a.bytes.size();
      }
    } else {
      out += LineWrapper(width, state).Run(line);
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

void SgrState::Apply(std::string_view escape) {
  // The shortest SGR is ESC [ m, three bytes, which keeps the substr below in range.
  if (escape.size() < 3 || escape[0] != kEsc || escape[1] != '[' || escape.back() != 'm') return;
  std::string_view params = escape.substr(2, escape.size() - 3);
  if (params.empty() || params == "0") {
    params_.clear();
    return;
  }
  if (params.starts_with("0;")) {
    params_.clear();
    params.remove_prefix(2);
  }
  // A line that piles up attributes without a reset keeps only the latest ones.
  constexpr std::size_t kMaxParams = 96;
  if (params_.size() + params.size() + 1 > kMaxParams) params_.clear();
  if (!params_.empty()) params_ += ';';
  params_ += params;
}

std::string SgrState::Sequence() const {
  if (params_.empty()) return {};
  return "\x1b[" + params_ + "m";
}

}  // namespace korvane::tui
