/*
 * Holds an edited line as code points in runes_, with pos_ as the cursor and offset_ as the first
 * visible character. A key message passes through Update to HandleKey, which edits the text or
 * moves the cursor and then lets KeepCursorVisible adjust the offset; View only reads that state.
 * Since widths are measured on the characters as shown, masked and normal echo share one layout.
 * Insertion reserves its room first and deletion clears the slots it frees, so new editing code
 * should go through Insert and DeleteRange rather than touch runes_ directly.
 */
#include "tui/textinput.h"

#include <string.h>

#include <algorithm>
#include <climits>

#include "core/secret.h"
#include "tui/ansi.h"

namespace korvane::tui {
namespace {

// Besides the control ranges, U+2028 and U+2029 are refused because they separate lines and this
// input has only one. A pasted tab (0x09) is dropped, while U+00A0, the first value after the
// second range, is kept.
bool Insertable(char32_t cp) {
  return cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0) && cp != 0x2028 && cp != 0x2029;
}

bool IsBlank(char32_t cp) { return cp == U' ' || cp == U'\u00A0'; }

// Overwrites `count` characters from `at`; nothing for none (the pointer may be null then).
void WipeRunes(char32_t* at, std::size_t count) {
  // explicit_bzero is not optimised away, as a plain memset on memory that is not read again may
  // be.
  if (count > 0) ::explicit_bzero(at, count * sizeof(char32_t));
}

std::string Encode(char32_t cp) {
  std::string s;
  AppendRune(s, cp);
  return s;
}

}  // namespace

TextInput::TextInput()
    : placeholderStyle(Style().Foreground(Color::Indexed(240))), cursorStyle(Style().Reverse().Blink()) {}

Cmd TextInput::Blink() {
  return Cmd::Send(CursorBlinkMsg{});
}

Cmd TextInput::Update(const Msg& msg) {
  if (const auto* key = std::get_if<KeyMsg>(&msg); key && focused_) HandleKey(*key);
  return Cmd();
}

void TextInput::HandleKey(const KeyMsg& key) {
  const std::string& k = key.name;
  const std::size_t len = runes_.size();
  if (k == "backspace" || k == "ctrl+h") {
    // Without the check, pos_ - 1 would wrap around at 0, as the position is unsigned. The range
    // deletions below need no such check, because DeleteRange ignores an empty range.
    if (pos_ > 0) DeleteRange(pos_ - 1, pos_);
  } else if (k == "delete" || k == "ctrl+d") {
    if (pos_ < len) DeleteRange(pos_, pos_ + 1);
  } else if (k == "left" || k == "ctrl+b") {
    if (pos_ > 0) --pos_;
  } else if (k == "right" || k == "ctrl+f") {
    if (pos_ < len) ++pos_;
  } else if (k == "home" || k == "ctrl+a") {
    pos_ = 0;
  } else if (k == "end" || k == "ctrl+e") {
    pos_ = len;
  } else if (k == "ctrl+k") {
    DeleteRange(pos_, len);
  } else if (k == "ctrl+u") {
    DeleteRange(0, pos_);
  } else if (k == "ctrl+w" || k == "alt+backspace") {
    DeleteRange(WordStartBefore(pos_), pos_);
  } else if (k == "alt+d" || k == "alt+delete" || k == "ctrl+delete") {
    DeleteRange(pos_, WordEndAfter(pos_));
  } else if (k == "alt+left" || k == "ctrl+left" || k == "alt+b") {
    pos_ = WordStartBefore(pos_);
  } else if (k == "alt+right" || k == "ctrl+right" || k == "alt+f") {
    pos_ = WordEndAfter(pos_);
  } else if (!key.text.empty()) {
    Insert(key.text);
  }
  KeepCursorVisible();
}

void TextInput::Insert(std::string_view text) {
  std::vector<char32_t> add;
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = DecodeRune(text, i);
    i += r.len;
    if (!r.valid || !Insertable(r.cp)) continue;
    // Counts the characters held plus those already collected: with a limit of 5 and 3 held, a
    // paste of 4 adds its first 2.
    if (charLimit > 0 && runes_.size() + add.size() >= static_cast<std::size_t>(charLimit)) break;
    add.push_back(r.cp);
  }
  // Must come before the insert, which would otherwise grow the vector itself and free the old
  // buffer with the text still in it.
  Reserve(runes_.size() + add.size());
  runes_.insert(runes_.begin() + static_cast<std::ptrdiff_t>(pos_), add.begin(), add.end());
  pos_ += add.size();
  WipeRunes(add.data(), add.capacity());
}

// The text never leaves a copy in freed memory: growing moves it to a new buffer and
// wipes the old one, and deleting wipes the characters left behind the end.
void TextInput::Reserve(std::size_t runes) {
  ReserveWiping(runes_, runes, 32);
}

