#include "shell/router.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <span>

#include "core/text.h"
#include "shell/builtins.h"
#include "shell/commands/common.h"

namespace korvane::shell {
namespace {

using namespace korvane::commands;

// What the operator reads when a command ended by an exception instead of an error.
constexpr std::string_view kInternalError = "Interner Fehler";

// The route a typed word selects: its own word, an alias's sibling, else the parameter.
const CommandNode* routeFor(const CommandNode& node, std::string_view word) {
  if (const CommandNode* named = node.child(word)) return named->isAlias() ? node.child(named->alias.of) : named;
  const auto parameter = std::find_if(node.routes.begin(), node.routes.end(),
                                      [](const CommandNode& route) { return route.parameter(); });
  return parameter == node.routes.end() ? nullptr : &*parameter;
}

// The nodes from the first word down to the one being routed, with the parameters they took.
struct Walk {
  std::vector<const CommandNode*> path;
  Args parameters;
  Invoker invoke;
};

// The path's words, each parameter as it was typed.
std::string pathText(const Walk& walk) {
  std::string text;
  std::size_t parameter = 0;
  for (const CommandNode* node : walk.path) {
    if (!text.empty()) text += " ";
    text += node->parameter() ? walk.parameters[parameter++] : std::string(node->word);
  }
  return text;
}

// The table's text with %s (the word), %p (the path) and %o (the options) filled in.
std::string fill(std::string_view format, const Walk& walk, std::string_view word) {
  return FillPlaceholders(format, [&](char letter) -> std::optional<std::string> {
    if (letter == 's') return std::string(word);
    if (letter == 'p') return pathText(walk);
    if (letter == 'o') return optionList(*walk.path.back());
    return std::nullopt;
  });
}

// The nearest usage up the path; else the verb's usage line.
Error usageError(const Walk& walk) {
  for (auto it = walk.path.rbegin(); it != walk.path.rend(); ++it) {
    if (!(*it)->usage.empty()) return Error{"usage: " + fill((*it)->usage, walk, "")};
  }
  return Error{"usage: " + usageLine(walk.path.front()->word)};
}

// A handler's answer as the operator reads it: WrongWords() becomes the node's usage error.
Status answer(const Walk& walk, Status err) {
  if (err && err->message == kWrongWords) return usageError(walk);
  return err;
}

// What a handler gets: the parameters on the path, then the words after the node.
Args handedTo(const Walk& walk, std::span<const std::string> words) {
  Args handed = walk.parameters;
  handed.insert(handed.end(), words.begin(), words.end());
  return handed;
}

Status route(Walk& walk, std::span<const std::string> words) {
  const CommandNode& node = *walk.path.back();
  if (node.run != nullptr) return answer(walk, walk.invoke(node.run, handedTo(walk, words)));
  if (words.empty()) {
    if (walk.path.size() == 1 && isVerb(node)) return showContextHelp(node.word);
    if (node.byDefault.empty()) return usageError(walk);
    walk.path.push_back(node.child(node.byDefault));
    return route(walk, words);
  }
  if (node.check != nullptr) {
    if (Status err = answer(walk, walk.invoke(node.check, handedTo(walk, words)))) return err;
  }
  const CommandNode* next = routeFor(node, words.front());
  if (next == nullptr && node.unknown.empty()) return usageError(walk);
  if (next == nullptr) return MakeError(fill(node.unknown, walk, words.front()));
  if (next->parameter()) walk.parameters.push_back(words.front());
  walk.path.push_back(next);
  return route(walk, words.subspan(1));
}

// From a first word on; an exception ends the command that threw it with a red error.
Status routeGuarded(const CommandNode& first, std::span<const std::string> words, Invoker invoke) {
  try {
    Walk walk{{&first}, {}, invoke};
    return route(walk, words);
  } catch (const std::exception& e) {
    return MakeError(std::string(kInternalError) + ": " + e.what());
  } catch (...) {
    return MakeError(std::string(kInternalError));
  }
}

// The word of a command's Tab words a typed word stands for: its own, else a parameter.
const CommandNode* offeredFor(const CommandNode& node, std::string_view word) {
  const CommandNode* parameter = nullptr;
  for (const CommandNode& offer : node.offers) {
    if (offer.word == word) return &offer;
    if (offer.parameter() && parameter == nullptr) parameter = &offer;
  }
  return parameter;
}

const CommandNode& helpNode() { return *commandTree().child("help"); }

// After words of a command's own the table knows no more than the command's form: its
// usage line, else its words so far with what the last one takes.
Status showFormRow(const Walk& walk, const std::string& words, const CommandNode& node) {
  std::string form = words + (node.listed.suffix.empty() ? "" : " " + std::string(node.listed.suffix));
  if (&node == walk.path.back() && !node.usage.empty()) {
    const std::string usage = fill(node.usage, walk, "");
    form = usage.substr(0, usage.find('\n'));
  }
  // A typed word may hold control bytes: shown, never obeyed.
  Print(nextWordsHelp({{PrintableField(form), node.listed.description}}));
  return std::nullopt;
}

Status dispatchVerb(std::string_view verb, const Args& words) {
  return routeGuarded(*commandTree().child(verb), words, callHandler);
}

}  // namespace

std::vector<std::string> tokenize(std::string_view line) {
  // Quotes, blanks and "#" are ASCII, which never occurs inside a multi-byte sequence,
  // so a byte-wise pass over the repaired text equals a pass over its characters.
  const std::string text = SanitizeUTF8(line);
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word.push_back(c);
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if (c != '#') {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

Status callHandler(Handler handler, const Args& words) { return handler(words); }

Status dispatchWords(const Args& words, Invoker invoke) {
  if (words.empty()) return std::nullopt;
  if (asksForNextWords(words)) return showNextWords(std::span<const std::string>(words).first(words.size() - 1));
  const CommandNode* first = routeFor(commandTree(), words.front());
  if (first == nullptr) {
    Print(unknownCommand(words.front()));
    return std::nullopt;
  }
  return routeGuarded(*first, std::span<const std::string>(words).subspan(1), invoke);
}

Status dispatch(std::string_view line, Invoker invoke) { return dispatchWords(tokenize(line), invoke); }

Status dispatchShow(const Args& words) { return dispatchVerb("show", words); }
Status dispatchSet(const Args& words) { return dispatchVerb("set", words); }
Status dispatchExecute(const Args& words) { return dispatchVerb("execute", words); }
Status dispatchDiagnose(const Args& words) { return dispatchVerb("diagnose", words); }

bool asksForNextWords(const Args& words) { return words.size() > 1 && words.back() == "?"; }

Status showNextWords(std::span<const std::string> path) {
  while (!path.empty() && routeFor(commandTree(), path.front()) == &helpNode()) path = path.subspan(1);
  Walk walk{{}, {}, nullptr};
  const CommandNode* node = &commandTree();
  std::string words;  // the path so far, aliases by the word they stand for
  for (const std::string& word : path) {
    if (node->routes.empty()) {
      // Below a command its Tab words lead on; any other word is one of its own.
      const CommandNode* offered = offeredFor(*node, word);
      if (offered == nullptr) return showFormRow(walk, words, *node);
      words += " " + word;
      node = offered;
      continue;
    }
    const CommandNode* next = routeFor(*node, word);
    if (next == nullptr && walk.path.empty()) {
      Print(unknownCommand(word));
      return std::nullopt;
    }
    if (next == nullptr && node->unknown.empty()) return usageError(walk);
    if (next == nullptr) return MakeError(fill(node->unknown, walk, word));
    if (next->parameter()) walk.parameters.push_back(word);
    walk.path.push_back(next);
    words += (words.empty() ? "" : " ") + (next->parameter() ? word : std::string(next->word));
    node = next;
  }
  Print(nextWordsHelp(nextWordRows(*node)));
  return std::nullopt;
}

bool pagesOutput(const Args& words) {
  if (asksForNextWords(words)) return helpNode().paged;
  const CommandNode* node = &commandTree();
  for (const std::string& word : words) {
    node = routeFor(*node, word);
    if (node == nullptr) return false;
    if (node->paged) return true;
  }
  return false;
}

std::string unknownCommand(std::string_view word) {
  // A piped or pasted line may hold control bytes: the word is shown, never obeyed.
  return "\n  Unbekannter Befehl: " + Warning_(PrintableField(word)) + "\n" +
         Hint_("  Tippe 'help' für verfügbare Befehle oder '?' für Kontext-Hilfe.") + "\n\n";
}

}  // namespace korvane::shell
