#pragma once
// The interactive session of the management shell: banner, read loop, tokenizer,
// the verb dispatchers and help.

#include <sys/types.h>

#include <span>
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

// Routes one trimmed, non-empty line to its verb.
Status dispatch(std::string_view line);
Status dispatchShow(const Args& words);
Status dispatchSet(const Args& words);
Status dispatchExecute(const Args& words);
Status dispatchDiagnose(const Args& words);

// No words: the full reference; otherwise the usage line of the first word's verb.
Status showHelp(const Args& words);
// The usage line of one verb; nothing for any other word.
Status showContextHelp(std::string_view word);

// ---- Tables and texts behind the dispatchers (tests check them directly) ------------

using Handler = Status (*)(const Args& words);

// A first word and what it runs with the words after it.
struct Route {
  std::string_view word;
  Handler handler;
};

// A verb's targets and the error for a target not among them ("%s" is the word).
struct RouteTable {
  std::string_view verb;
  std::span<const Route> routes;
  std::string_view unknownFormat;
};

// What the first word of a line selects.
enum class Verb { kShow, kSet, kExecute, kDiagnose, kHelp, kExit };

struct VerbWord {
  std::string_view word;
  Verb verb;
};

std::span<const VerbWord> verbWords();

// The tables and the exit a line is dispatched to; tests and the fuzzer pass stand-ins.
struct Commands {
  const RouteTable& show;
  const RouteTable& set;
  const RouteTable& execute;
  const RouteTable& diagnose;
  Handler exit;  // ends the process
};

const Commands& realCommands();
Status dispatch(std::string_view line, const Commands& commands);

const RouteTable& showRoutes();
const RouteTable& setRoutes();
const RouteTable& executeRoutes();
const RouteTable& diagnoseRoutes();

// No words: the verb's usage line; a known target: its handler with the words after it;
// anything else: the table's error.
Status routeWords(const RouteTable& table, const Args& words);

// `execute system update <words>`: `update` gets the words after "update", at least one.
Status executeSystem(const Args& words, Handler update);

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
