#include "shell/output_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/text.h"

namespace korvane::shell {
namespace {

struct FilterName {
  std::string_view name;
  Filter::Kind kind;
  bool takesText;
  std::string_view description;
};

// The order of Tab, `?` and the option list.
constexpr std::array kFilters{
    FilterName{"include", Filter::Kind::kInclude, true, "nur Zeilen mit diesem Text"},
    FilterName{"exclude", Filter::Kind::kExclude, true, "Zeilen mit diesem Text auslassen"},
    FilterName{"count", Filter::Kind::kCount, false, "Zeilen zählen"},
    FilterName{"no-more", Filter::Kind::kNoMore, false, "ohne Pager ausgeben"},
};

constexpr std::string_view kReset = "\033[0m";
constexpr std::string_view kRuleGlyph = "─";
// Colours in force are kept up to this size; a line that piles up more keeps its last one.
constexpr std::size_t kMaxColourBytes = 256;

std::string optionNames() {
  std::string names;
  for (const FilterName& f : kFilters) names += (names.empty() ? "" : ", ") + std::string(f.name);
  return names;
}

std::string formOf(const FilterName& f) { return std::string(f.name) + (f.takesText ? " <text>" : ""); }

// The filter a typed name stands for: its own name, else the one name it begins.
const FilterName* filterNamed(std::string_view word) {
  const FilterName* prefixOf = nullptr;
  int matches = 0;
  for (const FilterName& f : kFilters) {
    if (f.name == word) return &f;
    if (!word.empty() && f.name.starts_with(word)) {
      prefixOf = &f;
      ++matches;
    }
  }
  return matches == 1 ? prefixOf : nullptr;
}

Error unknownFilter(std::string_view word) {
  // A typed word may hold control bytes: shown, never obeyed.
  return Error{"unbekannter Filter: " + PrintableField(word) + "\n  Optionen: " + optionNames()};
}

// The words of one filter: from `begin` up to the next "|".
std::span<const std::string> filterWords(std::span<const std::string> words, std::size_t begin) {
  std::size_t end = begin;
  while (end < words.size() && words[end] != kFilterBar) ++end;
  return words.subspan(begin, end - begin);
}

// Where a CSI sequence that starts at `i` (at its ESC) ends: after its final byte.
std::size_t csiEnd(std::string_view s, std::size_t i) {
  std::size_t j = i + 2;
  while (j < s.size() && (static_cast<unsigned char>(s[j]) < 0x40 || static_cast<unsigned char>(s[j]) > 0x7E)) ++j;
  return std::min(j + 1, s.size());
}

// Where an escape sequence that starts at `i` ends.
std::size_t escapeEnd(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size()) return s.size();
  if (s[i + 1] == '[') return csiEnd(s, i);
  if (s[i + 1] == ']') {
    // An OSC ends with BEL or ESC \.
    for (std::size_t j = i + 2; j < s.size(); ++j) {
      if (s[j] == '\a') return j + 1;
      if (s[j] == '\033') return std::min(j + 2, s.size());
    }
    return s.size();
  }
  // ESC, intermediate bytes (0x20-0x2F), one final byte.
  std::size_t j = i + 1;
  while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x2F) ++j;
  return std::min(j + 1, s.size());
}

// The colours in force after `line`, from those in force before it.
void followColours(std::string_view line, std::string& colours) {
  for (std::size_t i = line.find('\033'); i != std::string_view::npos; i = line.find('\033', i)) {
    const std::size_t end = escapeEnd(line, i);
    const std::string_view sequence = line.substr(i, end - i);
    i = end;
    if (sequence.size() < 3 || sequence[1] != '[' || sequence.back() != 'm') continue;
    const std::string_view params = sequence.substr(2, sequence.size() - 3);
    if (params.empty() || params == "0") {
      colours.clear();
    } else if (params.starts_with("0;") || colours.size() + sequence.size() > kMaxColourBytes) {
      colours.assign(sequence);
    } else {
      colours.append(sequence);
    }
  }
}

bool blankText(std::string_view visible) { return TrimSpaceView(visible).empty(); }

