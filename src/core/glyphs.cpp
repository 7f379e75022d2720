#include "core/glyphs.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace korvane {
namespace {

// Every substitute is in kbd/console-data default8x16 (the kernel font's map) and in
// console-setup's Lat15-Fixed16, Lat15-Terminus16 and Uni2-Fixed16.
constexpr std::array<GlyphSubstitute, 23> kConsoleGlyphs{{
    {U'\u2013', "-"},         // – en dash, the placeholder of an unknown value
    {U'\u2014', "-"},         // — em dash
    {U'\u203A', ">"},         // › chosen interface
    {U'\u256D', "\u250C"},    // ╭ → ┌
    {U'\u256E', "\u2510"},    // ╮ → ┐
    {U'\u256F', "\u2518"},    // ╯ → ┘
    {U'\u2570', "\u2514"},    // ╰ → └
    {U'\u25C9', "\u2022"},    // ◉ chosen radio → •
    {U'\u25CB', "o"},         // ○ radio not chosen
    {U'\u25CF', "\u2022"},    // ● status badge → •
    {U'\u26A0', "!"},         // ⚠ warning
    {U'\u2713', "+"},         // ✓ done
    {U'\u2717', "x"},         // ✗ failed
    {U'\u287F', "|"},         // ⡿ spinner frames: one turn of | / - \ per four frames
    {U'\u28BF', "\\"},        // ⢿
    {U'\u28DF', "/"},         // ⣟
    {U'\u28EF', "-"},         // ⣯
    {U'\u28F7', "\\"},        // ⣷
    {U'\u28FB', "-"},         // ⣻
    {U'\u28FD', "/"},         // ⣽
    {U'\u28FE', "|"},         // ⣾
    {U'\u2B21', "\u2666"},    // ⬡ title mark → ♦
    {U'\uFFFD', "?"},         // replacement character
}};

static_assert(std::is_sorted(kConsoleGlyphs.begin(), kConsoleGlyphs.end(),
                             [](const GlyphSubstitute& a, const GlyphSubstitute& b) { return a.original < b.original; }));

// A well-formed sequence of two to four bytes at s[pos]; 0 bytes when there is none.
std::size_t DecodeSequence(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || lead > 0xF4 || pos + len > s.size()) return 0;
  cp = lead & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  return overlong ? 0 : len;
}

}  // namespace

std::span<const GlyphSubstitute> ConsoleGlyphTable() { return kConsoleGlyphs; }

GlyphProfile DetectGlyphProfile(const char* term, bool outputIsTerminal) {
  if (!outputIsTerminal || term == nullptr || std::string_view(term) != "linux") return GlyphProfile::Unicode;
  return GlyphProfile::LinuxConsole;
}

GlyphProfile GlyphProfileFor(int fd) { return DetectGlyphProfile(std::getenv("TERM"), ::isatty(fd) == 1); }

std::string_view ConsoleGlyph(char32_t cp) {
  if (cp < kConsoleGlyphs.front().original) return {};
  const auto it = std::lower_bound(kConsoleGlyphs.begin(), kConsoleGlyphs.end(), cp,
                                   [](const GlyphSubstitute& g, char32_t c) { return g.original < c; });
  return it != kConsoleGlyphs.end() && it->original == cp ? it->substitute : std::string_view{};
}

std::string_view ApplyGlyphProfile(std::string_view text, GlyphProfile profile, std::string& buffer) {
  if (profile == GlyphProfile::Unicode) return text;
  // Every character of the table starts with a byte of 0xE2 or above.
  std::size_t pos = 0;
  const auto nextCandidate = [&](std::size_t from) {
    while (from < text.size() && static_cast<unsigned char>(text[from]) < 0xE2) ++from;
    return from;
  };
  std::size_t copied = 0;
  bool replaced = false;
  for (pos = nextCandidate(0); pos < text.size(); pos = nextCandidate(pos)) {
    char32_t cp = 0;
    const std::size_t len = DecodeSequence(text, pos, cp);
    const std::string_view substitute = len == 0 ? std::string_view{} : ConsoleGlyph(cp);
    if (substitute.empty()) {
      pos += std::max<std::size_t>(len, 1);
      continue;
    }
    if (!replaced) {
      buffer.clear();
      buffer.reserve(text.size());
      replaced = true;
    }
    buffer.append(text.substr(copied, pos - copied)).append(substitute);
    pos += len;
    copied = pos;
  }
  if (!replaced) return text;
  buffer.append(text.substr(copied));
  return buffer;
}

}  // namespace korvane
