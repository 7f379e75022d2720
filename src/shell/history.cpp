#include "shell/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>
#include <utility>

#include "core/files.h"
#include "core/text.h"

namespace korvane::shell {
namespace {

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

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
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t len = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    len = 1;
    cp = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  }
  bool valid = len > 0 && i + len <= s.size();
  for (std::size_t k = 1; valid && k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) valid = false;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (valid && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
    valid = false;
  }
  if (!valid) {
    ++i;
    return 0xDC00 + lead;
  }
  i += len;
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp)));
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

  h.fd_ = ::open(h.path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
  // A last line without its line feed would run into the next appended entry.
  if (h.fd_ >= 0 && parsed.unterminated && !rewritten) (void)writeAll(h.fd_, "\n");
  return h;
}

History::History(History&& other) noexcept
    : path_(std::move(other.path_)),
      limit_(other.limit_),
      entries_(std::move(other.entries_)),
      fd_(std::exchange(other.fd_, -1)) {}

History& History::operator=(History&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    limit_ = other.limit_;
    entries_ = std::move(other.entries_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

History::~History() { Close(); }

bool History::Add(std::string_view line) {
  if (TrimSpaceView(line).empty()) return false;
  // A line feed typed literally (Ctrl+V Ctrl+J) would split the entry in the file.
  std::string entry = ReplaceAll(line, "\n", " ");
  if (!entries_.empty() && entries_.back() == entry) return false;
  if (fd_ >= 0) (void)writeAll(fd_, entry + "\n");
  entries_.push_back(std::move(entry));
  if (entries_.size() > limit_) entries_.erase(entries_.begin());
  return true;
}

void History::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ContainsFolded(std::string_view text, std::string_view query, std::size_t* position) {
  const Folded hay = fold(text);
  const Folded needle = fold(query);
  const std::size_t at = hay.text.find(needle.text);
  if (at == std::u32string::npos) return false;
  if (position != nullptr) *position = at < hay.offsets.size() ? hay.offsets[at] : text.size();
  return true;
}

long FindInHistory(const std::vector<std::string>& entries, std::string_view query, long from,
                   std::size_t* position) {
  if (from >= static_cast<long>(entries.size())) from = static_cast<long>(entries.size()) - 1;
  for (long i = from; i >= 0; --i) {
    if (ContainsFolded(entries[static_cast<std::size_t>(i)], query, position)) return i;
  }
  return -1;
}

}  // namespace korvane::shell
