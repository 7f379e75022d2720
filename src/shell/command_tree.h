#pragma once
// The shell's one command tree: every word it knows, what each runs, its usage, its help
// row and what Tab offers below it. Dispatch, help, `?` and completion all read it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/commands/entry.h"

namespace korvane::shell {

using commands::Args;
using Handler = Status (*)(const Args& words);

// Where a parameter's words come from; Tab offers them in its place.
enum class LiveWords {
  kNone,
  kInterfaces,  // the host's interfaces, listed while the completion tree is built
  kVerbs,       // the first words that have a usage line
};

// One line of the full reference: the node's path, then `suffix`, then the description.
struct HelpEntry {
  std::string_view suffix{};       // e.g. "<name>" or "[N]"; empty: the path alone
  std::string_view description{};  // empty: the node has no line
};

// A node's kind follows from its fields: an alias names `aliasOf`; a node with `run` is
// a command, its children only words Tab offers; any other node routes to its children.
// Fields stand in the order entries name them.
struct CommandNode {
  std::string_view word{};  // a parameter's placeholder, such as "<if>"

  // An alias dispatches as its sibling `aliasOf`. Tab offers it only when `offered`,
  // with the target's children named in `offers` (as bare leaves with `offersLeaves`).
  std::string_view aliasOf{};
  bool offered = true;
  std::span<const std::string_view> offers{};
  bool offersLeaves = false;

  LiveWords live = LiveWords::kNone;  // set: a parameter, which takes any word
  bool usageLine = false;             // a verb: alone, it prints its usage line in cyan
  bool byDefault = false;             // taken when the parent gets no further word
  std::string_view listedAs{};        // how the parent's option list names it, if not by word

  std::size_t minWords = 0;   // fewer words after it: the usage error
  std::string_view usage{};   // the form a usage error names, for this node and those below
  // The error for a word not among the children: %s the word, %p this node's path,
  // %o the children's words; empty: the usage error.
  std::string_view unknown{};
  Handler check = nullptr;    // runs with the words after the node before they are routed
  Handler run = nullptr;      // gets the parameters on the path, then the words after it
  HelpEntry help{};
  std::span<const CommandNode> children{};

  // The child with this exact word (an alias entry too), or none.
  const CommandNode* child(std::string_view name) const;
};

// The root: its children are the first words of a line.
const CommandNode& commandTree();

// What calls a reached handler; the shell calls it, tests and the fuzzer record instead.
using Invoker = Status (*)(Handler handler, const Args& words);
Status callHandler(Handler handler, const Args& words);

// A whole line from the root. An unknown first word prints the hint and is no error.
Status dispatch(std::string_view line, Invoker invoke);
// The words after the canonical words of `path` (space-separated, e.g. "show system").
Status dispatchBelow(std::string_view path, const Args& words, Invoker invoke = callHandler);

// A verb's usage line ("show <system|…>"); empty for any other word.
std::string usageLine(std::string_view verb);

// The rows of the full reference in order; an empty command stands for an empty line.
struct HelpRow {
  std::string command;
  std::string_view description{};
};
std::vector<HelpRow> helpRows();

// The node at a canonical path, or none.
const CommandNode* findNode(std::string_view path);

}  // namespace korvane::shell
