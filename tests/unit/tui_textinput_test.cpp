#include "tui/textinput.h"

#include <gtest/gtest.h>

namespace korvane::tui {
namespace {

constexpr std::string_view kCursorOn = "\x1b[5;7m";  // reverse video, blinking
constexpr std::string_view kR = "\x1b[0m";

TextInput Input(int limit = 0, int width = 0, bool masked = false) {
  TextInput in;
  in.charLimit = limit;
  in.width = width;
  if (masked) in.echoMode = EchoMode::Masked;
  in.Focus();
  return in;
}

void Type(TextInput& in, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    in.Update(Key(text.substr(i, n)));
    i += n;
  }
}

void Press(TextInput& in, const std::vector<std::string>& keys) {
  for (const auto& k : keys) in.Update(Key(k));
}

TEST(TuiTextInput, EditingKeys) {
  struct Case {
    std::string typed;
    std::vector<std::string> keys;
    std::string want;
    int wantPos;
  };
  const Case cases[] = {
      {"hello", {}, "hello", 5},
      {"hello", {"left", "left", "X"}, "helXlo", 4},
      {"hello", {"home", "X"}, "Xhello", 1},
      {"hello", {"home", "end", "X"}, "helloX", 6},
      {"hello", {"ctrl+a", "right", "ctrl+e"}, "hello", 5},
      {"hello", {"backspace"}, "hell", 4},
      {"hello", {"ctrl+h"}, "hell", 4},
      {"hello", {"home", "backspace"}, "hello", 0},
      {"hello", {"home", "delete"}, "ello", 0},
      {"hello", {"delete"}, "hello", 5},
      {"hello", {"home", "right", "right", "ctrl+k"}, "he", 2},
      {"hello", {"left", "left", "ctrl+u"}, "lo", 0},
      {"foo bar", {"ctrl+w"}, "foo ", 4},
      {"foo bar  ", {"ctrl+w"}, "foo ", 4},
      {"foo bar", {"home", "alt+d"}, " bar", 0},
      {"foo bar baz", {"alt+left", "alt+left", "X"}, "foo Xbar baz", 5},
      {"foo bar", {"home", "ctrl+right", "X"}, "fooX bar", 4},
      {"x", {"right", "right", "left", "left", "left"}, "x", 0},
      {"ab", {"enter", "tab", "esc", "up", "ctrl+c", "f1", "alt+x"}, "ab", 2},  // keys that type nothing
      {"äöü", {"left", "backspace"}, "äü", 1},  // characters, not bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + " then " + std::to_string(c.keys.size()) + " keys -> " + c.want);
    TextInput in = Input();
    Type(in, c.typed);
    Press(in, c.keys);
    EXPECT_EQ(in.Value(), c.want);
    EXPECT_EQ(in.Position(), c.wantPos);
  }
}

TEST(TuiTextInput, ControlCharactersAreNeverInserted) {
  struct Case {
    KeyMsg key;
    std::string want;
  };
  const Case cases[] = {
      {KeyMsg{"paste", "a\tb\nc\x1b[Ad\x03\x7f" "e"}, "abc[Ade"},
      {KeyMsg{"paste", "x\xc2\x85y\xe2\x80\xa8z"}, "xyz"},  // C1 control, line separator
      {KeyMsg{"paste", "bad\xff byte"}, "bad byte"},
      {KeyMsg{"weird", "\x07"}, ""},
      {KeyMsg{"paste", "proxy-waf1"}, "proxy-waf1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    TextInput in = Input();
    in.Update(c.key);
    EXPECT_EQ(in.Value(), c.want);
  }
}

TEST(TuiTextInput, CharacterLimitCountsCharacters) {
  struct Case {
    std::string typed;
    std::size_t wantChars;
  };
  const Case cases[] = {
      {std::string(63, 'a'), 63},
      {std::string(64, 'a'), 63},  // the 64th is refused
      {std::string(70, 'b'), 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.size());
    TextInput in = Input(63);
    Type(in, c.typed);
    EXPECT_EQ(in.Value().size(), c.wantChars);
  }
  // 32 umlauts are 64 bytes but only 32 characters: all of them fit.
  TextInput umlauts = Input(63);
  std::string typed;
  for (int i = 0; i < 32; ++i) typed += "ä";
  Type(umlauts, typed);
  EXPECT_EQ(umlauts.Value(), typed);
  // A paste is cut at the limit too, and a full input takes nothing more.
  TextInput pasted = Input(5);
  pasted.Update(KeyMsg{"paste", "abcdefgh"});
  EXPECT_EQ(pasted.Value(), "abcde");
  Type(pasted, "x");
  EXPECT_EQ(pasted.Value(), "abcde");
}

TEST(TuiTextInput, OnlyAFocusedInputTakesKeysAndShowsTheCursor) {
  TextInput in = Input();
  in.Blur();
  Type(in, "abc");
  EXPECT_EQ(in.Value(), "");
  in.Focus();
  Type(in, "abc");
  EXPECT_EQ(in.Value(), "abc");
  EXPECT_EQ(in.View(), std::string("> abc") + std::string(kCursorOn) + " " + std::string(kR));
  in.Blur();
  EXPECT_EQ(in.View(), "> abc");
}

TEST(TuiTextInput, Views) {
  struct Case {
    std::string name;
    std::string placeholder;
    bool focused;
    bool masked;
    std::string typed;
    std::vector<std::string> keys;
    int width;
    std::string want;
  };
  const std::string on(kCursorOn), r(kR);
  const std::string grey = "\x1b[38;5;240m";
  const Case cases[] = {
      {"placeholder, focused", "z.B. proxy-waf1", true, false, "", {}, 40,
       "> " + on + "z" + r + grey + ".B. proxy-waf1" + r},
      {"placeholder, blurred", "z.B. proxy-waf1", false, false, "", {}, 40, "> " + grey + "z.B. proxy-waf1" + r},
      {"no placeholder", "", true, false, "", {}, 40, "> " + on + " " + r},
      {"cursor inside", "", true, false, "web-01", {"left", "left"}, 40, "> web-" + on + "0" + r + "1"},
      {"masked", "", true, true, "geheim", {}, 40, "> ••••••" + on + " " + r},
      {"masked umlauts count once", "", false, true, "äöü", {}, 40, "> •••"},
      {"scrolled to the end", "", true, false, "abcdefghijklmno", {}, 10, "> ghijklmno" + on + " " + r},
      {"scrolled home", "", true, false, "abcdefghijklmno", {"home"}, 10, "> " + on + "a" + r + "bcdefghij"},
      {"back to the end", "", true, false, "abcdefghijklmno", {"home", "end"}, 10, "> ghijklmno" + on + " " + r},
      {"deleting pulls the text back", "", true, false, "abcdefghijklmno", {"backspace"}, 10,
       "> fghijklmn" + on + " " + r},
      {"wide characters", "", true, false, "日本語日本語", {}, 6, "> 本語" + on + " " + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextInput in = Input(0, c.width, c.masked);
    in.placeholder = c.placeholder;
    Type(in, c.typed);
    Press(in, c.keys);
    if (!c.focused) in.Blur();
    EXPECT_EQ(in.View(), c.want);
  }
}

TEST(TuiTextInput, SetValueFiltersAndLimits) {
  TextInput in = Input(4);
  in.SetValue("a\x01" "bcdef");
  EXPECT_EQ(in.Value(), "abcd");
  EXPECT_EQ(in.Position(), 4);
  in.SetCursor(-3);
  EXPECT_EQ(in.Position(), 0);
  in.SetCursor(99);
  EXPECT_EQ(in.Position(), 4);
}

TEST(TuiTextInput, ByteLengthAndWipe) {
  struct Case {
    std::string_view text;
    std::size_t bytes;
  };
  const Case cases[] = {{"", 0}, {"geheim", 6}, {"Grüße", 7}, {"€uro", 6}, {"😀x", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    TextInput in = Input(0, 10, true);
    Type(in, c.text);
    EXPECT_EQ(in.ByteLength(), c.bytes);
    EXPECT_EQ(in.ByteLength(), in.Value().size());
    in.Wipe();
    EXPECT_EQ(in.Value(), "");
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(in.ByteLength(), 0u);
    Type(in, "neu");  // still usable
    EXPECT_EQ(in.Value(), "neu");
  }
}

TEST(TuiTextInput, BlinkCommandDeliversTheCursorMessage) {
  const Cmd blink = TextInput::Blink();
  ASSERT_EQ(blink.kind(), Cmd::Kind::Message);
  const Msg msg = blink.Produce();
  EXPECT_NE(std::get_if<CursorBlinkMsg>(&msg), nullptr);
  TextInput in = Input();
  Type(in, "ab");
  EXPECT_FALSE(in.Update(blink.Produce()));  // no timer chain: the terminal blinks the cell
  EXPECT_EQ(in.Value(), "ab");
}

}  // namespace
}  // namespace korvane::tui
