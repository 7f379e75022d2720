#include "shell/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/fd.h"
#include "core/files.h"
#include "core/text.h"

namespace korvane::shell {
namespace {

// How much of the file's end is read: a first block, then larger ones while the entries
// are fewer than the limit, never more than the cap, whatever the file's size.
constexpr std::size_t kFirstWindow = 64 * 1024;
constexpr std::size_t kMaxWindow = 1024 * 1024;
// How far back the start of an over-long newest line is looked for.
constexpr std::size_t kMaxSkippedBytes = 64 * 1024 * 1024;

std::string failure(std::string_view path, int err) { return std::string(path) + ": " + std::strerror(err); }

// The directory that holds the file. Root's must be root's alone, as its other own
// directories are; anyone else's only has to be one, since the file's own checks keep
// another account's links, pipes and files out.
Result<Fd> openDirectory(const std::string& dir, bool& refused) {
  refused = false;
  if (::geteuid() == 0) return OpenGuardedDirectory(dir, 0, refused);
  Result<Fd> r;
  r.value = Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!r.value.open()) r.error = MakeError(failure(dir, errno));
  return r;
}

// What the file must be before a byte of it is read or written.
std::optional<std::string> unusable(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return path + ": ist eine symbolische Verknüpfung";
  if (!S_ISREG(st.st_mode)) return path + ": ist keine reguläre Datei";
  if (st.st_uid != ::geteuid()) return path + ": gehört einem anderen Benutzer (Eigentümer " + std::to_string(st.st_uid) + ")";
  if (st.st_nlink != 1) return path + ": hat weitere harte Verknüpfungen";
  return std::nullopt;
}

struct OpenedFile {
  Fd dir;
  Fd file;
  struct stat st {};
};

// The file opened for reading and appending through the checked directory: never
// through a link, never blocking on a pipe, and only what `unusable` lets through.
// `refused` tells a refusal for safety from a file that merely cannot be opened.
Result<OpenedFile> openHistoryFile(const std::string& path, mode_t mode, bool& refused) {
  Result<OpenedFile> r;
  auto dir = openDirectory(DirectoryOf(path), refused);
  if (!dir.ok()) return {{}, dir.error};
  const std::string name = BaseNameOf(path);
  const auto refuse = [&](std::string why) -> Result<OpenedFile> {
    refused = true;
    return {{}, MakeError(std::move(why))};
  };
  // A pipe or a device is refused before it is opened at all.
  struct stat st {};
  if (::fstatat(dir.value.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (auto why = unusable(path, st)) return refuse(*why);
  }
  Fd file(::openat(dir.value.get(), name.c_str(),
                   O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!file.open()) {
    if (errno == ELOOP) return refuse(path + ": ist eine symbolische Verknüpfung");
    return {{}, MakeError(failure(path, errno))};
  }
  if (::fstat(file.get(), &st) != 0) return {{}, MakeError(failure(path, errno))};
  if (auto why = unusable(path, st)) return refuse(*why);
  r.value = {std::move(dir.value), std::move(file), st};
  return r;
}

// Reads `length` bytes at `offset`, or fails with the errno.
int readAt(int fd, std::string& buffer, off_t offset, std::size_t length) {
  buffer.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, buffer.data() + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  buffer.resize(done);
  return 0;
}

struct Tail {
  ParsedHistory parsed;
  bool whole = false;  // the file was read from its first byte
};

// The end of a file of `size` bytes, in growing windows until it holds `limit`
// entries, reaches the file's start or the cap.
Result<Tail> readTail(int fd, std::size_t size, std::size_t limit) {
  std::string buffer;
  std::size_t window = std::min(size, kFirstWindow);
  while (true) {
    const bool whole = window == size;
    // One byte before the window tells whether its first line is whole.
    const std::size_t length = whole ? window : window + 1;
    if (const int err = readAt(fd, buffer, static_cast<off_t>(size - length), length)) return {{}, MakeError(std::strerror(err))};
    Tail tail{ParseHistoryTail(buffer, whole, limit), whole};
    if (whole || tail.parsed.entries.size() >= limit || window >= kMaxWindow) return {std::move(tail), std::nullopt};
    window = std::min({size, window * 4, kMaxWindow});
  }
}

// Where the line that runs through `before` starts: the offset after the last line feed
// before it, 0 when none is, or nothing once `budget` bytes were read without finding one.
Result<std::optional<std::size_t>> lineStartBefore(int fd, std::size_t before, std::size_t& budget) {
  std::string buffer;
  while (before > 0) {
    const std::size_t length = std::min({before, kFirstWindow, budget});
    if (length == 0) return {std::nullopt, std::nullopt};
    if (const int err = readAt(fd, buffer, static_cast<off_t>(before - length), length)) {
      return {std::nullopt, MakeError(std::strerror(err))};
    }
    budget -= length;
    before -= length;
    if (const std::size_t at = buffer.rfind('\n'); at != std::string::npos) return {before + at + 1, std::nullopt};
  }
  return {std::size_t{0}, std::nullopt};
}

// Replaces the file with the kept entries through a new file beside it, with the old
// one's permission bits, renamed over it in the checked directory. The new file, open
// for appending; nothing when it failed, which leaves the old file as it was.
Fd replaceWithEntries(const OpenedFile& old, const std::string& name, const std::vector<std::string>& entries) {
  std::string content;
  for (const std::string& entry : entries) content.append(entry).push_back('\n');
  std::string temp;
  auto created = CreateFileAt(old.dir.get(), name + ".tmp-", 0600, temp);
  if (!created.ok()) return {};
  Fd file = std::move(created.value);
  const bool written = WriteAll(file.get(), content) == 0 && ::fchmod(file.get(), old.st.st_mode & 07777) == 0 &&
                       ::fsync(file.get()) == 0 && ::fcntl(file.get(), F_SETFL, O_APPEND) == 0 &&
                       ::renameat(old.dir.get(), temp.c_str(), old.dir.get(), name.c_str()) == 0;
  if (!written) {
    ::unlinkat(old.dir.get(), temp.c_str(), 0);
    return {};
  }
  (void)::fsync(old.dir.get());
  return file;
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
  return ParseHistoryTail(content, true, limit);
}

ParsedHistory ParseHistoryTail(std::string_view tail, bool fromStart, std::size_t limit) {
  ParsedHistory parsed;
  if (!fromStart) {
    const std::size_t first = tail.find('\n');
    tail.remove_prefix(first == std::string_view::npos ? tail.size() : first + 1);
  }
  if (tail.empty()) return parsed;
  parsed.unterminated = tail.back() != '\n';
  if (!parsed.unterminated) tail.remove_suffix(1);
  // From the end backwards, so only the kept entries are ever copied.
  while (true) {
    const std::size_t start = tail.rfind('\n');
    const std::string_view line = start == std::string_view::npos ? tail : tail.substr(start + 1);
    ++parsed.lines;
    if (parsed.entries.size() < limit) {
      if (const std::string_view entry = TrimSpaceView(line); !entry.empty()) parsed.entries.emplace_back(entry);
    }
    if (start == std::string_view::npos) break;
    tail.remove_suffix(tail.size() - start);
  }
  std::reverse(parsed.entries.begin(), parsed.entries.end());
  return parsed;
}

History History::Open(std::string path, std::size_t limit, mode_t mode) {
  History h;
  h.path_ = std::move(path);
  h.limit_ = limit;
  // A file that merely cannot be had (no HOME, one we may not write) is no news; one
  // refused for safety is.
  bool refused = false;
  auto opened = openHistoryFile(h.path_, mode, refused);
  if (!opened.ok()) {
    if (refused) h.refusal_ = opened.error->message;
    return h;
  }
  auto tail = readTail(opened.value.file.get(), static_cast<std::size_t>(opened.value.st.st_size), limit);
  if (!tail.ok()) return h;
  // The file's own end, whatever is left out below.
  const bool unterminated = tail.value.parsed.unterminated;
  // A newest line longer than the window is no entry to keep: it is left out, and the
  // lines before it are read instead. The search for its start is bounded; past that,
  // the file stays as it is and nothing is lost.
  bool skipped = false;
  bool keepFile = false;
  std::size_t end = static_cast<std::size_t>(opened.value.st.st_size);
  std::size_t budget = kMaxSkippedBytes;
  while (tail.ok() && !tail.value.whole && tail.value.parsed.lines == 0) {
    const auto start = lineStartBefore(opened.value.file.get(), end - std::min(end, kMaxWindow + 1), budget);
    if (!start.ok() || !start.value) {
      keepFile = true;
      break;
    }
    skipped = true;
    end = *start.value;
    tail = readTail(opened.value.file.get(), end, limit);
  }
  if (!tail.ok()) return h;
  ParsedHistory& parsed = tail.value.parsed;
  h.entries_ = std::move(parsed.entries);
  h.fd_ = std::move(opened.value.file);
  h.mode_ = mode;
  Fd replaced;
  if (!keepFile && (!tail.value.whole || parsed.lines > limit || skipped)) {
    replaced = replaceWithEntries(opened.value, BaseNameOf(h.path_), h.entries_);
  }
  h.dir_ = std::move(opened.value.dir);
  if (replaced.open()) {
    h.fd_ = std::move(replaced);
  } else if (unterminated) {
    // A last line without its line feed would run into the next appended entry.
    (void)WriteAll(h.fd_.get(), "\n");
  }
  return h;
}

bool History::Add(std::string_view line) {
  if (TrimSpaceView(line).empty()) return false;
  // A line feed typed literally (Ctrl+V Ctrl+J) would split the entry in the file.
  std::string entry = ReplaceAll(line, "\n", " ");
  if (!entries_.empty() && entries_.back() == entry) return false;
  followCutFile();
  if (fd_.open()) (void)WriteAll(fd_.get(), entry + "\n");
  entries_.push_back(std::move(entry));
  if (entries_.size() > limit_) entries_.erase(entries_.begin());
  return true;
}

void History::followCutFile() {
  if (!fd_.open() || !dir_.open()) return;
  struct stat open {};
  struct stat named {};
  const std::string name = BaseNameOf(path_);
  if (::fstat(fd_.get(), &open) == 0 && ::fstatat(dir_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
    return;
  }
  // Another session has cut the file (or it is gone): the next line goes to the file
  // there now, opened under the same checks, or nowhere rather than into a deleted one.
  bool refused = false;  // a session that loses its file mid-way says nothing more
  auto reopened = openHistoryFile(path_, mode_, refused);
  fd_.reset();
  dir_.reset();
  if (!reopened.ok()) return;
  fd_ = std::move(reopened.value.file);
  dir_ = std::move(reopened.value.dir);
  std::string last;
  const auto size = static_cast<std::size_t>(reopened.value.st.st_size);
  if (size > 0 && readAt(fd_.get(), last, static_cast<off_t>(size - 1), 1) == 0 && last != "\n") {
    (void)WriteAll(fd_.get(), "\n");
  }
}

void History::Close() {
  fd_.reset();
  dir_.reset();
}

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
