/*
 * Turns the shell's events into journal entries and remembers how the running command was
 * answered. BeginCommandAudit sets the one process-wide record, NoteAnswer and NoteCancelled mark
 * it while the command runs, and RecordCommand and the capture recorders read it for their
 * entries. The begin call therefore has to come first, or an entry names the previous command.
 */
#include "shell/commands/audit.h"

#include <optional>

#include "core/journal.h"
#include "core/text.h"

namespace korvane::commands {
namespace {

constexpr std::string_view kIdentifier = "korvane";

struct RunningCommand {
  std::string text;
  bool answered = false;
  bool declined = false;
};

RunningCommand& running() {
  static RunningCommand command;
  return command;
}

// One entry; `result` empty for an event that has none (a start), `command` for one
// that names the running command.
void send(std::string_view event, std::string message, std::optional<journal::Result> result, const Status& err,
          bool command) {
  journal::Entry entry{.identifier = kIdentifier, .event = event};
  if (command) entry.fields.push_back({"KORVANE_COMMAND", running().text});
  if (result) journal::SetResult(entry, *result, err);
  if (err) message += " – " + journal::OneLine(err->message);
  entry.message = journal::WithCaller(message);
  journal::Send(entry);
}

// An error outranks a declined question, so a command that was answered with no and then failed is
// recorded as failed.
journal::Result resultOf(const Status& err) {
  if (err) return journal::Result::Failed;
  return CommandDeclined() ? journal::Result::Declined : journal::Result::Ok;
}

}  // namespace

// Assigning a fresh record also clears `answered` and `declined`; otherwise one declined command
// would mark the next as declined too.
void BeginCommandAudit(const Args& typedWords) { running() = RunningCommand{CommandText(typedWords)}; }

// After a yes, a no to a second question leaves the command undeclined; a command that stops there
// has to report it through NoteCancelled, which does not look at earlier answers.
void NoteAnswer(bool yes) {
  if (running().answered) return;
  running().answered = true;
  if (!yes) running().declined = true;
}

void NoteCancelled() { running().declined = true; }

bool CommandDeclined() { return running().declined; }

const std::string& RunningCommandText() { return running().text; }

std::string CommandText(const Args& typedWords) {
  if (typedWords.size() > 2 && typedWords[0] == "set" && typedWords[1] == "password") return "set password";
  return Join(typedWords, " ");
}

void RecordSessionStart() { send("session-start", "Sitzung gestartet", std::nullopt, std::nullopt, false); }

void RecordSessionEnd() { send("session-end", "Sitzung beendet", std::nullopt, std::nullopt, false); }

void RecordIdleLogout(std::string_view message) {
  send("session-idle-logout", std::string(message), std::nullopt, std::nullopt, false);
}

void RecordCommand(const Status& err) {
  const journal::Result result = resultOf(err);
  const std::string_view what = result == journal::Result::Ok         ? "Befehl ausgeführt: "
                                : result == journal::Result::Declined ? "Befehl abgebrochen: "
                                                                      : "Befehl fehlgeschlagen: ";
  send("command", std::string(what) + running().text, result, err, true);
}

void RecordCaptureStart() {
  send("capture-start", "Paket-Capture gestartet: " + running().text, std::nullopt, std::nullopt, true);
}

void RecordCaptureEnd(const Status& err) {
  const std::string_view what = err ? "Paket-Capture fehlgeschlagen: " : "Paket-Capture beendet: ";
  send("capture-end", std::string(what) + running().text, resultOf(err), err, true);
}

// Builds its entry without send, since it carries path and size as fields of their own and neither
// a result nor the running command.
void RecordSupportBundle(std::string_view path, std::int64_t bytes) {
  journal::Entry entry{.identifier = kIdentifier, .event = "support-bundle"};
  entry.fields = {{"KORVANE_PATH", std::string(path)}, {"KORVANE_SIZE", std::to_string(bytes)}};
  entry.message = journal::WithCaller("Support-Archiv erstellt: " + std::string(path) + " (" + std::to_string(bytes) + " Bytes)");
  journal::Send(entry);
}

}  // namespace korvane::commands
