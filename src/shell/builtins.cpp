#include "shell/builtins.h"

#include <algorithm>
#include <cstdlib>

#include "core/text.h"
#include "shell/command_tree.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/completer.h"
#include "shell/output_filter.h"

namespace korvane::shell {
namespace {

using namespace korvane::commands;
using Stop = Resolution::Stop;

// One row of what may follow, with the word it begins with (empty for a form).
struct NextWord {
  std::string word;
  HelpRow row;
};

// A command's form after its path, as its usage error gives it: "<host> [count]".
std::string formAfterPath(const CommandNode& node, const RoutePath& path) {
  std::string form = fillFormat(node.usage, path, "");
  form = form.substr(0, form.find('\n'));
  const std::string words = pathText(path) + " ";
  return form.starts_with(words) ? form.substr(words.size()) : form;
}

// The words that may follow a resolved path, in table order.
std::vector<NextWord> nextWords(const Resolution& r, const LiveLister& live) {
  const CommandNode& node = r.next();
  std::vector<NextWord> words;
  for (const CommandNode& next : node.routes.empty() ? node.offers : node.routes) {
    if (next.isAlias()) continue;
    std::vector<std::string> listed;
    if (next.parameter() && live) listed = live(next.word);
    if (listed.empty()) listed.emplace_back(next.word);
    for (std::string& word : listed) {
      // A listed name may hold control bytes: shown, never obeyed.
      std::string shown = withSuffix(PrintableField(word), next.listed);
      words.push_back({std::move(word), {std::move(shown), next.listed.description, next.listed.late}});
    }
  }
  if (!words.empty()) return words;
  // Nothing the table names follows: the command's form, what it takes itself, or the line as it is.
  std::string takes = node.listed.suffix.empty() ? "<Enter>" : std::string(node.listed.suffix);
  // A form may name a typed parameter, which may hold control bytes: shown, never obeyed.
  if (r.offered == nullptr && !node.usage.empty() && !r.route.nodes.empty()) {
    takes = PrintableField(formAfterPath(node, r.route));
  }
  words.push_back({"", {std::move(takes), node.listed.description}});
  return words;
}

// Words typed after a command's own: the table knows no more than the command's form,
// its usage line, else its words so far with what the last one takes.
HelpRow formRow(const Resolution& r) {
  const CommandNode& node = r.next();
  std::string words = pathText(r.route);
  for (std::size_t i = r.after.empty() ? r.arguments : r.after.back(); i < r.arguments; ++i) words += " " + r.words[i];
  std::string form = withSuffix(words, node.listed);
  if (r.offered == nullptr && !node.usage.empty()) {
    const std::string usage = fillFormat(node.usage, r.route, "");
    form = usage.substr(0, usage.find('\n'));
  }
  // A typed word may hold control bytes: shown, never obeyed.
  return {PrintableField(form), node.listed.description};
}

std::vector<HelpRow> rowsOf(const std::vector<NextWord>& words) {
  std::vector<HelpRow> rows;
  for (const NextWord& word : words) rows.push_back(word.row);
  return rows;
}

// Where the `?` key lists words: a router with fixed words, a command whose Tab words
// include keywords, and a command that takes no more words (its <Enter>).
bool keywordExpected(const Resolution& r) {
  if (r.arguments < r.end) return false;
  const CommandNode& node = r.next();
  if (!node.routes.empty()) {
    return std::any_of(node.routes.begin(), node.routes.end(), [](const CommandNode& n) { return !n.parameter(); });
  }
  if (!node.offers.empty()) {
    return std::any_of(node.offers.begin(), node.offers.end(),
                       [](const CommandNode& n) { return !n.parameter() && !n.value; });
  }
  return node.listed.suffix.empty() && (r.offered != nullptr || node.usage.empty());
}

// The rows whose word begins with `partial`; an alias only for a node no row names yet.
std::vector<HelpRow> beginningWith(const Resolution& r, std::vector<NextWord> words, std::string_view partial) {
  if (partial.empty()) return rowsOf(words);
  std::erase_if(words, [&](const NextWord& w) { return w.word.empty() || !w.word.starts_with(partial); });
  for (const CommandNode& route : r.next().routes) {
    if (!route.isAlias() || !route.word.starts_with(partial)) continue;
    const CommandNode* target = r.next().child(route.alias.of);
    const bool named = std::any_of(words.begin(), words.end(), [&](const NextWord& w) { return w.word == target->word; });
    if (!named) words.push_back({std::string(route.word), {withSuffix(std::string(route.word), target->listed), target->listed.description}});
  }
  return rowsOf(words);
}

// The answer for a path that stopped at a word: the hint, or the error.
NextWordsAnswer stopAnswer(const Resolution& r) {
  if (r.stop == Stop::kUnknownFirst) return {unknownCommand(r.words[r.stopAt]), std::nullopt};
  return {"", stopError(r)};
}

}  // namespace

[[noreturn]] Status exitShell(const Args&) {
  Print("\n");
  RecordSessionEnd();
  std::exit(0);
}

std::string fullHelp() {
  std::string out = Bold_("\n  Korvane Shell — Befehlsreferenz") + "\n" + Hint_("  " + Rule(54)) + "\n\n";
  for (const HelpRow& row : helpRows()) {
    if (row.command.empty()) {
      out += "\n";
      continue;
    }
    // The field counts the colour sequence too, as the console formats do.
    out += "  " + PadRight(Label_(row.command), 40) + " " + Hint_(row.description) + "\n";
  }
  out += "\n" + Hint_("  Tab: Auto-Vervollständigung  ↑↓: Verlauf  Ctrl+R: Suche") + "\n\n";
  return out;
}

std::string contextHelp(std::string_view word) {
  const std::string line = usageLine(word);
  return line.empty() ? "" : "\n  " + Label_(line) + "\n\n";
}

std::string nextWordsHelp(const std::vector<HelpRow>& rows) {
  // The column fits the rows listed before any late word came, so those keep their bytes;
  // a longer late word still gets its two blanks.
  const bool anyEarly = std::any_of(rows.begin(), rows.end(), [](const HelpRow& row) { return !row.late; });
  std::size_t width = 0;
  for (const HelpRow& row : rows) {
    if (!anyEarly || !row.late) width = std::max(width, CodePointCount(row.command));
  }
  std::string out = "\n";
  for (const HelpRow& row : rows) {
    if (row.description.empty()) {
      out += "  " + Label_(row.command) + "\n";
      continue;
    }
    // The colour's escape characters are padded over too, so the descriptions line up.
    out += "  " + PadRight(Label_(row.command), width + Label_("").size()) + "  " + Hint_(row.description) + "\n";
  }
  return out + "\n";
}

std::string unknownCommand(std::string_view word) {
  // A piped or pasted line may hold control bytes: the word is shown, never obeyed.
  return "\n  Unbekannter Befehl: " + Warning_(PrintableField(word)) + "\n" +
         Hint_("  Tippe 'help' für verfügbare Befehle oder '?' für Kontext-Hilfe.") + "\n\n";
}

NextWordsAnswer nextWordsAnswer(const Resolution& r, const LiveLister& live) {
  if (r.stop != Stop::kNone) return stopAnswer(r);
  if (r.arguments < r.end) return {nextWordsHelp({formRow(r)}), std::nullopt};
  return {nextWordsHelp(rowsOf(nextWords(r, live))), std::nullopt};
}

LiveLister& placeholderLister() {
  static LiveLister lister = liveWordsNow;
  return lister;
}

Status showNextWords(const Resolution& r) {
  NextWordsAnswer answer = nextWordsAnswer(r, placeholderLister());
  if (!answer.text.empty()) Print(answer.text);
  return answer.error;
}

namespace {

// The `?` key after a "|": where a filter's name goes (right after a bar), the filters
// beginning with the word being typed; elsewhere (a filter's text) it is a character.
std::optional<NextWordsAnswer> filterNameAnswer(std::span<const Token> complete, std::string_view partial) {
  if (complete.empty() || complete.back().quoted || complete.back().text != kFilterBar) return std::nullopt;
  std::vector<HelpRow> rows;
  for (FilterHelpRow& row : filterHelpRows({})) {
    if (row.form.starts_with(partial)) rows.push_back({std::move(row.form), row.description});
  }
  if (rows.empty()) return std::nullopt;
  return NextWordsAnswer{nextWordsHelp(rows), std::nullopt};
}

}  // namespace

std::optional<NextWordsAnswer> questionKeyAnswer(std::string_view before, const LiveLister& live) {
  // 1. Inside quotes, and on a line of blanks (where `?` is help), it is a character.
  const TokenizedLine line = tokenizeLine(before);
  if (line.openQuote || line.partialQuoted || line.tokens.empty()) return std::nullopt;
  const std::span<const Token> complete = std::span<const Token>(line.tokens).first(line.complete);
  const std::string partial = line.complete < line.tokens.size() ? line.tokens.back().text : "";
  // 2. The words before it, as `?` + Enter walks them; the filters' words are not the table's.
  const Resolution r = resolveTokens(complete, true);
  if (r.filterStart) return filterNameAnswer(complete, partial);
  if (r.stop != Stop::kNone) return stopAnswer(r);
  if (!keywordExpected(r)) return std::nullopt;
  // 3. What may follow, narrowed to the word being typed.
  const std::vector<HelpRow> rows = beginningWith(r, nextWords(r, live), partial);
  if (!rows.empty()) return NextWordsAnswer{nextWordsHelp(rows), std::nullopt};
  // 4. A word that begins no word at its place gets the answer the line would get.
  std::vector<Token> typed(complete.begin(), complete.end());
  typed.push_back({partial, false});
  const Resolution withPartial = resolveTokens(typed, true);
  if (withPartial.stop != Stop::kNone) return stopAnswer(withPartial);
  return std::nullopt;
}

Status showHelp(const Args& words) {
  if (words.empty()) {
    Print(fullHelp());
    return std::nullopt;
  }
  const Resolution subject = resolveSubject(words);
  if (words.size() == 1) return showContextHelp(subject.words.front());
  return showNextWords(subject);
}

Status showContextHelp(std::string_view word) {
  const std::string text = contextHelp(word);
  if (!text.empty()) Print(text);
  return std::nullopt;
}

}  // namespace korvane::shell
