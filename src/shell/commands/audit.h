#pragma once
// The shell's journal entries: the session's start and end, every `set` and `execute`
// command when it ends, and a packet capture's start and end. Never a typed secret.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/commands/entry.h"

namespace korvane::commands {

// The command now running, by its words as typed; clears the answers of the last one.
void BeginCommandAudit(const Args& typedWords);
// Confirm reports each answer: a "no" to the command's first question declines it.
void NoteAnswer(bool yes);
// "  Abgebrochen." was printed: the command stopped without changing anything.
void NoteCancelled();
bool CommandDeclined();
// The running command's words as the journal shows them.
const std::string& RunningCommandText();

// The words as the journal shows them, joined by single blanks. `set password` stays
// those two words, whatever was typed after them.
std::string CommandText(const Args& typedWords);

void RecordSessionStart();
void RecordSessionEnd();
// The session ended itself at an idle prompt; `message` says so as the operator read it.
void RecordIdleLogout(std::string_view message);
// One entry for the running command: ok, declined, or failed with `err`.
void RecordCommand(const Status& err);
void RecordCaptureStart();
void RecordCaptureEnd(const Status& err);
// A support bundle written: where, and how large.
void RecordSupportBundle(std::string_view path, std::int64_t bytes);

}  // namespace korvane::commands
