#pragma once
// The characters the Linux console can draw, read from the Unicode tables of the
// Debian console fonts (PSF1 or PSF2, gzip-compressed) and of the text checked
// against them.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace korvane::testing {

struct ConsoleFont {
  std::string path;
  std::string package;
};

// default8x16 (the map of the kernel's own font; upstream kbd's, shipped in Debian by
// console-data) and console-setup-linux's Lat15-Fixed16, Lat15-Terminus16, Uni2-Fixed16.
const std::vector<ConsoleFont>& DebianConsoleFonts();

// The single code points a font maps to its glyphs (combining sequences left out).
Result<std::set<char32_t>> ReadFontUnicodeTable(const std::string& path);

// What every font of DebianConsoleFonts() draws, plus tab and line feed.
Result<std::set<char32_t>> ConsoleDrawableSet();

// The characters of `text` outside `allowed`, after removing escape sequences; an
// invalid byte counts as U+FFFD.
std::set<char32_t> Undrawable(std::string_view text, const std::set<char32_t>& allowed);

// "U+2713 ✓, U+25C9 ◉" for failure messages.
std::string DescribeCodePoints(const std::set<char32_t>& cps);

}  // namespace korvane::testing
