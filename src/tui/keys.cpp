#include "tui/keys.h"

#include <optional>

#include "tui/ansi.h"

namespace korvane::tui {
namespace {

constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::size_t kMaxSequence = 64;       // longer "sequences" are noise
constexpr std::size_t kMaxPaste = 64 * 1024;   // no field needs more

// The outcome of looking at the bytes that start at one position.
struct Step {
  std::size_t consumed = 0;  // 0: more bytes are needed to decide
  std::optional<KeyMsg> key;
  bool pasteStart = false;
  bool overlong = false;  // an endless sequence: skip the rest of it in later reads
};

KeyMsg Named(std::string name) { return KeyMsg{std::move(name), {}}; }

std::string ModifierPrefix(int modifier) {
  // xterm encodes 1 + (shift | alt << 1 | ctrl << 2).
  if (modifier < 2) return {};
  const int bits = modifier - 1;
  std::string prefix;
  if (bits & 4) prefix += "ctrl+";
  if (bits & 2) prefix += "alt+";
  if (bits & 1) prefix += "shift+";
  return prefix;
}

std::optional<std::string> ControlName(unsigned char b) {
  switch (b) {
    case '\t': return "tab";
    case 0x7f: return "backspace";
    case 0x00: return "ctrl+@";
    case 0x1c: return "ctrl+\\";
    case 0x1d: return "ctrl+]";
    case 0x1e: return "ctrl+^";
    case 0x1f: return "ctrl+_";
    default: break;
  }
  if (b >= 0x01 && b <= 0x1a) return std::string("ctrl+") + static_cast<char>('a' + b - 1);
  return std::nullopt;
}

std::optional<std::string> TildeKey(int code) {
  switch (code) {
    case 1: case 7: return "home";
    case 2: return "insert";
    case 3: return "delete";
    case 4: case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdown";
    case 11: case 12: case 13: case 14: case 15: return "f" + std::to_string(code - 10);
    case 17: case 18: case 19: case 20: case 21: return "f" + std::to_string(code - 11);
    case 23: case 24: return "f" + std::to_string(code - 12);
    default: return std::nullopt;
  }
}

std::optional<std::string> LetterKey(char final) {
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return std::nullopt;
  }
}

// Numbers of a CSI parameter string; a missing number is 0.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out{0};
  for (char c : params) {
    if (c == ';' || c == ':') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9' && out.back() < 100000) {
      out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

// A complete CSI sequence: parameter (and intermediate) bytes and the final byte. Keys
// have plain numeric parameters only; private ones and intermediates are replies.
Step CsiKey(std::string_view params, char final, std::size_t length) {
  Step step{length, std::nullopt, false};
  for (char c : params) {
    if (c < '0' || c > ';') return step;
  }
  const std::vector<int> n = Numbers(params);
  const int modifier = n.size() > 1 ? n[1] : 0;
  if (final == 'Z') {
    step.key = Named("shift+tab");
  } else if (final == '~') {
    if (n[0] == 200) {
      step.pasteStart = true;
    } else if (auto name = TildeKey(n[0])) {
      step.key = Named(ModifierPrefix(modifier) + *name);
    }
  } else if (auto name = LetterKey(final)) {
    step.key = Named(ModifierPrefix(modifier) + *name);
  }
  return step;
}

Step Ss3Key(char c) {
  Step step{3, std::nullopt, false};
  if (c == 'M') {
    step.key = Named("enter");
  } else if (auto name = LetterKey(c)) {
    step.key = Named(*name);
  }
  return step;
}

// One key that does not start with Esc: a control byte or a UTF-8 character.
Step PlainKey(std::string_view s, bool final) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == '\r' || b == '\n') return Step{1, Named("enter"), false};
  if (auto name = ControlName(b)) return Step{1, Named(*name), false};
  const Rune r = DecodeRune(s, 0);
  if (r.truncated && !final) return Step{};
  if (!r.valid || (r.cp >= 0x80 && r.cp < 0xA0)) return Step{1, std::nullopt, false};  // never typed
  std::string ch(s.substr(0, r.len));
  return Step{r.len, KeyMsg{ch, ch}, false};
}

