#include "core/text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The one filter every relayed text passes before it reaches the terminal.
TEST(Text, PrintableNeutralisesControlCharacters) {
  struct Case {
    std::string_view in;
    std::string_view text;   // Printable
    std::string_view field;  // PrintableField
  };
  const Case cases[] = {
      {"plain \"sshd\",pid=1", "plain \"sshd\",pid=1", "plain \"sshd\",pid=1"},
      {"tab\there", "tab\there", "tab\there"},
      {"two\nlines", "two\nlines", "two?lines"},
      {"\033[31mred\033[0m", "?[31mred?[0m", "?[31mred?[0m"},       // CSI (SGR)
      {"\033[2J\033[H", "?[2J?[H", "?[2J?[H"},                       // CSI that clears the screen
      {"\033]0;title\007", "?]0;title?", "?]0;title?"},             // OSC ended by BEL
      {"\033]52;c;eA==\033\\", "?]52;c;eA==?\\", "?]52;c;eA==?\\"},  // OSC ended by ST
      {"bell\007", "bell?", "bell?"},
      {"cr\rover", "cr?over", "cr?over"},
      {std::string_view("nul\0x", 5), "nul?x", "nul?x"},
      {"del\x7f bs\b", "del? bs?", "del? bs?"},
      {"c1 \xc2\x9b" "2J", "c1 ?2J", "c1 ?2J"},   // U+009B, the one-character CSI
      {"c1 \xc2\x9d" "0;x", "c1 ?0;x", "c1 ?0;x"},  // U+009D, the one-character OSC
      {"raw \x9b" "2J", "raw \xEF\xBF\xBD" "2J", "raw \xEF\xBF\xBD" "2J"},  // a lone C1 byte is no UTF-8
      {"bad \xff byte", "bad \xEF\xBF\xBD byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xe2\x94", "cut \xEF\xBF\xBD\xEF\xBF\xBD", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xc0\x9b", "overlong \xEF\xBF\xBD\xEF\xBF\xBD", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"Einträge – ● ─", "Einträge – ● ─", "Einträge – ● ─"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // U+00A0 is printable
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(Printable(c.in), c.text);
    EXPECT_EQ(PrintableField(c.in), c.field);
  }
}

TEST(Text, CodePointCountAndPadding) {
  struct Case {
    std::string_view in;
    std::size_t width;
    std::size_t count;
    std::string_view padded;
  };
  const Case cases[] = {
      {"abc", 5, 3, "abc  "},
      {"", 2, 0, "  "},
      {"toolong", 3, 7, "toolong"},                  // never truncated
      {"äöü", 4, 3, "äöü "},                         // two-byte characters count once
      {"─●", 3, 2, "─● "},                           // three-byte characters count once
      {"\033[36mX:\033[0m", 12, 11, "\033[36mX:\033[0m "},  // escape characters count too
      {"\xff\xfe", 3, 2, "\xff\xfe "},               // each invalid byte counts as one
      {"\xe2\x94", 3, 2, "\xe2\x94 "},               // truncated sequence: two bytes, two counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(CodePointCount(c.in), c.count);
    EXPECT_EQ(PadRight(c.in, c.width), c.padded);
  }
}

TEST(Text, SanitizeReplacesEveryInvalidByte) {
  struct Case {
    std::string_view in;
    std::string_view want;
    bool valid;
  };
  const Case cases[] = {
      {"plain", "plain", true},
      {"grüße", "grüße", true},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b", false},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD", false},          // overlong slash
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate
      {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // above U+10FFFF
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(SanitizeUTF8(c.in), c.want);
    EXPECT_EQ(IsValidUTF8(c.in), c.valid);
  }
}

TEST(Text, SplitJoinAndFields) {
  EXPECT_EQ(Split("a\nb\n", '\n'), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(Split("", '\n'), (std::vector<std::string>{""}));
  EXPECT_EQ(Join(Split("x\n\ny\n", '\n'), "\n"), "x\n\ny\n");
  EXPECT_EQ(Fields("  tcp   LISTEN 0\t128  "), (std::vector<std::string>{"tcp", "LISTEN", "0", "128"}));
  EXPECT_TRUE(Fields(" \t ").empty());
}

TEST(Text, TrimCaseAndReplace) {
  EXPECT_EQ(TrimSpace(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(ToLowerASCII("JA Ü"), "ja Ü");
  EXPECT_EQ(ToUpperASCII("master"), "MASTER");
  EXPECT_EQ(ReplaceAll("aXbXX", "X", "yy"), "ayybyyyy");
  EXPECT_EQ(ReplaceAll("abc", "", "z"), "abc");
}

}  // namespace
}  // namespace korvane
