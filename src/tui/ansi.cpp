#include "tui/ansi.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace korvane::tui {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Combining marks, zero-width spaces, joiners, directional marks and variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, and emoji presented wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool InTable(const Range (&table)[N], char32_t cp) {
  const auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                                   [](char32_t c, const Range& r) { return c < r.first; });
  return it != std::begin(table) && cp <= std::prev(it)->last;
}

// One piece of a line: an escape sequence (no columns) or one printed character.
struct Atom {
  std::string_view bytes;
  int width = 0;
  bool escape = false;
  bool blank = false;
};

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
    if (!state_.empty()) line_ += kReset;
    out_ += line_;
    out_ += '\n';
    line_ = state_.Sequence();
    column_ = 0;
  }

  void FlushWord() {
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

Rune DecodeRune(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return Rune{b0, 1, true, false};
  int need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return Rune{0xFFFD, 1, false, false};
  }
  for (int k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return Rune{0xFFFD, 1, false, true};
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if ((b & 0xC0) != 0x80) return Rune{0xFFFD, 1, false, false};
    cp = (cp << 6) | (b & 0x3F);
    // Reject overlongs and surrogates as early as the second byte tells.
    if (k == 1 && need >= 2) {
      const char32_t top = cp << (6 * (need - 1));
      if (top < min || (top >= 0xD800 && top <= 0xDFFF) || top > 0x10FFFF) {
        return Rune{0xFFFD, 1, false, false};
      }
    }
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Rune{0xFFFD, 1, false, false};
  return Rune{cp, static_cast<std::size_t>(need) + 1, true, false};
}

void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int RuneWidth(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  if (cp < 0x300) return 1;
  // Box drawing, blocks, shapes and braille, the frame's own characters, are narrow.
  if ((cp >= 0x2500 && cp <= 0x25FC) || (cp >= 0x2800 && cp <= 0x28FF)) return 1;
  if (InTable(kZeroWidth, cp)) return 0;
  if (InTable(kWide, cp)) return 2;
  return 1;
}

std::size_t EscapeLength(std::string_view s, std::size_t pos) {
  const std::size_t n = s.size();
  if (pos + 1 >= n) return 1;
  const char kind = s[pos + 1];
  if (kind == '[') {
    std::size_t i = pos + 2;
    while (i < n && s[i] >= 0x30 && s[i] <= 0x3F) ++i;  // parameters
    while (i < n && s[i] >= 0x20 && s[i] <= 0x2F) ++i;  // intermediates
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