// A sequence that starts with Esc at s[0].
Step EscapeKey(std::string_view s, bool final) {
  const Step lone{1, Named("esc"), false};
  if (s.size() < 2) return final ? lone : Step{};
  const char kind = s[1];
  if (kind == '[') {
    if (s.size() >= 3 && s[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
      if (s.size() < 4) return final ? lone : Step{};
      Step step{4, std::nullopt, false};
      if (s[3] >= 'A' && s[3] <= 'E') step.key = Named("f" + std::to_string(s[3] - 'A' + 1));
      return step;
    }
    // Parameter and intermediate bytes, then the final byte.
    std::size_t i = 2;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x3F) ++i;
    if (i == s.size()) {
      if (i >= kMaxSequence) return Step{i, std::nullopt, false, true};
      return final ? lone : Step{};
    }
    if (s[i] < 0x40 || s[i] > 0x7E) return Step{i, std::nullopt, false};  // broken off: drop it
    if (i >= kMaxSequence) return Step{i + 1, std::nullopt, false};         // noise, final byte and all
    return CsiKey(s.substr(2, i - 2), s[i], i + 1);
  }
  if (kind == 'O') {
    if (s.size() < 3) return final ? lone : Step{};
    return Ss3Key(s[2]);
  }
  if (kind == '\x1b') return lone;
  // Esc before a key is how terminals send Alt with that key.
  const Step inner = PlainKey(s.substr(1), final);
  if (inner.consumed == 0) return final ? lone : Step{};
  if (!inner.key) return lone;
  return Step{inner.consumed + 1, Named("alt+" + inner.key->name), false};
}

}  // namespace

KeyMsg Key(std::string_view name) {
  std::string text;
  const Rune r = name.empty() ? Rune{} : DecodeRune(name, 0);
  if (r.valid && r.len == name.size() && RuneWidth(r.cp) > 0) text = std::string(name);
  return KeyMsg{std::string(name), text};
}

std::vector<KeyMsg> KeyDecoder::Feed(std::string_view bytes) {
  buffer_ += bytes;
  std::vector<KeyMsg> out;
  Decode(false, out);
  return out;
}

std::vector<KeyMsg> KeyDecoder::Flush() {
  std::vector<KeyMsg> out;
  Decode(true, out);
  return out;
}

void KeyDecoder::DecodePaste(bool final, std::vector<KeyMsg>& out) {
  auto keep = [&](std::string_view bytes) {
    paste_.append(bytes.substr(0, kMaxPaste - std::min(kMaxPaste, paste_.size())));
  };
  const std::size_t end = buffer_.find(kPasteEnd);
  if (end != std::string::npos || final) {
    keep(std::string_view(buffer_).substr(0, end));
    buffer_.erase(0, end == std::string::npos ? buffer_.size() : end + kPasteEnd.size());
    if (!paste_.empty()) out.push_back(KeyMsg{"paste", std::move(paste_)});
    paste_.clear();
    inPaste_ = false;
    return;
  }
  // Hold back a tail that may be the start of the end marker.
  std::size_t hold = std::min(buffer_.size(), kPasteEnd.size() - 1);
  while (hold > 0 && !kPasteEnd.starts_with(std::string_view(buffer_).substr(buffer_.size() - hold))) --hold;
  keep(std::string_view(buffer_).substr(0, buffer_.size() - hold));
  buffer_.erase(0, buffer_.size() - hold);
}

void KeyDecoder::Decode(bool final, std::vector<KeyMsg>& out) {
  std::size_t pos = 0;
  while (true) {
    if (inPaste_) {
      buffer_.erase(0, pos);
      pos = 0;
      DecodePaste(final, out);
      if (inPaste_) return;
      continue;
    }
    if (skippingCsi_) {
      // The tail of an endless sequence, up to and with its final byte.
      while (pos < buffer_.size() && buffer_[pos] >= 0x20 && buffer_[pos] <= 0x3F) ++pos;
      if (pos >= buffer_.size() && !final) break;
      if (pos < buffer_.size() && buffer_[pos] >= 0x40 && buffer_[pos] <= 0x7E) ++pos;
      skippingCsi_ = false;
    }
    if (pos >= buffer_.size()) break;
    const std::string_view rest = std::string_view(buffer_).substr(pos);
    if (rest[0] == '\n' && afterCR_) {
      afterCR_ = false;
      ++pos;
      continue;
    }
    const Step step = rest[0] == kEsc ? EscapeKey(rest, final) : PlainKey(rest, final);
    if (step.consumed == 0) break;
    afterCR_ = rest[0] == '\r';
    pos += step.consumed;
    if (step.key) out.push_back(*step.key);
    if (step.pasteStart) inPaste_ = true;
    if (step.overlong) skippingCsi_ = true;
  }
  buffer_.erase(0, pos);
}

}  // namespace korvane::tui
