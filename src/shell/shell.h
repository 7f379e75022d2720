#pragma once
// The interactive session of the management shell: banner, read loop, tokenizer,
// the verb dispatchers and help; what they route by is the command tree.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/commands/entry.h"

namespace korvane::shell {

using commands::Args;

// Banner with the product art, tagline, versions and the help hint.
std::string Banner(const std::string& osVersion, const std::string& appVersion);

// The whole interactive session; returns when the read loop ends.
void Run();

// Words of a line: blanks separate, quotes group and are dropped, "#" is dropped.
std::vector<std::string> tokenize(std::string_view line);

// Routes one trimmed, non-empty line to its verb and runs what it reaches.
Status dispatch(std::string_view line);
// Each gets the words after its verb (or an alias of it).
Status dispatchShow(const Args& words);
Status dispatchSet(const Args& words);
Status dispatchExecute(const Args& words);
Status dispatchDiagnose(const Args& words);

// No words: the full reference; otherwise the usage line of the first word's verb.
Status showHelp(const Args& words);
// The usage line of one verb; nothing for any other word.
Status showContextHelp(std::string_view word);

// Ends the process at once with status 0 after an empty line: no goodbye, nothing restored.
[[noreturn]] Status exitShell(const Args& words);

std::string fullHelp();
std::string contextHelp(std::string_view word);
std::string unknownCommand(std::string_view word);
// A command's error as the session shows it on standard error.
std::string errorText(const Error& error);

// Root's history lives in the log directory; everyone else's under $HOME (may be unset).
std::string historyPath(bool root, const char* home);
// The mode a missing history file is created with, before the umask.
mode_t historyMode(bool root);

}  // namespace korvane::shell
