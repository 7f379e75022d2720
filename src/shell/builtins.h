#pragma once
// The shell's own commands, which act on the session rather than the appliance: help and exit.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/command_tree.h"
#include "shell/commands/entry.h"

namespace korvane::shell {

using commands::Args;

// No words: the full reference; one word: the usage line of its verb; more: what may
// follow them, as `?` lists it.
Status showHelp(const Args& words);
// The usage line of one verb; nothing for any other word.
Status showContextHelp(std::string_view word);

// Ends the process at once with status 0 after an empty line: no goodbye, nothing restored.
[[noreturn]] Status exitShell(const Args& words);

std::string fullHelp();
std::string contextHelp(std::string_view word);
// The rows of what may follow, each word cyan with its dim description, between empty lines.
std::string nextWordsHelp(const std::vector<HelpRow>& rows);

}  // namespace korvane::shell
