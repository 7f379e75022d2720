#pragma once
// The shell's own commands, which act on the session rather than the appliance: help,
// what may follow a line (`?` with Enter, `?` as a key) and exit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/command_tree.h"
#include "shell/commands/entry.h"
#include "shell/completer.h"
#include "shell/resolver.h"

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
// The hint for a first word the table does not know.
std::string unknownCommand(std::string_view word);

// The lister `?` + Enter and help use: the host's (liveWordsNow), or a test's.
LiveLister& placeholderLister();

// What `?` answers after a resolved path: the text for standard output, or the error a
// word of the path got (as running the line would give it).
struct NextWordsAnswer {
  std::string text;
  Status error;
};
// The words that may follow the path, each with its description; a parameter as the live
// words Tab would offer; a command that takes no more words, its form.
NextWordsAnswer nextWordsAnswer(const Resolution& path, const LiveLister& live);
// Prints that answer for a line that asks; the error is the line's.
Status showNextWords(const Resolution& path);

// The `?` key with `before` the text before the cursor: where a keyword is expected, what
// `?` + Enter would list there, narrowed to the words that begin with the word being
// typed. None where a value is expected (a value, an argument, inside quotes, after the
// filters' "|") or on an empty line: there `?` is an ordinary character.
std::optional<NextWordsAnswer> questionKeyAnswer(std::string_view before, const LiveLister& live);

}  // namespace korvane::shell
