// The console glyph profile as pure functions: when it applies and what it replaces.

#include "core/glyphs.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The type is matched as a whole and with its case, so "vt220" selects the console profile while
// "vt220-8bit" and "Linux" do not. The output must also be a terminal: "linux" into a pipe stays
// Unicode. An empty or null type counts as Unicode.
TEST(GlyphProfile, OnlyConsoleTerminalTypesOnATerminal) {
  struct Case {
    const char* term;
    bool terminal;
    GlyphProfile want;
  };
  const Case cases[] = {
      {"linux", true, GlyphProfile::Console},
      {"linux", false, GlyphProfile::Unicode},
      {"xterm-256color", true, GlyphProfile::Unicode},
      {"vt100", true, GlyphProfile::Console},
      {"vt102", true, GlyphProfile::Console},
      {"vt220", true, GlyphProfile::Console},
      {"vt220", false, GlyphProfile::Unicode},
      {"vt220-8bit", true, GlyphProfile::Unicode},
      {"vt320", true, GlyphProfile::Unicode},
      {"xterm", true, GlyphProfile::Unicode},
      {"screen", true, GlyphProfile::Unicode},
      {"linux-16color", true, GlyphProfile::Unicode},
      {"Linux", true, GlyphProfile::Unicode},
      {"", true, GlyphProfile::Unicode},
      {nullptr, true, GlyphProfile::Unicode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + (c.terminal ? " tty" : " pipe"));
    EXPECT_EQ(DetectGlyphProfile(c.term, c.terminal), c.want);
  }
}

TEST(GlyphProfile, ReplacesTableCharactersAndNothingElse) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ASCII\n", "plain ASCII\n"},
      {"Grüße · • → ─│┌", "Grüße · • → ─│┌"},
      {"\x1b[32m✓\x1b[0m ok", "\x1b[32m+\x1b[0m ok"},
      {"  ✗ Fehler — Port – zu", "  x Fehler - Port - zu"},
      {"◉ DHCP  ○ Statisch", "\xE2\x80\xA2 DHCP  o Statisch"},
      {"╭──╮\n╰──╯", "┌──┐\n└──┘"},
      {"⣾⣽⣻⢿⡿⣟⣯⣷", "|/-\\|/-\\"},
      {"⚠  ACHTUNG", "!  ACHTUNG"},
      {"\xEF\xBF\xBD", "?"},
      // Bytes that are no character stay as they are, also a cut-off table character.
      {"a\xE2\x9C", "a\xE2\x9C"},
      {"\xE2\x9C\x93\xE2", "+\xE2"},
      {"\xFF\xE2\x28\xA1", "\xFF\xE2\x28\xA1"},
      // An overlong form of ✓ is no ✓.
      {"\xF0\x82\x9C\x93", "\xF0\x82\x9C\x93"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Both calls share the buffer, so the Unicode call must return the input even after the
    // console call may have written there.
    std::string buffer;
    EXPECT_EQ(ApplyGlyphProfile(c.in, GlyphProfile::Console, buffer), c.want);
    EXPECT_EQ(ApplyGlyphProfile(c.in, GlyphProfile::Unicode, buffer), c.in);
  }
}

TEST(GlyphProfile, UnchangedTextIsNotCopied) {
  const std::string_view text = "Grüße · Status: OK";
  std::string buffer = "untouched";
  const std::string_view out = ApplyGlyphProfile(text, GlyphProfile::Console, buffer);
  // Equal text would also hold for a copy, so the pointers are compared. The view returned here
  // points into the input and lives only as long as it does.
  EXPECT_EQ(out.data(), text.data());
  EXPECT_EQ(buffer, "untouched");
}

}  // namespace
}  // namespace korvane
