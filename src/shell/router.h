#pragma once
// A typed line's way to its handler: the words of the line, the route through the command
// table, and the answers of the table itself (usage, unknown words, a verb alone).

#include <span>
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

// Whether a line asks what may follow its words: `?` as its last word, after others.
bool asksForNextWords(const Args& words);
// Lists what may follow a path of typed words (aliases and parameters as typed), and runs
// nothing; `help` or `?` in front of the path are dropped. A word the table does not take
// gets the answer routing gives it.
Status showNextWords(std::span<const std::string> path);

// Whether a line's output goes through the pager: a node on its route says so, and so
// does the help of `?`.
bool pagesOutput(const Args& words);

// The hint for a first word the table does not know.
std::string unknownCommand(std::string_view word);

}  // namespace korvane::shell
