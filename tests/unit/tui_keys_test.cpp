#include "tui/keys.h"

#include <gtest/gtest.h>

namespace korvane::tui {
namespace {

KeyMsg Paste(std::string text) { return KeyMsg{"paste", std::move(text)}; }

std::vector<KeyMsg> Keys(std::initializer_list<std::string_view> names) {
  std::vector<KeyMsg> out;
  for (auto n : names) out.push_back(Key(n));
  return out;
}

std::string Describe(const std::vector<KeyMsg>& keys) {
  std::string out;
  for (const auto& k : keys) out += "[" + k.name + "|" + k.text + "]";
  return out;
}

TEST(TuiKeys, BytesBecomeKeyNames) {
  struct Case {
    std::string_view bytes;
    std::vector<KeyMsg> want;
  };
  const Case cases[] = {
      {"a", Keys({"a"})},
      {"R", Keys({"R"})},
      {" ", Keys({" "})},
      {"ä€", Keys({"ä", "€"})},
      {"ab", Keys({"a", "b"})},  // several characters in one read still arrive one by one
      {"\r", Keys({"enter"})},
      {"\n", Keys({"enter"})},
      {"\r\n", Keys({"enter"})},  // a terminal that sends CR LF for Enter presses it once
      {"\r\r", Keys({"enter", "enter"})},
      {"\t", Keys({"tab"})},
      {"\x1b[Z", Keys({"shift+tab"})},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", Keys({"up", "down", "right", "left"})},
      {"\x1bOA\x1bOD", Keys({"up", "left"})},  // application cursor mode
      {"\x1b[H\x1b[1~\x1b[7~\x1bOH", Keys({"home", "home", "home", "home"})},
      {"\x1b[F\x1b[4~\x1b[8~\x1bOF", Keys({"end", "end", "end", "end"})},
      {"\x7f", Keys({"backspace"})},
      {"\x08", Keys({"ctrl+h"})},
      {"\x1b[3~", Keys({"delete"})},
      {"\x03", Keys({"ctrl+c"})},
      {"\x01\x05\x0b\x15\x17\x1a", Keys({"ctrl+a", "ctrl+e", "ctrl+k", "ctrl+u", "ctrl+w", "ctrl+z"})},
      {std::string_view("\x1c\x00", 2), Keys({"ctrl+\\", "ctrl+@"})},
      {"\x1b[1;5C\x1b[1;2A\x1b[1;3D\x1b[3;5~", Keys({"ctrl+right", "shift+up", "alt+left", "ctrl+delete"})},
      {"\x1b" "b\x1b\x7f\x1b\r", Keys({"alt+b", "alt+backspace", "alt+enter"})},
      {"\x1b[[A\x1b[[E\x1bOP\x1b[15~\x1b[24~", Keys({"f1", "f5", "f1", "f5", "f12"})},  // Linux console and xterm
      {"\x1b[5~\x1b[6~\x1b[2~", Keys({"pgup", "pgdown", "insert"})},
      {"\x1b[<0;10;5M\x1b[I\x1b[O\x1b[?1;2c", {}},      // mouse, focus and replies are no keys
      {"\x1b[99~x", Keys({"x"})},                        // an unknown key is dropped whole
      {"\xff\xc0\x80" "a", Keys({"a"})},                 // invalid bytes never become keys
      {"\xc2\x85\xc2\x9b" "b", Keys({"b"})},             // nor do C1 controls
      {"\x1b[12\x01", Keys({"ctrl+a"})},                 // a broken-off sequence is dropped
      {"\x1b[200~hi\r\x1b[Athere\x03\x1b[201~x", {Paste("hi\r\x1b[Athere\x03"), Key("x")}},
      {"\x1b[200~\x1b[201~", {}},                         // an empty paste is nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.want));
    KeyDecoder decoder;
    EXPECT_EQ(decoder.Feed(c.bytes), c.want);
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(TuiKeys, SplitReadsAndTheEscTimeout) {
  struct Case {
    std::vector<std::string> reads;
    bool quiet;  // the input then stays quiet for the Esc timeout
    std::vector<KeyMsg> want;
  };
  const Case cases[] = {
      {{"\x1b"}, false, {}},  // undecided without the clock
      {{"\x1b"}, true, Keys({"esc"})},
      {{"\x1b", "[A"}, false, Keys({"up"})},
      {{"\x1b[", "1;5", "C"}, false, Keys({"ctrl+right"})},
      {{"\x1b["}, true, Keys({"esc", "["})},
      {{"\x1bO"}, true, Keys({"esc", "O"})},
      {{"\x1b\x1b"}, true, Keys({"esc", "esc"})},
      {{"\x1b\x1b[A"}, false, Keys({"esc", "up"})},
      {{"\xc3", "\xa4"}, false, Keys({"ä"})},
      {{"\xe2\x94"}, true, {}},  // a character cut short is dropped
      {{"\r", "\n"}, false, Keys({"enter"})},
      {{"\x1b[200~ab", "c\x1b[2", "01~"}, false, {Paste("abc")}},
      {{"\x1b[200~ab", "c\x1b[20"}, true, {Paste("abc\x1b[20")}},  // a paste that never ends, ends
      {{"\x1b[200~ab"}, false, {}},
      // Noise that looks like an endless sequence is dropped the same way in any reads.
      {{"\x1b[" + std::string(100, '4') + "Ax"}, false, Keys({"x"})},
      {{"\x1b[" + std::string(70, '4'), std::string(30, '4') + "Ax"}, false, Keys({"x"})},
      {{"\x1b[" + std::string(70, '4'), "4\r"}, false, Keys({"enter"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.want));
    KeyDecoder decoder;
    std::vector<KeyMsg> got;
    for (auto bytes : c.reads) {
      for (auto& k : decoder.Feed(bytes)) got.push_back(k);
    }
    if (c.quiet) {
      for (auto& k : decoder.Flush()) got.push_back(k);
      EXPECT_FALSE(decoder.Pending());
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(TuiKeys, KeyHelperTypesOnlyPrintableCharacters) {
  EXPECT_EQ(Key("d"), (KeyMsg{"d", "d"}));
  EXPECT_EQ(Key(" "), (KeyMsg{" ", " "}));
  EXPECT_EQ(Key("ä"), (KeyMsg{"ä", "ä"}));
  EXPECT_EQ(Key("enter"), (KeyMsg{"enter", ""}));
  EXPECT_EQ(Key("ctrl+c"), (KeyMsg{"ctrl+c", ""}));
}

TEST(TuiKeys, AfterPasteKeysDecodeAgain) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.Feed("\x1b[200~x\x1b[201~\x1b[A\x03"), (std::vector<KeyMsg>{Paste("x"), Key("up"), Key("ctrl+c")}));
}

}  // namespace
}  // namespace korvane::tui
