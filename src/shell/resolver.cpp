#include "shell/resolver.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace korvane::shell {
namespace {

// What a typed word stands for at its place.
struct Match {
  const CommandNode* node = nullptr;    // none: nothing there takes it
  std::string word;                     // the word in full
  std::vector<std::string> candidates;  // more than one: the word is ambiguous
};

// The node a route stands for: an alias routes as its sibling.
const CommandNode* targetOf(const CommandNode* router, const CommandNode& word) {
  return router != nullptr && word.isAlias() ? router->child(word.alias.of) : &word;
}

// The keywords that `typed` begins; several words for one node (an alias) count once.
// Parameters and values are typed whole, never as a prefix.
Match byPrefix(std::span<const CommandNode> words, std::string_view typed, const CommandNode* router) {
  std::vector<const CommandNode*> targets;
  std::string aliasWord;  // the word in full when only an alias begins with the typed text
  for (const CommandNode& word : words) {
    if (word.parameter() || word.value || !word.word.starts_with(typed)) continue;
    const CommandNode* target = targetOf(router, word);
    if (target == nullptr) continue;
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    if (word.isAlias() && aliasWord.empty()) aliasWord = word.word;
  }
  Match match;
  if (targets.size() == 1) {
    match.node = targets.front();
    match.word = match.node->word.starts_with(typed) ? std::string(match.node->word) : aliasWord;
  } else if (targets.size() > 1) {
    for (const CommandNode* target : targets) match.candidates.emplace_back(target->word);
    std::sort(match.candidates.begin(), match.candidates.end());
  }
  return match;
}

const CommandNode* parameterIn(std::span<const CommandNode> words) {
  const auto it = std::find_if(words.begin(), words.end(), [](const CommandNode& w) { return w.parameter(); });
  return it == words.end() ? nullptr : &*it;
}

// A router's next node: its own word (an alias as its sibling) wins, a parameter takes any
// other word, and only then does a prefix stand for a keyword.
Match matchRoute(const CommandNode& router, std::string_view typed) {
  if (const CommandNode* named = router.child(typed)) return {targetOf(&router, *named), std::string(typed), {}};
  if (const CommandNode* parameter = parameterIn(router.routes)) return {parameter, std::string(typed), {}};
  return byPrefix(router.routes, typed, &router);
}

// The same among a command's Tab words; none matching leaves the word to the command.
Match matchOffer(std::span<const CommandNode> offers, std::string_view typed) {
  for (const CommandNode& offer : offers) {
    if (!offer.parameter() && offer.word == typed) return {&offer, std::string(typed), {}};
  }
  if (const CommandNode* parameter = parameterIn(offers)) return {parameter, std::string(typed), {}};
  return byPrefix(offers, typed, nullptr);
}

const CommandNode& helpNode() { return *commandTree().child("help"); }

void stopAt(Resolution& r, std::size_t word, Resolution::Stop stop, std::vector<std::string> candidates) {
  r.stop = stop;
  r.stopAt = word;
  r.arguments = word;
  r.candidates = std::move(candidates);
}

void walk(Resolution& r) {
  const CommandNode* node = &commandTree();
  std::size_t i = r.from;
  // 1. Routers: each word selects the next node.
  while (node->run == nullptr && !node->routes.empty() && i < r.end) {
    Match match = matchRoute(*node, r.words[i]);
    if (match.node == nullptr) {
      using Stop = Resolution::Stop;
      const Stop stop = !match.candidates.empty() ? Stop::kAmbiguous
                        : r.route.nodes.empty()   ? Stop::kUnknownFirst
                                                  : Stop::kUnknownWord;
      return stopAt(r, i, stop, std::move(match.candidates));
    }
    if (match.node->parameter()) {
      r.route.parameters.push_back(r.words[i]);
    } else {
      r.words[i] = std::move(match.word);
    }
    node = match.node;
    r.route.nodes.push_back(node);
    r.after.push_back(++i);
  }
  r.arguments = i;
  if (node->run == nullptr) return;
  // 2. Help's words are a path of their own, from the root.
  if (node == &helpNode()) {
    const Resolution subject = resolveSubject(std::span<const std::string>(r.words).subspan(i, r.end - i));
    std::copy(subject.words.begin(), subject.words.end(), r.words.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  // 3. Below a command: its Tab words, as far as the typed words match them.
  std::span<const CommandNode> offers = node->offers;
  while (i < r.end && !offers.empty()) {
    Match match = matchOffer(offers, r.words[i]);
    if (!match.candidates.empty()) return stopAt(r, i, Resolution::Stop::kAmbiguous, std::move(match.candidates));
    if (match.node == nullptr) break;
    r.words[i] = std::move(match.word);
    r.offered = match.node;
    offers = match.node->offers;
    r.arguments = ++i;
  }
}

Resolution resolveIn(std::span<const Token> tokens, bool subject) {
  Resolution r;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    r.words.push_back(tokens[i].text);
    if (!r.filterStart && !tokens[i].quoted && tokens[i].text == kFilterWord) r.filterStart = i;
  }
  r.end = r.filterStart.value_or(r.words.size());
  // A `?` after other words, ending the command's words, asks what may follow them and runs
  // nothing; its answer may still go through filters.
  if (!subject && r.end > 1 && r.words[r.end - 1] == "?") {
    r.asking = true;
    --r.end;
    subject = true;
  }
  if (subject) {
    while (r.from < r.end && matchRoute(commandTree(), r.words[r.from]).node == &helpNode()) ++r.from;
  }
  walk(r);
  return r;
}

std::vector<Token> unquoted(std::span<const std::string> words) {
  std::vector<Token> tokens;
  tokens.reserve(words.size());
  for (const std::string& word : words) tokens.push_back({word, false});
  return tokens;
}

}  // namespace

TokenizedLine tokenizeLine(std::string_view line) {
  // Quotes, blanks and "#" are ASCII, which never occurs inside a multi-byte sequence,
  // so a byte-wise pass over the repaired text equals a pass over its characters.
  const std::string text = SanitizeUTF8(line);
  TokenizedLine out;
  Token word;
  bool inWord = false;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word.text.push_back(c);
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      word.quoted = true;
      inWord = true;
    } else if (c == ' ') {
      if (!word.text.empty()) out.tokens.push_back(std::move(word));
      word = Token{};
      inWord = false;
    } else {
      if (c != '#') word.text.push_back(c);
      inWord = true;
    }
  }
  out.openQuote = quote != 0;
  out.partialQuoted = inWord && word.quoted;
  const bool partial = inWord && !word.text.empty();
  if (!word.text.empty()) out.tokens.push_back(std::move(word));
  out.complete = out.tokens.size() - (partial ? 1 : 0);
  return out;
}

