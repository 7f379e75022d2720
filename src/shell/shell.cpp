#include "shell/shell.h"

#include <unistd.h>

#include <cstdlib>

#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/builtins.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/commands/network_confirm.h"
#include "shell/completer.h"
#include "shell/filtered_output.h"
#include "shell/history.h"
#include "shell/line_editor.h"
#include "shell/pager.h"
#include "shell/recorded_dispatch.h"
#include "shell/router.h"

namespace korvane::shell {
namespace {

using namespace korvane::commands;

constexpr std::string_view kIdleLogoutText = "Sitzung nach 15 Minuten ohne Eingabe beendet.";
static_assert(kIdleLogout == std::chrono::minutes(15), "the idle logout's text names its time");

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

std::string errorText(const Error& error) {
  // The message may carry a child's output of several lines: filtered before our colour
  // goes round it, each line standing under the first as our own continuation lines do.
  std::string message;
  for (std::size_t i = 0; i < error.message.size(); ++i) {
    message += error.message[i];
    const std::string_view next = std::string_view(error.message).substr(i + 1);
    if (error.message[i] == '\n' && !next.empty() && !next.starts_with('\n') && !next.starts_with("  ")) message += "  ";
  }
  return "\n  " + Error_(Printable(message)) + "\n\n";
}

namespace {

// What the `?` key shows where a keyword is expected; none: it is an ordinary character.
std::optional<std::string> questionKeyText(std::string_view before) {
  std::optional<NextWordsAnswer> answer = questionKeyAnswer(before, liveWordsNow);
  if (!answer) return std::nullopt;
  return answer->text + (answer->error ? errorText(*answer->error) : "");
}

}  // namespace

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
  if (root) PrintRevertFailure();
  EditorSettings settings;
  settings.prompt = std::string(kPrompt);
  settings.historyPath = historyPath(root, std::getenv("HOME"));
  settings.historyMode = historyMode(root);
  settings.historyLimit = kHistoryLimit;
  // Interfaces come and go with containers: Tab lists them each time, the start never.
  settings.completion = buildLiveCompleter();
  settings.interruptPrompt = "^C";
  settings.eofPrompt = "exit";
  settings.questionKey = questionKeyText;

  Result<std::unique_ptr<LineEditor>> editor = LineEditor::Create(std::move(settings));
  if (!editor.ok()) {
    PrintError("Readline Fehler: " + editor.error->message + "\n");
    std::exit(1);
  }

  // Only the operator at a terminal is told; a script's output stays its own.
  const bool atTerminal = editor.value->onTerminal() && ::isatty(STDOUT_FILENO) == 1;
  if (const std::string& refusal = editor.value->history().refusal(); atTerminal && !refusal.empty()) {
    Print(ColouredLine(Hint_, "Verlauf wird nicht gespeichert: " + Printable(refusal)) + "\n");
  }

  const bool paging =
      PagingWanted(editor.value->onTerminal(), ::isatty(STDOUT_FILENO) == 1, std::getenv("TERM"));
  SetOutputOnTerminal(::isatty(STDOUT_FILENO) == 1);
  RecordSessionStart();
  ReadEnd ended = ReadEnd::kLine;
  while (true) {
    const ReadResult read = editor.value->Read();
    ended = read.end;
    if (ended != ReadEnd::kLine) break;
    const std::string line = TrimSpace(read.line);
    if (line.empty()) continue;
    const Resolution resolved = resolveLine(line);
    const Status err = runLine(resolved, paging);
    if (err) PrintError(errorText(*err));
    // After `?` the line comes back without it, to be finished.
    if (resolved.asking && !resolved.filterStart) {
      editor.value->StartNextWith(std::string(line).erase(line.rfind('?'), 1));
    }
  }

  if (ended == ReadEnd::kIdle) {
    Print(ColouredLine(Hint_, kIdleLogoutText));
    RecordIdleLogout(kIdleLogoutText);
  }
  Print(Hint_("\n  Auf Wiedersehen.\n") + "\n");
  editor.value->Close();
  RecordSessionEnd();
}

}  // namespace korvane::shell