void TextInput::DeleteRange(std::size_t from, std::size_t to) {
  if (from >= to) return;
  const std::size_t before = runes_.size();
  runes_.erase(runes_.begin() + static_cast<std::ptrdiff_t>(from), runes_.begin() + static_cast<std::ptrdiff_t>(to));
  // After erase the old tail still lies behind the new end: deleting the b of "abcd" leaves "acd"
  // and a stale d in the fourth slot.
  WipeRunes(runes_.data() + runes_.size(), before - runes_.size());
  pos_ = from;
}

void TextInput::Wipe() {
  WipeRunes(runes_.data(), runes_.capacity());
  runes_.clear();
  pos_ = 0;
  offset_ = 0;
}

// A masked value is one word, so word moves tell nothing about the hidden text.
std::size_t TextInput::WordStartBefore(std::size_t at) const {
  if (echoMode == EchoMode::Masked) return 0;
  while (at > 0 && IsBlank(runes_[at - 1])) --at;
  while (at > 0 && !IsBlank(runes_[at - 1])) --at;
  return at;
}

// Skips blanks first, then the word: in "ab  cd" position 2 leads to 6.
std::size_t TextInput::WordEndAfter(std::size_t at) const {
  if (echoMode == EchoMode::Masked) return runes_.size();
  while (at < runes_.size() && IsBlank(runes_[at])) ++at;
  while (at < runes_.size() && !IsBlank(runes_[at])) ++at;
  return at;
}

std::string TextInput::Value() const {
  std::string out;
  for (char32_t cp : runes_) AppendRune(out, cp);
  return out;
}

std::size_t TextInput::ByteLength() const {
  std::size_t bytes = 0;
  for (char32_t cp : runes_) bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  return bytes;
}

void TextInput::SetValue(std::string_view value) {
  // Emptying first makes the limit in Insert count only the new text.
  Wipe();
  pos_ = 0;
  Insert(value);
  KeepCursorVisible();
}

void TextInput::SetCursor(int position) {
  pos_ = static_cast<std::size_t>(std::clamp(position, 0, static_cast<int>(runes_.size())));
  KeepCursorVisible();
}

char32_t TextInput::Shown(std::size_t i) const { return echoMode == EchoMode::Masked ? echoCharacter : runes_[i]; }

int TextInput::ColumnsOf(std::size_t from, std::size_t to) const {
  int columns = 0;
  for (std::size_t i = from; i < to; ++i) columns += RuneWidth(Shown(i));
  return columns;
}

// With a width of 5 and the cursor behind "abcdefgh", the offset rises to 4: four letters and the
// cursor cell fill the width.
void TextInput::KeepCursorVisible() {
  if (width <= 0) {
    offset_ = 0;
    return;
  }
  const std::size_t len = runes_.size();
  // A character of width 0 still needs one cell when the cursor is on it.
  const int cursorCell = pos_ < len ? std::max(1, RuneWidth(Shown(pos_))) : 1;
  if (pos_ < offset_) offset_ = pos_;
  while (offset_ < pos_ && ColumnsOf(offset_, pos_) + cursorCell > width) ++offset_;
  // After deleting, show as much of the text as fits again.
  const int endCell = pos_ == len ? 1 : 0;
  while (offset_ > 0 && ColumnsOf(offset_ - 1, len) + endCell <= width) --offset_;
}

std::string TextInput::PlaceholderView() const {
  if (!focused_) return placeholderStyle.Render(width > 0 ? Truncate(placeholder, width) : placeholder);
  if (placeholder.empty()) return cursorStyle.Render(" ");
  const Rune first = DecodeRune(placeholder, 0);
  const std::string rest = placeholder.substr(first.len);
  return cursorStyle.Render(placeholder.substr(0, first.len)) +
         placeholderStyle.Render(width > 0 ? Truncate(rest, width - 1) : rest);
}

std::string TextInput::View() const {
  std::string out = prompt;
  if (runes_.empty()) return out + PlaceholderView();
  const std::size_t len = runes_.size();
  // Behind the last character the cursor needs a column of its own, so a width of 5 leaves 4 for
  // text.
  const int limit = width > 0 ? width - (pos_ == len ? 1 : 0) : INT_MAX;
  std::size_t end = offset_;
  for (int columns = 0; end < len && columns + RuneWidth(Shown(end)) <= limit; ++end) {
    columns += RuneWidth(Shown(end));
  }
  for (std::size_t i = offset_; i < end; ++i) {
    if (focused_ && i == pos_) {
      out += cursorStyle.Render(Encode(Shown(i)));
    } else {
      AppendRune(out, Shown(i));
    }
  }
  if (focused_ && pos_ == len) out += cursorStyle.Render(" ");
  return out;
}

}  // namespace korvane::tui
