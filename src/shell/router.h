#pragma once
// A typed line's way to its handler: the line's resolution through the command table,
// the checks on the way, and the answers of the table itself (usage, unknown words, a
// verb alone).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/command_tree.h"
#include "shell/resolver.h"

namespace korvane::shell {

// What calls a reached handler; the shell calls it, tests and the fuzzer record instead.
using Invoker = Status (*)(Handler handler, const Args& words);
Status callHandler(Handler handler, const Args& words);

// Runs what a resolved line reaches. An unknown first word prints the hint and is no
// error; a line that asks (`?` last) lists what may follow and runs nothing; an exception
// ends the command with an error, never the session.
Status dispatchResolved(const Resolution& resolved, Invoker invoke = callHandler);
// The same from the line, and for a line already split into words.
Status dispatch(std::string_view line, Invoker invoke = callHandler);
Status dispatchWords(const Args& words, Invoker invoke = callHandler);

// Each gets the words after its verb (or an alias of it).
Status dispatchShow(const Args& words);
Status dispatchSet(const Args& words);
Status dispatchExecute(const Args& words);
Status dispatchDiagnose(const Args& words);

// Whether a line asks what may follow its words: `?` as its last word, after others.
bool asksForNextWords(const Args& words);

// Whether a line's output goes through the pager: a node on its route says so, and so
// does the help of `?`.
bool pagesOutput(const Resolution& resolved);
bool pagesOutput(const Args& words);

}  // namespace korvane::shell