// A rule under a heading: nothing visible but "─" (after the indent).
bool ruleText(std::string_view visible) {
  std::string_view rest = TrimSpaceView(visible);
  if (rest.empty()) return false;
  while (rest.starts_with(kRuleGlyph)) rest.remove_prefix(kRuleGlyph.size());
  return rest.empty();
}

std::string visibleOf(std::string_view line) {
  std::string out;
  AppendFoldedVisibleText(line, out);
  return out;
}

}  // namespace

std::optional<std::size_t> filterStart(std::span<const std::string> words) {
  const auto bar = std::find(words.begin(), words.end(), kFilterBar);
  if (bar == words.end()) return std::nullopt;
  return static_cast<std::size_t>(bar - words.begin());
}

bool FilterChain::paged() const {
  return std::none_of(filters.begin(), filters.end(), [](const Filter& f) { return f.kind == Filter::Kind::kNoMore; });
}

bool FilterChain::changesOutput() const {
  return std::any_of(filters.begin(), filters.end(), [](const Filter& f) { return f.kind != Filter::Kind::kNoMore; });
}

Result<FilterChain> parseFilters(std::span<const std::string> words) {
  FilterChain chain;
  std::size_t at = 0;
  while (true) {
    const std::span<const std::string> own = filterWords(words, at);
    if (own.empty()) return {{}, Error{"Filter fehlt nach |\n  Optionen: " + optionNames()}};
    const FilterName* named = filterNamed(own.front());
    if (named == nullptr) return {{}, unknownFilter(own.front())};
    const std::span<const std::string> rest = own.subspan(1);
    if (named->takesText == rest.empty()) return {{}, Error{"usage: | " + formOf(*named)}};
    Filter filter{named->kind, {}};
    if (named->takesText) {
      std::vector<std::string> joined(rest.begin(), rest.end());
      filter.text = visibleOf(Join(joined, " "));
      // Escape sequences alone leave nothing to look for.
      if (filter.text.empty()) return {{}, Error{"usage: | " + formOf(*named)}};
    }
    chain.filters.push_back(std::move(filter));
    at += own.size();
    if (at == words.size()) return {std::move(chain), std::nullopt};
    ++at;  // the "|" before the next filter
  }
}

std::optional<std::vector<std::string>> filterCompletions(std::span<const std::string_view> before,
                                                          std::string_view typed) {
  const auto bar = std::find(before.rbegin(), before.rend(), kFilterBar);
  if (bar == before.rend()) return std::nullopt;
  std::vector<std::string> names;
  if (bar != before.rbegin()) return names;  // the filter's own words: its text is free
  for (const FilterName& f : kFilters) {
    if (f.name.starts_with(typed)) names.emplace_back(f.name);
  }
  return names;
}

std::vector<FilterHelpRow> filterHelpRows(std::span<const std::string> words) {
  // The words of the last filter decide: none yet, or a name being typed, lists them all.
  std::size_t last = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == kFilterBar) last = i + 1;
  }
  const std::span<const std::string> own = words.subspan(last);
  std::vector<FilterHelpRow> rows;
  if (!own.empty()) {
    if (const FilterName* named = filterNamed(own.front())) return {{formOf(*named), named->description}};
  }
  for (const FilterName& f : kFilters) rows.push_back({formOf(f), f.description});
  return rows;
}

Error filtersNotHere(std::string_view where) { return Error{"Filter nach | gibt es nur bei: " + std::string(where)}; }

void AppendFoldedVisibleText(std::string_view line, std::string& out) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\033') {
      i = escapeEnd(line, i);
      continue;
    }
    if (c == '\r' || c == '\b' || c == '\n') {
      ++i;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
      ++i;
      continue;
    }
    const Rune r = DecodeRune(line, i);
    if (r.valid) {
      AppendRune(out, FoldCase(r.cp));
    } else {
      out.push_back(c);  // a broken byte matches only itself
    }
    i += r.len;
  }
}

// ---- The engine ----------------------------------------------------------------------

FilterEngine::FilterEngine(FilterChain chain)
    : filters_(std::move(chain.filters)), passThrough_(!FilterChain{filters_}.changesOutput()), counts_(filters_.size()) {}

