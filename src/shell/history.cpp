#include "shell/history.h"

#include <fcntl.h>

#include <utility>

#include "core/fd.h"
#include "core/files.h"
#include "core/text.h"

namespace korvane::shell {
namespace {

// Replaces the file with the kept entries; the writer keeps the permission bits the
// file had, so a rewrite never widens who may read it. A failure leaves the old file.
void rewrite(const std::string& path, const std::vector<std::string>& entries, mode_t mode) {
  std::string content;
  for (const std::string& entry : entries) content.append(entry).push_back('\n');
  (void)WriteFile(path, content, mode);
}

// One code point of `s` at `i` folded to lower case; an invalid byte stands for itself
// in the surrogate range, which no valid text can contain.
char32_t foldedAt(std::string_view s, std::size_t& i) {
  const Rune r = DecodeRune(s, i);
  if (!r.valid) return 0xDC00 + static_cast<unsigned char>(s[i++]);
  i += r.len;
  return FoldCase(r.cp);
}

struct Folded {
  std::u32string text;
  std::vector<std::size_t> offsets;  // byte offset of each code point
};

Folded fold(std::string_view s) {
  Folded f;
  for (std::size_t i = 0; i < s.size();) {
    f.offsets.push_back(i);
    f.text.push_back(foldedAt(s, i));
  }
  return f;
}

}  // namespace

ParsedHistory ParseHistory(std::string_view content, std::size_t limit) {
  ParsedHistory parsed;
  if (content.empty()) return parsed;
  parsed.unterminated = content.back() != '\n';
  if (!parsed.unterminated) content.remove_suffix(1);
  for (const std::string& line : Split(content, '\n')) {
    ++parsed.lines;
    std::string entry = TrimSpace(line);
    if (!entry.empty()) parsed.entries.push_back(std::move(entry));
  }
  if (parsed.entries.size() > limit) {
    parsed.entries.erase(parsed.entries.begin(),
                         parsed.entries.end() - static_cast<std::ptrdiff_t>(limit));
  }
  return parsed;
}

History History::Open(std::string path, std::size_t limit, mode_t mode) {
  History h;
  h.path_ = std::move(path);
  h.limit_ = limit;
  const std::string content = ReadFile(h.path_).value_or("");
  ParsedHistory parsed = ParseHistory(content, limit);
  h.entries_ = std::move(parsed.entries);
  const bool rewritten = parsed.lines > limit;
  if (rewritten) rewrite(h.path_, h.entries_, mode);

  h.fd_ = Fd(::open(h.path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode));
  // A last line without its line feed would run into the next appended entry.
  if (h.fd_.open() && parsed.unterminated && !rewritten) (void)WriteAll(h.fd_.get(), "\n");
  return h;
}

bool History::Add(std::string_view line) {
  if (TrimSpaceView(line).empty()) return false;
  // A line feed typed literally (Ctrl+V Ctrl+J) would split the entry in the file.
  std::string entry = ReplaceAll(line, "\n", " ");
  if (!entries_.empty() && entries_.back() == entry) return false;
  if (fd_.open()) (void)WriteAll(fd_.get(), entry + "\n");
  entries_.push_back(std::move(entry));
  if (entries_.size() > limit_) entries_.erase(entries_.begin());
  return true;
}

void History::Close() { fd_.reset(); }

namespace {

// A folded query with its failure table, so a search through any text is one linear
// pass (Knuth–Morris–Pratt): a long query never multiplies the cost.
class FoldedQuery {
 public:
  explicit FoldedQuery(std::string_view query) : needle_(fold(query).text), fallback_(needle_.size(), 0) {
    for (std::size_t i = 1, k = 0; i < needle_.size(); ++i) {
      while (k > 0 && needle_[i] != needle_[k]) k = fallback_[k - 1];
      if (needle_[i] == needle_[k]) ++k;
      fallback_[i] = k;
    }
  }

  // The code-point index of the first match in `hay`, or npos.
  std::size_t findIn(const std::u32string& hay) const {
    if (needle_.empty()) return 0;
    for (std::size_t i = 0, k = 0; i < hay.size(); ++i) {
      while (k > 0 && hay[i] != needle_[k]) k = fallback_[k - 1];
      if (hay[i] == needle_[k]) ++k;
      if (k == needle_.size()) return i + 1 - k;
    }
    return std::u32string::npos;
  }

  bool containedIn(std::string_view text, std::size_t* position) const {
    const Folded hay = fold(text);
    const std::size_t at = findIn(hay.text);
    if (at == std::u32string::npos) return false;
    if (position != nullptr) *position = at < hay.offsets.size() ? hay.offsets[at] : text.size();
    return true;
  }

 private:
  std::u32string needle_;
  std::vector<std::size_t> fallback_;
};

}  // namespace

bool ContainsFolded(std::string_view text, std::string_view query, std::size_t* position) {
  return FoldedQuery(query).containedIn(text, position);
}

long FindInHistory(const std::vector<std::string>& entries, std::string_view query, long from,
                   std::size_t* position) {
  if (from >= static_cast<long>(entries.size())) from = static_cast<long>(entries.size()) - 1;
  const FoldedQuery folded(query);
  for (long i = from; i >= 0; --i) {
    if (folded.containedIn(entries[static_cast<std::size_t>(i)], position)) return i;
  }
  return -1;
}

}  // namespace korvane::shell
