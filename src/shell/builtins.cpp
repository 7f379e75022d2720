#include "shell/builtins.h"

#include <algorithm>
#include <cstdlib>

#include "core/text.h"
#include "shell/command_tree.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/router.h"

namespace korvane::shell {

using namespace korvane::commands;

[[noreturn]] Status exitShell(const Args&) {
  Print("\n");
  RecordSessionEnd();
  std::exit(0);
}

std::string fullHelp() {
  std::string out = Bold_("\n  Korvane Shell — Befehlsreferenz") + "\n" + Hint_("  " + Rule(54)) + "\n\n";
  for (const HelpRow& row : helpRows()) {
    if (row.command.empty()) {
      out += "\n";
      continue;
    }
    // The field counts the colour sequence too, as the console formats do.
    out += "  " + PadRight(Label_(row.command), 40) + " " + Hint_(row.description) + "\n";
  }
  out += "\n" + Hint_("  Tab: Auto-Vervollständigung  ↑↓: Verlauf  Ctrl+R: Suche") + "\n\n";
  return out;
}

std::string contextHelp(std::string_view word) {
  const std::string line = usageLine(word);
  return line.empty() ? "" : "\n  " + Label_(line) + "\n\n";
}

std::string nextWordsHelp(const std::vector<HelpRow>& rows) {
  std::size_t width = 0;
  for (const HelpRow& row : rows) width = std::max(width, CodePointCount(row.command));
  std::string out = "\n";
  for (const HelpRow& row : rows) {
    if (row.description.empty()) {
      out += "  " + Label_(row.command) + "\n";
      continue;
    }
    // The colour's escape characters are padded over too, so the descriptions line up.
    out += "  " + PadRight(Label_(row.command), width + Label_("").size()) + "  " + Hint_(row.description) + "\n";
  }
  return out + "\n";
}

Status showHelp(const Args& words) {
  if (words.empty()) {
    Print(fullHelp());
    return std::nullopt;
  }
  if (words.size() == 1) return showContextHelp(words.front());
  return showNextWords(words);
}

Status showContextHelp(std::string_view word) {
  const std::string text = contextHelp(word);
  if (!text.empty()) Print(text);
  return std::nullopt;
}

}  // namespace korvane::shell
