#pragma once
// Output filters after a standalone word "|": `include TEXT`, `exclude TEXT`, `count` and
// `no-more`, chained left to right. Pure logic: the words parse into a chain, and a chain
// turns a byte stream into the bytes the operator sees, in one pass over its lines.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace korvane::shell {

// The word that ends a command and starts its filters.
inline constexpr std::string_view kFilterBar = "|";

// The index of the first standalone "|" among a line's words, or none.
std::optional<std::size_t> filterStart(std::span<const std::string> words);

struct Filter {
  enum class Kind { kInclude, kExclude, kCount, kNoMore };
  Kind kind = Kind::kNoMore;
  std::string text;  // include and exclude: what a line's visible text must (not) contain
};

struct FilterChain {
  std::vector<Filter> filters;
  // Whether the output may still go through the pager.
  bool paged() const;
  // Whether any filter changes the bytes (no-more alone does not).
  bool changesOutput() const;
};

// The words after the "|" (without it): filters separated by further "|" words. A filter's
// name may be shortened to a prefix only it has; its text is the words up to the next "|",
// joined by single blanks.
Result<FilterChain> parseFilters(std::span<const std::string> words);

// Tab after a "|": the filter names that begin with `typed` when it is the first word after
// the last "|" of `before` (the words before it), nothing later in a filter; none (not a
// filter's place) without a "|".
std::optional<std::vector<std::string>> filterCompletions(std::span<const std::string_view> before,
                                                          std::string_view typed);

// What `?` lists after a "|": `words` are those after the first "|", the "?" dropped. The
// filters, or the form of the one being typed: rows of (form, description).
struct FilterHelpRow {
  std::string form;
  std::string_view description;
};
std::vector<FilterHelpRow> filterHelpRows(std::span<const std::string> words);

// The error for filters after a command whose output does not page; `where` names the
// commands that do.
Error filtersNotHere(std::string_view where);

// A line's visible text with case folded: escape sequences (CSI, OSC, the two-byte ones),
// carriage returns and backspaces left out; appended to `out`.
void AppendFoldedVisibleText(std::string_view line, std::string& out);

// Applies a chain to a stream fed in pieces of any size; the result is appended to `out`.
// Each line is read once. A header block (a line with text followed by a rule of "─") is
// held and kept when a line below it is kept: a section's (its rule at the margin) up to
// the next section, a table's column heads (its rule indented) up to the next heading; a kept line after dropped ones starts in
// the colours it started in before.
class FilterEngine {
 public:
  explicit FilterEngine(FilterChain chain);
  void feed(std::string_view bytes, std::string& out);
  // The rest: a last line without line feed, a header still held, the counts.
  void finish(std::string& out);

 private:
  struct Line {
    std::string_view text;     // with its line feed, if it has one
    std::string_view colours;  // the colour sequences in force where it starts
    std::string_view visible;  // its visible text, case folded
  };
  void take(std::string_view text, std::string& out);
  void body(const Line& line, std::size_t stage, std::string& out);
  bool keptFrom(const Line& line, std::size_t stage);
  void emit(const Line& line, std::string& out);

  std::vector<Filter> filters_;
  bool passThrough_ = false;
  std::vector<std::size_t> counts_;  // per filter: for a count, the lines that reached it
  std::string partial_;              // a line still without its line feed
  std::string pending_;              // the line before, until the next shows whether it heads a block
  std::string pendingColours_;
  bool havePending_ = false;
  // A heading and its rule with their colours, written once above the first kept line below.
  struct Heading {
    std::string title, titleColours, rule, ruleColours;
    bool held = false;  // not written yet
  };
  Heading section_;  // a section's, its rule at the margin (Header)
  Heading table_;    // a table's column heads within it, its rule indented
  std::string colours_;              // colour sequences in force at the start of the next line
  std::string shownColours_;         // those the terminal is left in after the last line written
  bool gap_ = false;                 // a line was dropped since the last one written
  std::string pendingVisible_;
  std::string nextVisible_;          // scratch: the visible text of the line just taken
};

}  // namespace korvane::shell
