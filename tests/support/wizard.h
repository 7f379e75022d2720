#pragma once
// What the wizard's unit tests share: keys by name, commands by kind, screens without
// colour.

#include <string>
#include <string_view>
#include <vector>

#include "tui/command.h"
#include "tui/keys.h"
#include "tui/spinner.h"
#include "tui/textinput.h"

namespace korvane::setup::testing {

// "none", "quit", "blink", "tick", "work", "message", or "batch(...)".
inline std::string Describe(const tui::Cmd& cmd) {
  switch (cmd.kind()) {
    case tui::Cmd::Kind::None: return "none";
    case tui::Cmd::Kind::Quit: return "quit";
    case tui::Cmd::Kind::Work: return "work";
    case tui::Cmd::Kind::Message:
    case tui::Cmd::Kind::Timer: {
      const tui::Msg msg = cmd.Produce();
      if (std::get_if<tui::CursorBlinkMsg>(&msg)) return "blink";
      if (std::get_if<tui::SpinnerTickMsg>(&msg)) return "tick";
      return "message";
    }
    case tui::Cmd::Kind::Batch: {
      std::string out = "batch(";
      for (const auto& c : cmd.commands()) out += Describe(c) + (&c == &cmd.commands().back() ? "" : ",");
      return out + ")";
    }
  }
  return "?";
}

// Keys by name; "type:TEXT" types every character of TEXT, "paste:TEXT" pastes it.
inline std::vector<tui::KeyMsg> Keys(const std::vector<std::string>& names) {
  std::vector<tui::KeyMsg> out;
  for (const auto& n : names) {
    if (n.rfind("type:", 0) == 0) {
      const std::string text = n.substr(5);
      for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
        out.push_back(tui::Key(text.substr(i, len)));
        i += len;
      }
    } else if (n.rfind("paste:", 0) == 0) {
      out.push_back(tui::KeyMsg{"paste", n.substr(6)});
    } else {
      out.push_back(tui::Key(n));
    }
  }
  return out;
}

// Without SGR sequences, for layout comparisons.
inline std::string Plain(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b') {
      while (i < s.size() && s[i] != 'm') ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

}  // namespace korvane::setup::testing
