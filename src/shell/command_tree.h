#pragma once
// The shell's one command table: every word it knows, what each runs, its usage, its help
// row and what Tab offers after it. The resolver walks it for dispatch, help, `?` and Tab.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/commands/entry.h"

namespace korvane::shell {

using commands::Args;
using Handler = Status (*)(const Args& words);

// Where lists of commands name a node.
struct Listing {
  std::string_view suffix{};       // the reference row: after the node's path, e.g. "<name>" or "[N]"
  std::string_view description{};  // the reference row's text; empty: the node has no row
  std::string_view option{};       // how the parent's "Optionen:" names it; empty: by its word
  bool reference = true;           // false: the description shows after `?` only, without a row
  bool late = false;               // its row goes to the last group, so the rows before it keep their places
};

// Another word for a sibling.
struct Alias {
  std::string_view of{};  // the sibling it routes as; empty: the node is no alias
  bool offered = true;    // false: it can be typed, but Tab never shows it
};

// One word of the table; a new command is one entry. Each node is one of
//   a command: `run` gets the words after it; Tab shows its `offers` after it;
//   a router:  the next word selects one of its `routes`; at the root, a verb;
//   an alias:  it routes as the sibling `alias.of`; Tab shows its `offers` after it.
// A fixed word may be typed as any prefix that stands for it alone at its place; a value
// or a parameter never.
// A word in angle brackets is a parameter ("<if>"): as a route it takes any typed word,
// which the handlers below get first; Tab shows the live words it names instead
// ("<if>": the host's interfaces, "<verb>": the verbs, "<archive>": the backup store's
// archives, listed afresh at each Tab).
struct CommandNode {
  std::string_view word{};                // as typed, or a parameter's placeholder
  Alias alias{};
  Handler run = nullptr;                  // gets the parameters on the path, then the words after the node
  Handler check = nullptr;                // before a next word is routed on: gets the words `run` would
  std::span<const CommandNode> routes{};  // what the next word selects
  std::string_view byDefault{};           // the route taken when no word follows; none: the usage error
  std::span<const CommandNode> offers{};  // words Tab shows after a command or alias; handed on like any word
  // The usage error's form, for this node and those below it (a handler answers WrongWords()
  // to have it shown); %p the path as typed. None: the nearest above, else the verb's usage line.
  std::string_view usage{};
  // The error for a word no route takes: %s the word, %p the path, %o the options; none: the usage error.
  std::string_view unknown{};
  Listing listed{};                       // its help row and its name in an option list
  bool paged = false;                     // its output and that of the nodes below it goes through the pager
  bool value = false;                     // a Tab word that names a value (a zone, a container): typed whole, never as a prefix

  // The route with this exact word (an alias too), or none.
  const CommandNode* child(std::string_view name) const;
  bool parameter() const { return word.starts_with('<'); }
  bool isAlias() const { return !alias.of.empty(); }
};

// The root: its routes are the first words of a line.
const CommandNode& commandTree();

// Whether a first word is a verb: it routes, and alone it shows its usage line.
bool isVerb(const CommandNode& first);
// A verb's usage line ("show <system|…>"); empty for any other word.
std::string usageLine(std::string_view verb);
// The fixed words a node routes to, as its "Optionen:" list names them.
std::string optionList(const CommandNode& node);

// The rows of the full reference in order; an empty command stands for an empty line.
struct HelpRow {
  std::string command;
  std::string_view description{};
  bool late = false;  // a word added later: it lines up with the others, never they with it
};
std::vector<HelpRow> helpRows();

// A node's words with its suffix: "set network <if> dns <ip> [ip2]".
std::string withSuffix(std::string words, const Listing& listed);

// The node at a path of canonical words (space-separated, e.g. "set network"), or none.
const CommandNode* findNode(std::string_view path);

}  // namespace korvane::shell
