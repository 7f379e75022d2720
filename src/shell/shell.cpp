#include "shell/shell.h"

#include <unistd.h>

#include <cstdlib>

#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/commands/network_confirm.h"
#include "shell/completer.h"
#include "shell/history.h"
#include "shell/line_editor.h"
#include "shell/pager.h"
#include "shell/recorded_dispatch.h"
#include "shell/router.h"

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

  Result<std::unique_ptr<LineEditor>> editor = LineEditor::Create(std::move(settings));
  if (!editor.ok()) {
    PrintError("Readline Fehler: " + editor.error->message + "\n");
    std::exit(1);
  }

  if (const std::string& refusal = editor.value->history().refusal(); !refusal.empty()) {
    Print(ColouredLine(Hint_, "Verlauf wird nicht gespeichert: " + Printable(refusal)) + "\n");
  }

  const bool paging =
      PagingWanted(editor.value->onTerminal(), ::isatty(STDOUT_FILENO) == 1, std::getenv("TERM"));
  RecordSessionStart();
  while (true) {
    const ReadResult read = editor.value->Read();
    if (read.end != ReadEnd::kLine) break;
    const std::string line = TrimSpace(read.line);
    if (line.empty()) continue;
    const Args words = tokenize(line);
    Status err;
    {
      // Ctrl+C during a command ends the command's children, never the session.
      ScopedIgnoreInterrupts interruptsGoToChildren;
      PagedOutput pager(paging && pagesOutput(words));
      err = dispatchRecorded(line);
      pager.finish();
      // Left early, the rest of the view went nowhere; how its children took that is no news.
      if (pager.leftEarly()) err.reset();
    }
    if (err) PrintError(errorText(*err));
    // After `?` the line comes back without it, to be finished.
    if (asksForNextWords(words)) editor.value->StartNextWith(std::string(line).erase(line.rfind('?'), 1));
  }

  Print(Hint_("\n  Auf Wiedersehen.\n") + "\n");
  editor.value->Close();
  RecordSessionEnd();
}

}  // namespace korvane::shell
