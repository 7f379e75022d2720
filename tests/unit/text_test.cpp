#include "core/text.h"

#include <clocale>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The one decoder of both programs: exactly the well-formed sequences, every other
// byte alone as U+FFFD.
TEST(Text, DecodeRuneTakesOnlyWellFormedSequences) {
  struct Case {
    std::string_view in;
    char32_t cp;
    std::size_t len;
    bool valid;
    bool truncated;
  };
  constexpr char32_t kBad = 0xFFFD;
  const Case cases[] = {
      {"a", U'a', 1, true, false},
      {std::string_view("\0", 1), 0, 1, true, false},
      {"\x7F", 0x7F, 1, true, false},
      {"\xC2\x80", 0x80, 2, true, false},  // the smallest of each length
      {"\xE0\xA0\x80", 0x800, 3, true, false},
      {"\xF0\x90\x80\x80", 0x10000, 4, true, false},
      {"\xDF\xBF", 0x7FF, 2, true, false},  // the largest of each length
      {"\xEF\xBF\xBF", 0xFFFF, 3, true, false},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true, false},
      {"ä", 0xE4, 2, true, false},
      {"─", 0x2500, 3, true, false},
      {"\xED\x9F\xBF", 0xD7FF, 3, true, false},  // just below the surrogates
      {"\xEE\x80\x80", 0xE000, 3, true, false},  // just above them
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true, false},
      {"\xC0\xAF", kBad, 1, false, false},  // overlong "/"
      {"\xC1\xBF", kBad, 1, false, false},
      {"\xE0\x80\xAF", kBad, 1, false, false},
      {"\xE0\x9F\xBF", kBad, 1, false, false},
      {"\xF0\x80\x80\xAF", kBad, 1, false, false},
      {"\xF0\x8F\xBF\xBF", kBad, 1, false, false},
      {"\xED\xA0\x80", kBad, 1, false, false},  // surrogates
      {"\xED\xBF\xBF", kBad, 1, false, false},
      {"\xF4\x90\x80\x80", kBad, 1, false, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", kBad, 1, false, false},
      {"\xFF", kBad, 1, false, false},
      {"\x80", kBad, 1, false, false},  // a continuation byte alone
      {"\xBF" "a", kBad, 1, false, false},
      {"\xC3", kBad, 1, false, true},  // cut short by the end of the text
      {"\xE2\x94", kBad, 1, false, true},
      {"\xF0\x9F\x98", kBad, 1, false, true},
      {"\xC3" "a", kBad, 1, false, false},  // a continuation byte missing
      {"\xE2\x94" "a", kBad, 1, false, false},
      {"\xF0\x9F\x98" "a", kBad, 1, false, false},
      {"\xE2" "\xC3\xA4", kBad, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    const Rune r = DecodeRune(c.in, 0);
    EXPECT_EQ(r.cp, c.cp);
    EXPECT_EQ(r.len, c.len);
    EXPECT_EQ(r.valid, c.valid);
    EXPECT_EQ(r.truncated, c.truncated);
    // The text helpers agree with the decoder.
    EXPECT_EQ(UTF8SequenceLength(c.in, 0), c.valid ? c.len : 0);
    EXPECT_EQ(IsValidUTF8(c.in.substr(0, c.len)), c.valid);
    if (c.valid) {
      std::string encoded;
      AppendRune(encoded, c.cp);
      EXPECT_EQ(encoded, c.in);
    }
  }
  // Decoding starts where it is told to.
  const Rune second = DecodeRune("xä", 1);
  EXPECT_EQ(second.cp, 0xE4u);
  EXPECT_EQ(second.len, 2u);
}

