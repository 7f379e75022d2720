// Arbitrary lines through the line resolver: prefixes only ever lengthen a word, the
// filters' words after a standalone "|" stay as typed, full words resolve to themselves,
// and the `?` key answers at every "?" of the line without breaking a character.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "shell/builtins.h"
#include "shell/resolver.h"

namespace {

using korvane::shell::Resolution;

std::vector<std::string> liveWords(std::string_view) { return {"eth0", "backup-1.tar.gz"}; }

void checkResolution(const Resolution& r, const std::vector<korvane::shell::Token>& tokens) {
  if (r.words.size() != tokens.size() || r.end > r.words.size()) std::abort();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (r.words[i].empty() || !korvane::IsValidUTF8(r.words[i])) std::abort();
    // A prefix stands for a longer word; the filters' words are never the table's.
    if (!r.words[i].starts_with(tokens[i].text)) std::abort();
    if (r.filterStart && i >= *r.filterStart && r.words[i] != tokens[i].text) std::abort();
  }
  if (r.filterStart) {
    // The command's words end at the bar, or before a `?` that asks just before it.
    const std::size_t end = *r.filterStart - (r.asking ? 1 : 0);
    if (r.words[*r.filterStart] != "|" || tokens[*r.filterStart].quoted || r.end != end) std::abort();
    if (r.asking && r.words[end] != "?") std::abort();
    for (std::size_t i = 0; i < *r.filterStart; ++i) {
      if (tokens[i].text == "|" && !tokens[i].quoted) std::abort();
    }
  }
  if (r.after.size() != r.route.nodes.size()) std::abort();
  std::size_t parameters = 0, previous = r.from;
  for (std::size_t k = 0; k < r.after.size(); ++k) {
    if (r.after[k] <= previous) std::abort();
    if (r.after[k] > r.end) std::abort();
    previous = r.after[k];
    if (r.route.nodes[k]->parameter()) ++parameters;
  }
  if (parameters != r.route.parameters.size()) std::abort();
  if (r.stop == Resolution::Stop::kAmbiguous) {
    if (r.candidates.size() < 2 || !std::is_sorted(r.candidates.begin(), r.candidates.end())) std::abort();
    for (const std::string& candidate : r.candidates) {
      if (!candidate.starts_with(r.words[r.stopAt])) std::abort();
    }
  }
  if (r.stop != Resolution::Stop::kNone && (r.stopAt < r.from || r.stopAt >= r.end)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::shell;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const TokenizedLine tokenized = tokenizeLine(line);
  if (tokenized.complete > tokenized.tokens.size()) std::abort();
  const Resolution r = resolveLine(line);
  checkResolution(r, tokenized.tokens);

  // Full words resolve to themselves, along the same route; a quoted "|" is a bar once
  // its quotes are gone, so such a line is not one of them.
  const bool quotedBar = std::any_of(tokenized.tokens.begin(), tokenized.tokens.end(),
                                     [](const Token& t) { return t.quoted && t.text == "|"; });
  if (r.stop == Resolution::Stop::kNone && !quotedBar) {
    const Resolution again = resolveWords(r.words);
    if (again.words != r.words || again.route.nodes != r.route.nodes) std::abort();
  }
  if (r.stop != Resolution::Stop::kNone && r.stop != Resolution::Stop::kUnknownFirst) {
    if (stopError(r).message.empty()) std::abort();
  }

  // The `?` key before each "?" of the line, and at its end.
  for (std::size_t at = 0; at <= line.size(); ++at) {
    if (at < line.size() && line[at] != '?') continue;
    const std::string_view before = line.substr(0, at);
    const auto answer = questionKeyAnswer(before, liveWords);
    if (!answer) continue;
    const TokenizedLine typed = tokenizeLine(before);
    // Inside quotes and after the filters' "|", `?` is always a character.
    if (typed.openQuote || typed.partialQuoted) std::abort();
    if (!korvane::IsValidUTF8(answer->text)) std::abort();
    if (answer->error && (answer->error->message.empty() || !korvane::IsValidUTF8(answer->error->message))) {
      std::abort();
    }
  }
  return 0;
}
