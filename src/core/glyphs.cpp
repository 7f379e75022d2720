#include "core/glyphs.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/text.h"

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

}  // namespace

std::span<const GlyphSubstitute> ConsoleGlyphTable() { return kConsoleGlyphs; }

bool IsConsoleTerm(std::string_view term) {
  return term == "linux" || term == "vt100" || term == "vt102" || term == "vt220";
}

GlyphProfile DetectGlyphProfile(const char* term, bool outputIsTerminal) {
  if (!outputIsTerminal || term == nullptr || !IsConsoleTerm(term)) return GlyphProfile::Unicode;
  return GlyphProfile::Console;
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
    const Rune r = DecodeRune(text, pos);
    const std::string_view substitute = r.valid ? ConsoleGlyph(r.cp) : std::string_view{};
    if (substitute.empty()) {
      pos += r.len;
      continue;
    }
    if (!replaced) {
      buffer.clear();
      buffer.reserve(text.size());
      replaced = true;
    }
    buffer.append(text.substr(copied, pos - copied)).append(substitute);
    pos += r.len;
    copied = pos;
  }
  if (!replaced) return text;
  buffer.append(text.substr(copied));
  return buffer;
}

}  // namespace korvane
