#pragma once
// One walk of the command table per line: the words as the table names them (a unique
// prefix in full), the nodes they reach, and where the output filters begin. Dispatch,
// help, `?` (with Enter or as a key) and Tab all read it; none walks the table itself.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/command_tree.h"

namespace korvane::shell {

// One word of a line, and whether any of it stood in quotes.
struct Token {
  std::string text;
  bool quoted = false;
};

// A line's words, and how the line ends: inside quotes, or inside a word.
struct TokenizedLine {
  std::vector<Token> tokens;
  std::size_t complete = 0;    // the tokens a blank follows; a last one without is still being typed
  bool openQuote = false;      // a quote that was never closed runs to the end
  bool partialQuoted = false;  // the word being typed has quotes in it
};

// Words of a line: blanks separate, quotes group and are dropped, "#" is dropped.
TokenizedLine tokenizeLine(std::string_view line);
std::vector<std::string> tokenize(std::string_view line);

// The word that ends the command: the output filters follow it.
inline constexpr std::string_view kFilterWord = "|";

// The nodes a line's words routed through, from the first word (an alias as the node it
// stands for), and the words its parameters took.
struct RoutePath {
  std::vector<const CommandNode*> nodes;
  Args parameters;
};

struct Resolution {
  enum class Stop {
    kNone,
    kUnknownFirst,  // the first word is no word of the table, nor a prefix of one
    kUnknownWord,   // a router takes no route for the word
    kAmbiguous,     // the word is the prefix of several words at its place
  };

  Args words;               // the line's words: keywords in full; values, aliases and filters as typed
  std::size_t from = 0;     // the first word of the path: after the words of `help` and `?` when asking
  std::size_t end = 0;      // where the command's words end: the filter start, a trailing `?`, or the last
  std::optional<std::size_t> filterStart;  // the first standalone "|", if any
  bool asking = false;      // the line asks what may follow: `?` as the command's last word, after others
  RoutePath route;
  std::vector<std::size_t> after;        // for each node of the route, the first word after it
  const CommandNode* offered = nullptr;  // the last of the command's Tab words the words matched
  std::size_t arguments = 0;             // the first word past the route and those Tab words
  Stop stop = Stop::kNone;
  std::size_t stopAt = 0;                // the word it stopped at
  std::vector<std::string> candidates;   // what an ambiguous word could stand for, in order

  // The last node reached: the route's end, else the root.
  const CommandNode& node() const { return route.nodes.empty() ? commandTree() : *route.nodes.back(); }
  // What may follow: the last Tab word matched, else the node reached.
  const CommandNode& next() const { return offered != nullptr ? *offered : node(); }
  // The command's words, up to the filters or the trailing `?`.
  std::span<const std::string> command() const { return std::span<const std::string>(words).first(end); }
};

// The whole line, from the root.
Resolution resolveLine(std::string_view line);
// Tokens from the root; as a subject, the way `resolveSubject` takes words.
Resolution resolveTokens(std::span<const Token> tokens, bool subject);
// The same for words already split (none of them quoted).
Resolution resolveWords(std::span<const std::string> words);
// The path after `help`: the words of `help` in front are passed over, none asks.
Resolution resolveSubject(std::span<const std::string> words);

// The table's text with %s (the word), %p (the path) and %o (the options) filled in.
std::string fillFormat(std::string_view format, const RoutePath& path, std::string_view word);
// The nearest usage up the path, else the verb's usage line.
Error usageError(const RoutePath& path);
// Why the walk stopped at a word: the router's unknown-word error, or the candidates.
Error stopError(const Resolution& resolved);
// The path's words as they read: parameters as typed.
std::string pathText(const RoutePath& path);

}  // namespace korvane::shell