void FilterEngine::feed(std::string_view bytes, std::string& out) {
  if (passThrough_) {
    out.append(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    if (partial_.empty()) {
      take(bytes.substr(0, end + 1), out);
    } else {
      partial_.append(bytes.substr(0, end + 1));
      take(partial_, out);
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
}

void FilterEngine::finish(std::string& out) {
  if (passThrough_) return;
  if (!partial_.empty()) {
    const std::string last = std::move(partial_);
    partial_.clear();
    take(last, out);
  }
  if (havePending_) {
    havePending_ = false;
    body({pending_, pendingColours_, pendingVisible_}, 0, out);
  }
  // 1. Each count says how many lines reached it, to the filters after it; a held header
  //    has nothing below it.
  section_.held = false;
  table_.held = false;
  for (std::size_t stage = 0; stage < filters_.size(); ++stage) {
    if (filters_[stage].kind != Filter::Kind::kCount) continue;
    const std::string counted = std::to_string(counts_[stage]) + " Zeilen\n";
    body({counted, "", visibleOf(counted)}, stage + 1, out);
  }
  // 2. The terminal left in the colours the stream ended in.
  if (gap_ && shownColours_ != colours_) {
    out.append(kReset);
    out.append(colours_);
  }
}

// A whole line: it waits one line, until the next shows whether the two are a header block.
void FilterEngine::take(std::string_view text, std::string& out) {
  const std::string startColours = colours_;
  followColours(text, colours_);
  nextVisible_.clear();
  AppendFoldedVisibleText(text, nextVisible_);
  if (!havePending_) {
    pending_.assign(text);
    pendingColours_ = startColours;
    pendingVisible_.swap(nextVisible_);
    havePending_ = true;
    return;
  }
  if (ruleText(nextVisible_) && !blankText(pendingVisible_)) {
    // 1. A heading and its rule: held; a section's ends the table heads held within the last.
    const bool section = !nextVisible_.starts_with(' ');
    if (section) table_.held = false;
    Heading& heading = section ? section_ : table_;
    heading.title.swap(pending_);
    heading.titleColours.swap(pendingColours_);
    heading.rule.assign(text);
    heading.ruleColours = startColours;
    heading.held = true;
    havePending_ = false;
    return;
  }
  // 2. Otherwise the line before is a body line, and this one waits.
  body({pending_, pendingColours_, pendingVisible_}, 0, out);
  pending_.assign(text);
  pendingColours_ = startColours;
  pendingVisible_.swap(nextVisible_);
}

// A body line from filter `stage` on; the lines that pass them all are written.
void FilterEngine::body(const Line& line, std::size_t stage, std::string& out) {
  if (!keptFrom(line, stage)) {
    gap_ = true;
    return;
  }
  for (Heading* heading : {&section_, &table_}) {
    if (!heading->held) continue;
    heading->held = false;
    emit({heading->title, heading->titleColours, {}}, out);
    emit({heading->rule, heading->ruleColours, {}}, out);
  }
  emit(line, out);
}

bool FilterEngine::keptFrom(const Line& line, std::size_t stage) {
  for (; stage < filters_.size(); ++stage) {
    const Filter& filter = filters_[stage];
    switch (filter.kind) {
      case Filter::Kind::kNoMore: break;
      case Filter::Kind::kCount:
        if (!blankText(line.visible)) ++counts_[stage];
        return false;
      case Filter::Kind::kInclude:
      case Filter::Kind::kExclude: {
        const bool found =
            ::memmem(line.visible.data(), line.visible.size(), filter.text.data(), filter.text.size()) != nullptr;
        if (found != (filter.kind == Filter::Kind::kInclude)) return false;
        break;
      }
    }
  }
  return true;
}

void FilterEngine::emit(const Line& line, std::string& out) {
  // After dropped lines the terminal may be in other colours than this line started in.
  if (gap_ && shownColours_ != line.colours) {
    if (!shownColours_.empty()) out.append(kReset);
    out.append(line.colours);
  }
  gap_ = false;
  out.append(line.text);
  shownColours_ = line.colours;
  followColours(line.text, shownColours_);
}

}  // namespace korvane::shell