std::vector<std::string> tokenize(std::string_view line) {
  std::vector<std::string> words;
  for (Token& token : tokenizeLine(line).tokens) words.push_back(std::move(token.text));
  return words;
}

Resolution resolveTokens(std::span<const Token> tokens, bool subject) { return resolveIn(tokens, subject); }

Resolution resolveLine(std::string_view line) { return resolveIn(tokenizeLine(line).tokens, false); }

Resolution resolveWords(std::span<const std::string> words) { return resolveIn(unquoted(words), false); }

Resolution resolveSubject(std::span<const std::string> words) { return resolveIn(unquoted(words), true); }

std::string pathText(const RoutePath& path) {
  std::string text;
  std::size_t parameter = 0;
  for (const CommandNode* node : path.nodes) {
    if (!text.empty()) text += " ";
    text += node->parameter() ? path.parameters[parameter++] : std::string(node->word);
  }
  return text;
}

std::string fillFormat(std::string_view format, const RoutePath& path, std::string_view word) {
  return FillPlaceholders(format, [&](char letter) -> std::optional<std::string> {
    if (letter == 's') return std::string(word);
    if (letter == 'p') return pathText(path);
    if (letter == 'o') return optionList(*path.nodes.back());
    return std::nullopt;
  });
}

Error usageError(const RoutePath& path) {
  for (auto it = path.nodes.rbegin(); it != path.nodes.rend(); ++it) {
    if (!(*it)->usage.empty()) return Error{"usage: " + fillFormat((*it)->usage, path, "")};
  }
  return Error{"usage: " + usageLine(path.nodes.front()->word)};
}

Error stopError(const Resolution& r) {
  const std::string& word = r.words[r.stopAt];
  if (r.route.nodes.empty() && r.stop != Resolution::Stop::kAmbiguous) return Error{PrintableField(word)};
  if (r.stop == Resolution::Stop::kAmbiguous) {
    // A typed word may hold control bytes: shown, never obeyed.
    return Error{"mehrdeutig: " + PrintableField(word) + " (" + Join(r.candidates, ", ") + ")"};
  }
  const CommandNode& node = r.node();
  if (node.unknown.empty()) return usageError(r.route);
  return Error{fillFormat(node.unknown, r.route, word)};
}

}  // namespace korvane::shell
