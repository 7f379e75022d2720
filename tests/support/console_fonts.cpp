/*
 * Works out which characters can be drawn in every listed console font and finds those in a text
 * that cannot. Each font is decompressed whole into memory, recognised by its leading bytes and
 * handed to the PSF1 or PSF2 parser, which skips the glyph bitmaps and collects code points from
 * the table behind them. The sets are then intersected, and a text is checked against the result.
 * Failures travel back as error results, so one unusable font leaves no common set.
 */
#include "support/console_fonts.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "tui/ansi.h"

namespace korvane::testing {
namespace {

constexpr std::uint8_t kPsf1Magic[] = {0x36, 0x04};
constexpr std::uint8_t kPsf2Magic[] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeHasTab = 0x02;
constexpr std::uint8_t kPsf1ModeHasSeq = 0x04;
constexpr std::uint32_t kPsf2HasUnicodeTable = 0x01;

using CodePoints = Result<std::set<char32_t>>;

CodePoints Failed(std::string message) { return CodePoints{{}, MakeError(std::move(message))}; }

// Reads until gzread returns 0 at the end or a negative value on error. zlib passes data without a
// gzip header through unchanged, so an uncompressed font is read too.
Result<std::string> ReadGzip(const std::string& path) {
  gzFile f = ::gzopen(path.c_str(), "rb");
  if (f == nullptr) return Result<std::string>{{}, MakeError(path + ": nicht lesbar")};
  std::string data;
  char buf[65536];
  int n = 0;
  while ((n = ::gzread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  const bool failed = n < 0;
  ::gzclose(f);
  if (failed) return Result<std::string>{{}, MakeError(path + ": kein gültiges gzip")};
  return Result<std::string>{std::move(data), std::nullopt};
}

// The caller must make sure that at + 1 lies inside the data. The casts to unsigned bytes keep a
// value such as 0xFE from being sign-extended where char is signed.
std::uint32_t Le16(std::string_view d, std::size_t at) {
  return static_cast<std::uint8_t>(d[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at + 1])) << 8;
}

std::uint32_t Le32(std::string_view d, std::size_t at) { return Le16(d, at) | Le16(d, at + 2) << 16; }

bool StartsWith(std::string_view d, const std::uint8_t* magic, std::size_t n) {
  return d.size() >= n && std::equal(magic, magic + n, reinterpret_cast<const std::uint8_t*>(d.data()));
}

// PSF1: per glyph, UCS-2 values (little endian), 0xFFFE before sequences, 0xFFFF at the end.
CodePoints ParsePsf1(std::string_view d) {
  const auto mode = static_cast<std::uint8_t>(d[2]);
  const std::size_t charSize = static_cast<std::uint8_t>(d[3]);
  const std::size_t glyphs = (mode & kPsf1Mode512) ? 512 : 256;
  if (!(mode & (kPsf1ModeHasTab | kPsf1ModeHasSeq))) return Failed("PSF1 ohne Unicode-Tabelle");
  // The table follows the 4-byte header and the bitmaps: 256 glyphs of 16 bytes put it at 4 + 4096
  // = 4100.
  std::size_t pos = 4 + glyphs * charSize;
  std::set<char32_t> out;
  for (std::size_t g = 0; g < glyphs; ++g) {
    // Reset for each glyph; once 0xFFFE is seen, the values up to 0xFFFF belong to sequences and
    // are skipped.
    bool sequences = false;
    while (true) {
      if (pos + 2 > d.size()) return Failed("PSF1-Tabelle abgeschnitten");
      const std::uint32_t v = Le16(d, pos);
      pos += 2;
      if (v == 0xFFFF) break;
      if (v == 0xFFFE) sequences = true;
      else if (!sequences) out.insert(v);
    }
  }
  return CodePoints{std::move(out), std::nullopt};
}

// PSF2: per glyph, UTF-8 characters, 0xFE before sequences, 0xFF at the end.
CodePoints ParsePsf2(std::string_view d) {
  if (d.size() < 32) return Failed("PSF2-Kopf abgeschnitten");
  const std::size_t headerSize = Le32(d, 8);
  const std::uint32_t flags = Le32(d, 12);
  const std::size_t glyphs = Le32(d, 16);
  const std::size_t charSize = Le32(d, 20);
  if (!(flags & kPsf2HasUnicodeTable)) return Failed("PSF2 ohne Unicode-Tabelle");
  // The header states its own length, so the bitmaps are counted from there and not from the 32
  // bytes checked above.
  std::size_t pos = headerSize + glyphs * charSize;
  std::set<char32_t> out;
  for (std::size_t g = 0; g < glyphs; ++g) {
    // Neither 0xFF nor 0xFE occurs in UTF-8, so a plain byte search cannot hit the middle of a
    // character. A start beyond the data also finds nothing and counts as truncated.
    const std::size_t end = d.find('\xFF', pos);
    if (end == std::string_view::npos) return Failed("PSF2-Tabelle abgeschnitten");
    // Taking the nearer position ignores a 0xFE that belongs to a later glyph. For 41 FE 65 CC 81
    // FF, only the byte 41 remains.
    const std::string_view entry = d.substr(pos, std::min(d.find('\xFE', pos), end) - pos);
    for (std::size_t i = 0; i < entry.size();) {
      const Rune r = DecodeRune(entry, i);
      if (!r.valid) return Failed("PSF2-Tabelle: ungültiges UTF-8");
      out.insert(r.cp);
      i += r.len;
    }
    pos = end + 1;
  }
  return CodePoints{std::move(out), std::nullopt};
}

}  // namespace

const std::vector<ConsoleFont>& DebianConsoleFonts() {
  static const std::vector<ConsoleFont> fonts = {
      {"/usr/share/consolefonts/default8x16.psf.gz", "console-data"},
      {"/usr/share/consolefonts/Lat15-Fixed16.psf.gz", "console-setup-linux"},
      {"/usr/share/consolefonts/Lat15-Terminus16.psf.gz", "console-setup-linux"},
      {"/usr/share/consolefonts/Uni2-Fixed16.psf.gz", "console-setup-linux"},
  };
  return fonts;
}

CodePoints ReadFontUnicodeTable(const std::string& path) {
  Result<std::string> data = ReadGzip(path);
  if (!data.ok()) return CodePoints{{}, data.error};
  const std::string_view d = data.value;
  if (StartsWith(d, kPsf2Magic, sizeof kPsf2Magic)) return ParsePsf2(d);
  // ParsePsf1 reads the mode and glyph size at offsets 2 and 3 without checking, hence the four
  // bytes required here.
  if (d.size() >= 4 && StartsWith(d, kPsf1Magic, sizeof kPsf1Magic)) return ParsePsf1(d);
  return Failed(path + ": keine PSF-Schrift");
}

CodePoints ConsoleDrawableSet() {
  std::set<char32_t> common;
  bool first = true;
  for (const ConsoleFont& font : DebianConsoleFonts()) {
    CodePoints table = ReadFontUnicodeTable(font.path);
    if (!table.ok()) return Failed(font.path + " (" + font.package + "): " + table.error->message);
    // The first font's set is taken over as it is, since intersecting with the empty start value
    // would always give an empty set.
    if (first) {
      common = std::move(table.value);
      first = false;
      continue;
    }
    std::set<char32_t> both;
    std::set_intersection(common.begin(), common.end(), table.value.begin(), table.value.end(),
                          std::inserter(both, both.end()));
    common = std::move(both);
  }
  common.insert(U'\t');
  common.insert(U'\n');
  return CodePoints{std::move(common), std::nullopt};
}

std::set<char32_t> Undrawable(std::string_view text, const std::set<char32_t>& allowed) {
  std::set<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == tui::kEsc) {
      i += tui::EscapeLength(text, i);
      continue;
    }
    const Rune r = DecodeRune(text, i);
    // Invalid input is reported as U+FFFD unless the allowed set contains that character.
    const char32_t cp = r.valid ? r.cp : U'\uFFFD';
    if (!allowed.contains(cp)) out.insert(cp);
    i += r.len;
  }
  return out;
}

std::string DescribeCodePoints(const std::set<char32_t>& cps) {
  std::string out;
  for (const char32_t cp : cps) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X ", static_cast<unsigned>(cp));
    if (!out.empty()) out += ", ";
    out += hex;
    // Control characters appear by number only, so a tab or line feed cannot break up the message.
    if (cp >= 0x20) AppendRune(out, cp);
  }
  return out;
}

}  // namespace korvane::testing
