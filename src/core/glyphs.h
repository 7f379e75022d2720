#pragma once
// Glyph profiles. The Linux virtual console draws only the few hundred characters its
// loaded font maps; every other character shows as the font's replacement glyph. A
// serial console (TERM=vt100, vt102, vt220) is no better: the terminal at the other end
// of the line need not have more. Under the console profile, each character the
// programs print that a Debian console font lacks becomes a substitute every such font
// has, one column wide like the original.

#include <span>
#include <string>
#include <string_view>

namespace korvane {

enum class GlyphProfile { Unicode, Console };

struct GlyphSubstitute {
  char32_t original;
  std::string_view substitute;  // UTF-8, one column
};

// The console profile's table, sorted by code point.
std::span<const GlyphSubstitute> ConsoleGlyphTable();

// The terminal types of the console profile: the Linux console and the DEC terminals
// a serial console announces ("linux", "vt100", "vt102", "vt220"; exact names only).
bool IsConsoleTerm(std::string_view term);
// Console only where TERM is a console type and the output is a terminal.
GlyphProfile DetectGlyphProfile(const char* term, bool outputIsTerminal);
// The same for a file descriptor, with TERM from the environment.
GlyphProfile GlyphProfileFor(int fd);

// The substitute of one character, or "" when it stays as it is.
std::string_view ConsoleGlyph(char32_t cp);

// `text` with every character of the table replaced; escape sequences and invalid
// bytes pass as they are. Under Unicode, and for text without a table character, the
// result is `text` itself and `buffer` stays untouched.
std::string_view ApplyGlyphProfile(std::string_view text, GlyphProfile profile, std::string& buffer);

}  // namespace korvane
