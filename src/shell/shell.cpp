#include "shell/shell.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/command_tree.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/completer.h"
#include "shell/history.h"
#include "shell/line_editor.h"
#include "shell/recorded_dispatch.h"

namespace korvane::shell {
namespace {

using namespace korvane::commands;

constexpr std::string_view kPrompt = "\001\033[1;32m\002Korvane\001\033[0m\002# ";

// Five lines; the last one carries no line feed because the tagline follows it.
constexpr std::string_view kArt =
    " _  __\n"
    "| |/ /___  _ ____   ____ _ _ __   ___\n"
    "| ' // _ \\| '__\\ \\ / / _` | '_ \\ / _ \\\n"
    "| . \\ (_) | |   \\ V / (_| | | | |  __/\n"
    "|_|\\_\\___/|_|    \\_/ \\__,_|_| |_|\\___|";

}  // namespace

std::string Banner(const std::string& osVersion, const std::string& appVersion) {
  std::string out = "\n\033[34m\033[1m" + std::string(kArt) + "\033[0m" +
                    Hint_("   Reverse Proxy · WAF · Load Balancer") + "\n\n";
  if (!osVersion.empty()) {
    out += "  Korvane OS v" + PrintableField(osVersion);
    if (!appVersion.empty()) out += "  │  App v" + PrintableField(appVersion);
    out += "\n";
  }
  out += Hint_("  Tippe 'help' für verfügbare Befehle. 'exit' zum Beenden.\n") + "\n";
  return out;
}

// ---- Tokenizer --------------------------------------------------------------------

std::vector<std::string> tokenize(std::string_view line) {
  // Quotes, blanks and "#" are ASCII, which never occurs inside a multi-byte sequence,
  // so a byte-wise pass over the repaired text equals a pass over its characters.
  const std::string text = SanitizeUTF8(line);
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word.push_back(c);
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if (c != '#') {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// ---- Dispatch ---------------------------------------------------------------------

Status dispatch(std::string_view line) { return dispatch(line, callHandler); }

Status dispatchShow(const Args& words) { return dispatchBelow("show", words); }
Status dispatchSet(const Args& words) { return dispatchBelow("set", words); }
Status dispatchExecute(const Args& words) { return dispatchBelow("execute", words); }
Status dispatchDiagnose(const Args& words) { return dispatchBelow("diagnose", words); }

[[noreturn]] Status exitShell(const Args&) {
  Print("\n");
  RecordSessionEnd();
  std::exit(0);
}

// ---- Help -------------------------------------------------------------------------

std::string fullHelp() {
  std::string out = Bold_("\n  Korvane Shell — Befehlsreferenz") + "\n" + Hint_("  " + Repeat("─", 54)) + "\n\n";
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

Status showHelp(const Args& words) {
  if (words.empty()) {
    Print(fullHelp());
    return std::nullopt;
  }
  return showContextHelp(words.front());
}

Status showContextHelp(std::string_view word) {
  const std::string text = contextHelp(word);
  if (!text.empty()) Print(text);
  return std::nullopt;
}

std::string unknownCommand(std::string_view word) {
  // A piped or pasted line may hold control bytes: the word is shown, never obeyed.
  return "\n  Unbekannter Befehl: " + Warning_(PrintableField(word)) + "\n" +
         Hint_("  Tippe 'help' für verfügbare Befehle oder '?' für Kontext-Hilfe.") + "\n\n";
}

std::string errorText(const Error& error) {
  // The message may carry a child's output: filtered before our colour goes round it.
  return "\n  " + Error_(Printable(error.message)) + "\n\n";
}

// ---- Session ----------------------------------------------------------------------

std::string historyPath(bool root, const char* home) {
  if (root) return std::string(paths::kRootHistory);
  return std::string(home == nullptr ? "" : home) + std::string(paths::kUserHistoryName);
}

mode_t historyMode(bool root) { return root ? paths::kRootHistoryMode : paths::kUserHistoryMode; }

void Run() {
  SetOutputGlyphs(GlyphProfileFor(STDOUT_FILENO), GlyphProfileFor(STDERR_FILENO));
  Print(Banner(ReadFileFirstLine(paths::kOsVersion), ReadFileFirstLine(paths::kAppVersion)));

  const bool root = IsRoot();
  if (root) (void)MakeDirs(paths::kLogDir);
  EditorSettings settings;
  settings.prompt = std::string(kPrompt);
  settings.historyPath = historyPath(root, std::getenv("HOME"));
  settings.historyMode = historyMode(root);
  settings.historyLimit = kHistoryLimit;
  settings.completion = buildCompleter();
  settings.interruptPrompt = "^C";
  settings.eofPrompt = "exit";

  Result<std::unique_ptr<LineEditor>> editor = LineEditor::Create(std::move(settings));
  if (!editor.ok()) {
    PrintError("Readline Fehler: " + editor.error->message + "\n");
    std::exit(1);
  }

  RecordSessionStart();
  while (true) {
    const ReadResult read = editor.value->Read();
    if (read.end != ReadEnd::kLine) break;
    const std::string line = TrimSpace(read.line);
    if (line.empty()) continue;
    Status err;
    {
      // Ctrl+C during a command ends the command's children, never the session.
      ScopedIgnoreInterrupts interruptsGoToChildren;
      err = dispatchRecorded(line);
    }
    if (err) PrintError(errorText(*err));
  }

  Print(Hint_("\n  Auf Wiedersehen.\n") + "\n");
  editor.value->Close();
  RecordSessionEnd();
}

}  // namespace korvane::shell