// Columns on the terminal: the frame's own symbols are narrow, CJK and emoji wide,
// combining marks and controls take none.
TEST(Text, RuneWidthCountsTerminalColumns) {
  struct Case {
    char32_t cp;
    int width;
  };
  const Case cases[] = {
      {U'a', 1},     {U'~', 1},     {0x00, 0},     {0x1B, 0},      {0x7F, 0},     {0x9B, 0},
      {0xA0, 1},     {0xE4, 1},     {0xDF, 1},     {0xFFFD, 1},
      {0x2500, 1},   {0x2022, 1},   {0x2713, 1},   {0x2717, 1},    {0x2026, 1},   {0x2013, 1},
      {0x25CF, 1},   {0x25C9, 1},   {0x25CB, 1},   {0x26A0, 1},    {0x28FE, 1},   {0x2B21, 1},
      {0x256D, 1},   {0x203A, 1},   {0x25FC, 1},
      {0x0301, 0},   {0x036F, 0},   {0x20D7, 0},   {0x200B, 0},    {0x200D, 0},   {0xFE0F, 0},
      {0xFEFF, 0},   {0xE0100, 0},
      {0x4E2D, 2},   {0x3042, 2},   {0xAC00, 2},   {0xFF21, 2},    {0x1100, 2},   {0x20000, 2},
      {0x1F600, 2},  {0x1F680, 2},  {0x2705, 2},   {0x25FD, 2},    {0x2614, 2},   {0x231A, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(RuneWidth(c.cp), c.width);
  }
}

// The simple lower-case mapping the shell's searches compare, whatever the locale.
TEST(Text, FoldCaseIsTheSimpleLowerCaseMapping) {
  struct Case {
    char32_t in;
    char32_t want;
  };
  const Case cases[] = {
      {U'A', U'a'},   {U'Z', U'z'},   {U'a', U'a'},   {U'@', U'@'},   {U'[', U'['},  {U'0', U'0'},
      {0xC4, 0xE4},   {0xD6, 0xF6},   {0xDC, 0xFC},   {0xE4, 0xE4},   {0xFC, 0xFC},
      {0xDF, 0xDF},    // ß stays: no full folding to "ss"
      {0x1E9E, 0xDF},  // capital ẞ
      {0x130, U'i'},  {0x391, 0x3B1}, {0x410, 0x430}, {0x2500, 0x2500}, {0x4E2D, 0x4E2D},
      {0xFFFD, 0xFFFD},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << locale << " U+" << std::hex << static_cast<std::uint32_t>(c.in));
      EXPECT_EQ(FoldCase(c.in), c.want);
    }
    std::setlocale(LC_CTYPE, previous.c_str());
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

// The one "%s" filler: each placeholder in order, what goes in never read again.
TEST(Text, FillTemplate) {
  struct Case {
    std::string_view format;
    std::vector<std::string_view> values;
    std::string_view want;
  };
  const Case cases[] = {
      {"HA_ROLE=%s\nHA_LOCAL_IP=%s\n", {"master", "10.0.0.1"}, "HA_ROLE=master\nHA_LOCAL_IP=10.0.0.1\n"},
      {"%s/%s", {"10.0.0.5", "24"}, "10.0.0.5/24"},
      {"%s%s", {"a", "b"}, "ab"},
      {"letzte %s Zeilen", {"%s"}, "letzte %s Zeilen"},  // a value's "%s" stays as it is
      {"%s and %s", {"one"}, "one and %s"},              // more placeholders than values
      {"no placeholder", {"x"}, "no placeholder"},
      {"100% %d %", {"x"}, "100% %d %"},  // other "%" stay
      {"%%s", {"x"}, "%x"},
      {"%s", {""}, ""},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format));
    std::string got;
    switch (c.values.size()) {
      case 0: got = FillTemplate(c.format, {}); break;
      case 1: got = FillTemplate(c.format, {c.values[0]}); break;
      default: got = FillTemplate(c.format, {c.values[0], c.values[1]}); break;
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(Text, FillPlaceholdersAsksForEachLetterOnce) {
  std::string asked;
  const auto fill = [&](char letter) -> std::optional<std::string> {
    asked += letter;
    if (letter == 'w') return "%p";
    if (letter == 'p') return "show system";
    return std::nullopt;
  };
  EXPECT_EQ(FillPlaceholders("unbekannt: %p %w (%o) 5%", fill), "unbekannt: show system %p (%o) 5%");
  EXPECT_EQ(asked, "pwo");  // a "%" at the very end asks for nothing
}

}  // namespace
}  // namespace korvane
