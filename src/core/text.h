#pragma once
// Text helpers. Strings are UTF-8 byte strings; widths count code points the way the
// console formats ("%-24s") do, with every invalid byte counting as one. This is also
// the one home of UTF-8 decoding, terminal column widths and case folding.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

bool IsSpaceASCII(char c);

// White space (blank, \t, \n, \v, \f, \r) removed at both ends.
std::string TrimSpace(std::string_view s);
std::string_view TrimSpaceView(std::string_view s);

std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);

// Splits at every occurrence of sep; "a\n" gives {"a", ""}, "" gives {""}.
std::vector<std::string> Split(std::string_view s, char sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Splits at runs of white space, dropping empty fields.
std::vector<std::string> Fields(std::string_view s);

// Replaces every occurrence of `from` (non-empty) by `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// `piece` n times; nothing for n <= 0.
std::string Repeat(std::string_view piece, int n);

// ---- Templates: the one filler of "%s" and its kin -----------------------------------

// Each "%" and the letter after it replaced by what `fill(letter)` gives, in one pass:
// what goes in is never read again, so a value's own "%" stays as it is. Where `fill`
// gives nothing (std::nullopt) the "%" and the letter stay.
template <typename Fill>
std::string FillPlaceholders(std::string_view format, Fill&& fill) {
  std::string out;
  out.reserve(format.size());
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (std::optional<std::string> value = fill(format[i + 1])) {
        out += *value;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// Each "%s", in order, replaced by the next value; a "%s" beyond the last value stays.
std::string FillTemplate(std::string_view format, std::initializer_list<std::string_view> values);

// ---- UTF-8: the one decoder, width table and case folding of both programs ----------

// One decoded UTF-8 sequence at a position of a byte string. Only well-formed UTF-8
// counts: overlongs, surrogates and values above U+10FFFF are invalid.
struct Rune {
  char32_t cp = 0;
  std::size_t len = 1;     // bytes consumed, at least 1
  bool valid = false;      // false: one invalid byte (len 1), cp is U+FFFD
  bool truncated = false;  // a valid start whose remaining bytes are missing
};
// The sequence at s[pos] whose first byte is not ASCII; DecodeRune's slow path.
Rune DecodeMultiByteRune(std::string_view s, std::size_t pos);
// The sequence at s[pos]; pos must be inside s. ASCII is decided here, inline, because
// the wizard's renderer calls this for every byte of every frame.
inline Rune DecodeRune(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return Rune{b0, 1, true, false};
  return DecodeMultiByteRune(s, pos);
}
void AppendRune(std::string& out, char32_t cp);

// C0 controls, DEL and C1 controls: what moves the cursor or starts an escape sequence.
inline bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// RuneWidth of a code point from U+0300 on: the tables of combining and wide characters.
int TableRuneWidth(char32_t cp);
// Columns a code point takes on the terminal: 0 for controls and combining marks, 2 for
// East Asian wide characters and wide emoji, 1 otherwise (box drawing, braille and most
// symbols are 1). Inline for the same reason as DecodeRune.
inline int RuneWidth(char32_t cp) {
  if (IsControl(cp)) return 0;
  if (cp < 0x300) return 1;
  return TableRuneWidth(cp);
}

// The simple lower-case mapping of a code point (no full folding: "ß" stays), the same
// in every locale; the shell's searches that ignore case compare these.
char32_t FoldCase(char32_t cp);

// Number of code points; each byte of an invalid sequence counts as one.
std::size_t CodePointCount(std::string_view s);

// Length of the well-formed UTF-8 sequence at s[i]; 0 when the byte there starts none.
std::size_t UTF8SequenceLength(std::string_view s, std::size_t i);

// True when s is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool IsValidUTF8(std::string_view s);

// Every invalid byte replaced by U+FFFD.
std::string SanitizeUTF8(std::string_view s);

// Text from files, programs and the network made safe for the terminal: invalid UTF-8
// bytes become U+FFFD and every control character except tab and line feed (C0, DEL,
// C1) becomes "?", so relayed text can neither move the cursor nor start an escape
// sequence. Colour our own output after this, never before.
std::string Printable(std::string_view text);
// The same for one field of a row: line feeds become "?" too.
std::string PrintableField(std::string_view text);

// Left-aligned in a field of `width` code points, like "%-Ns"; never truncates.
std::string PadRight(std::string_view s, std::size_t width);

}  // namespace korvane
