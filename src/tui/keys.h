#pragma once
// Key decoding: bytes from a terminal in raw mode become key messages. A printable
// character is named by itself ("d", "R", " ", "ä"); other keys have names such as
// "enter", "esc", "tab", "shift+tab", "up", "home", "delete", "backspace", "ctrl+c",
// "alt+b", "f1". Text pasted between bracketed-paste markers arrives as one "paste"
// message carrying the text.

#include <string>
#include <string_view>
#include <vector>

namespace korvane::tui {

struct KeyMsg {
  std::string name;
  std::string text;  // what the key types: the character itself, the pasted text, or nothing

  bool paste() const { return name == "paste"; }
  friend bool operator==(const KeyMsg&, const KeyMsg&) = default;
};

// A key as a test or the loop names it: a single character also types itself.
KeyMsg Key(std::string_view name);

// Keeps the bytes of an unfinished sequence between reads. A lone Esc cannot be told
// from the start of a sequence until the input stays quiet for a moment; the caller
// owns that clock and calls Flush() when the moment has passed.
class KeyDecoder {
 public:
  std::vector<KeyMsg> Feed(std::string_view bytes);
  // The input went quiet: a held Esc becomes "esc", a held partial sequence is read
  // as Esc followed by plain keys, an open paste ends.
  std::vector<KeyMsg> Flush();
  // Bytes are held that Flush() would resolve.
  bool Pending() const { return !buffer_.empty() || inPaste_ || skippingCsi_; }

 private:
  // Decodes from the front of buffer_; `final` resolves what would otherwise wait.
  void Decode(bool final, std::vector<KeyMsg>& out);
  void DecodePaste(bool final, std::vector<KeyMsg>& out);

  std::string buffer_;
  bool inPaste_ = false;
  std::string paste_;
  bool afterCR_ = false;  // a "\n" right after "\r" is the same Enter
  bool skippingCsi_ = false;
};

}  // namespace korvane::tui
