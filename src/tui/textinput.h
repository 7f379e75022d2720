#pragma once
// A single-line text input: prompt, placeholder, character limit, a visible width that
// scrolls horizontally, normal or masked echo, focus, and the usual editing keys.
// Only a focused input shows its cursor and takes keys. Control characters are never
// inserted, whether typed or pasted.

#include <string>
#include <string_view>
#include <vector>

#include "tui/command.h"
#include "tui/keys.h"
#include "tui/style.h"

namespace korvane::tui {

enum class EchoMode { Normal, Masked };

class TextInput {
 public:
  TextInput();

  // Settings.
  std::string prompt = "> ";
  std::string placeholder;
  int charLimit = 0;  // in characters; 0 = none
  int width = 0;      // visible columns of text; 0 = as long as the text
  EchoMode echoMode = EchoMode::Normal;
  char32_t echoCharacter = U'•';
  Style placeholderStyle;
  Style cursorStyle;

  void Focus() { focused_ = true; }
  void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }

  // Keys change the value only while focused; the command returned is empty.
  Cmd Update(const Msg& msg);

  std::string Value() const;
  // Bytes of the value's UTF-8 text, without making a copy of it.
  std::size_t ByteLength() const;
  void SetValue(std::string_view value);
  // Empties the input and overwrites the memory that held its text (passwords).
  void Wipe();
  // Cursor position in characters, 0 to the number of characters.
  int Position() const { return static_cast<int>(pos_); }
  void SetCursor(int position);

  // The input as one line: prompt, then the visible part of the text or the placeholder.
  std::string View() const;

  // The command that starts the cursor's blinking. The cursor cell carries the
  // terminal's own blink attribute, so no timer has to repaint it.
  static Cmd Blink();

 private:
  void HandleKey(const KeyMsg& key);
  void Insert(std::string_view text);
  void DeleteRange(std::size_t from, std::size_t to);
  void Reserve(std::size_t runes);
  std::size_t WordStartBefore(std::size_t at) const;
  std::size_t WordEndAfter(std::size_t at) const;
  char32_t Shown(std::size_t i) const;
  int ColumnsOf(std::size_t from, std::size_t to) const;
  void KeepCursorVisible();
  std::string PlaceholderView() const;

  std::vector<char32_t> runes_;
  std::size_t pos_ = 0;
  std::size_t offset_ = 0;  // first visible character
  bool focused_ = false;
};

}  // namespace korvane::tui
