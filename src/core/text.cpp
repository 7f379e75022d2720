/*
 * Turns bytes into code points, and code points into terminal columns, lower case or printable
 * text. DecodeMultiByteRune decides what is well formed beyond ASCII; rewrite and CodePointCount
 * step by the length it reports, or by one byte where a sequence is invalid, while IsValidUTF8
 * stops there. SanitizeUTF8, Printable and PrintableField share rewrite and differ only in the
 * code points they hide. The trimming and ASCII letter-case helpers look at single bytes, which
 * works on UTF-8 because the bytes of a multi-byte sequence are all 0x80 or above.
 */
#include "core/text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cwctype>
#include <iterator>

namespace korvane {
namespace {

// Both ends belong to the range. inTable needs its table sorted by `first` and without overlaps,
// so a new entry goes in its place by value.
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
bool inTable(const Range (&table)[N], char32_t cp) {
  // upper_bound finds the first range that starts after cp, so the one before it is the only
  // candidate. For 0x05C0 that is {0x05BF, 0x05BF}, which ends below cp, so the answer is no. The
  // begin() test covers a cp below the first range.
  const auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                                   [](char32_t c, const Range& r) { return c < r.first; });
  return it != std::begin(table) && cp <= std::prev(it)->last;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the byte there starts none.
std::size_t validSequenceLength(std::string_view s, std::size_t i) {
  const Rune r = DecodeRune(s, i);
  return r.valid ? r.len : 0;
}

// Every invalid byte becomes U+FFFD and every code point `hidden` names becomes "?".
template <class Hidden>
std::string rewrite(std::string_view text, Hidden hidden) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = DecodeRune(text, i);
    if (!r.valid) {
      out.append("\xEF\xBF\xBD");
      // Only one byte is skipped, so a valid character right after a broken start is kept: the
      // bytes E2 41 give U+FFFD and then "A".
      ++i;
      continue;
    }
    if (hidden(r.cp)) {
      out.push_back('?');
    } else {
      out.append(text.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

std::string printable(std::string_view text, bool keepLineFeeds) {
  return rewrite(text, [keepLineFeeds](char32_t c) {
    const bool kept = c == '\t' || (keepLineFeeds && c == '\n');
    return IsControl(c) && !kept;
  });
}

}  // namespace

Rune DecodeMultiByteRune(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  int need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0, C1 and F5 upward start no well-formed sequence, and 80 to BF only continue one, so these
  // fall to the last branch. `min` is the smallest code point that needs the chosen length.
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
    // Only this exit sets `truncated`: the bytes so far fit and the string ended too early, which
    // a caller reading in pieces can tell from a wrong byte.
    if (pos + k >= s.size()) return Rune{0xFFFD, 1, false, true};
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if ((b & 0xC0) != 0x80) return Rune{0xFFFD, 1, false, false};
    cp = (cp << 6) | (b & 0x3F);
    // Reject overlongs and surrogates as early as the second byte tells.
    if (k == 1 && need >= 2) {
      // The bits still to come are taken as zero. E0 80 gives 0, below 0x800, and ED A0 gives
      // 0xD800, so both are invalid here, not truncated, even when the third byte is missing.
      const char32_t top = cp << (6 * (need - 1));
      if (top < min || (top >= 0xD800 && top <= 0xDFFF) || top > 0x10FFFF) {
        return Rune{0xFFFD, 1, false, false};
      }
    }
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Rune{0xFFFD, 1, false, false};
  return Rune{cp, static_cast<std::size_t>(need) + 1, true, false};
}

// Writes cp without checking for surrogates or values above U+10FFFF, so the caller has to pass a
// valid code point. U+20AC takes the three-byte branch and becomes E2 82 AC.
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

int TableRuneWidth(char32_t cp) {
  // Box drawing, blocks, shapes and braille, the frame's own characters, are narrow.
  if ((cp >= 0x2500 && cp <= 0x25FC) || (cp >= 0x2800 && cp <= 0x28FF)) return 1;
  if (inTable(kZeroWidth, cp)) return 0;
  if (inTable(kWide, cp)) return 2;
  return 1;
}

char32_t FoldCase(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
  // Unicode's mapping from the C library, whichever locale the process runs in.
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  const auto wide = static_cast<wint_t>(cp);
  // newlocale gives a null handle where "C.UTF-8" cannot be had; the process's own locale then
  // decides.
  return static_cast<char32_t>(unicode != locale_t{} ? ::towlower_l(wide, unicode) : std::towlower(wide));
}

bool IsSpaceASCII(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view TrimSpaceView(std::string_view s) {
  while (!s.empty() && IsSpaceASCII(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpaceASCII(s.back())) s.remove_suffix(1);
  return s;
}

std::string TrimSpace(std::string_view s) { return std::string(TrimSpaceView(s)); }

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == sep) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // Reached for empty input too, so the result is never empty and holds one part more than there
  // are separators.
  parts.emplace_back(s.substr(start));
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsSpaceASCII(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !IsSpaceASCII(s[i])) ++i;
    // With "a " the second round skips the blank and reaches the end with i equal to start;
    // without this test it would add an empty field.
    if (i > start) fields.emplace_back(s.substr(start, i - start));
  }
  return fields;
}

std::string Repeat(std::string_view piece, int n) {
  std::string out;
  // A negative n cast to size_t would be huge and make reserve throw.
  if (n > 0) out.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

std::string FillTemplate(std::string_view format, std::initializer_list<std::string_view> values) {
  auto next = values.begin();
  return FillPlaceholders(format, [&](char letter) -> std::optional<std::string> {
    // A letter other than "s" gets nothing, so it stays in the text with its "%" and uses up no
    // value.
    if (letter != 's' || next == values.end()) return std::nullopt;
    return std::string(*next++);
  });
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    // find matches an empty `from` at pos without moving on, which would loop forever; counting it
    // as no match returns s unchanged.
    const std::size_t hit = from.empty() ? std::string_view::npos : s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::size_t CodePointCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const std::size_t len = validSequenceLength(s, i);
    i += len == 0 ? 1 : len;
  }
  return count;
}

std::size_t UTF8SequenceLength(std::string_view s, std::size_t i) {
  // DecodeRune reads s[i] unchecked, so an index at or past the end is answered here.
  return i < s.size() ? validSequenceLength(s, i) : 0;
}

bool IsValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = validSequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string SanitizeUTF8(std::string_view s) {
  // No code point is hidden, so control characters pass through and only invalid bytes change.
  return rewrite(s, [](char32_t) { return false; });
}

std::string Printable(std::string_view text) { return printable(text, true); }

std::string PrintableField(std::string_view text) { return printable(text, false); }

std::string PadRight(std::string_view s, std::size_t width) {
  std::string out(s);
  const std::size_t have = CodePointCount(s);
  // Compared first because the unsigned subtraction would wrap for text longer than the field. "é"
  // is two bytes but one code point, so a width of 4 adds three blanks.
  if (have < width) out.append(width - have, ' ');
  return out;
}

}  // namespace korvane
