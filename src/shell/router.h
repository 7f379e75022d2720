#pragma once
// A typed line's way to its handler: the words of the line, the route through the command
// table, and the answers of the table itself (usage, unknown words, a verb alone).

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/command_tree.h"

namespace korvane::shell {

// Words of a line: blanks separate, quotes group and are dropped, "#" is dropped.
std::vector<std::string> tokenize(std::string_view line);

// What calls a reached handler; the shell calls it, tests and the fuzzer record instead.
using Invoker = Status (*)(Handler handler, const Args& words);
Status callHandler(Handler handler, const Args& words);

// Routes one line from the root and runs what it reaches. An unknown first word prints
// the hint and is no error; an exception ends the command with an error, never the session.
Status dispatch(std::string_view line, Invoker invoke = callHandler);
// The same for a line already split into words.
Status dispatchWords(const Args& words, Invoker invoke = callHandler);

// Each gets the words after its verb (or an alias of it).
Status dispatchShow(const Args& words);
Status dispatchSet(const Args& words);
Status dispatchExecute(const Args& words);
Status dispatchDiagnose(const Args& words);

// The hint for a first word the table does not know.
std::string unknownCommand(std::string_view word);

}  // namespace korvane::shell
