#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/fd.h"
#include "core/text.h"

namespace korvane {
namespace {

Error fileError(std::string_view op, std::string_view path, int err) {
  return MakeError(std::string(op) + " " + std::string(path) + ": " + std::strerror(err));
}

// "/a/b/" -> "/a"; empty for "/", "/a" and single relative names.
std::string_view parentOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return path.substr(0, slash);
}

// What the finished file carries.
struct Wanted {
  mode_t mode;                     // the creation mode, or with `exact` the final mode
  bool exact;                      // that mode (and the owner when given) whatever was there
  std::optional<FileOwner> owner;  // only with `exact`
};

// The end of a chain of symbolic links, so that the link stays and its target is
// replaced; a dangling link names the file to create.
Result<std::string> resolveLinks(std::string_view path) {
  std::string current(path);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {current, std::nullopt};
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return {"", fileError("open", path, errno)};
    if (static_cast<std::size_t>(n) >= target.size()) return {"", fileError("open", path, ENAMETOOLONG)};
    target.resize(static_cast<std::size_t>(n));
    current = target.starts_with('/') ? target : DirectoryOf(current) + "/" + target;
  }
  return {"", fileError("open", path, ELOOP)};
}

// 16 hex digits nobody can guess, for a temporary name beside a target.
std::string randomSuffix() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // Before the kernel's pool is ready: O_EXCL and O_NOFOLLOW still keep the name ours.
    static std::atomic<std::uint64_t> counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bits = (static_cast<std::uint64_t>(now.tv_sec) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
           (static_cast<std::uint64_t>(::getpid()) << 16) ^ (++counter * 0x9E3779B97F4A7C15ull);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (char& c : text) {
    c = kHex[bits & 0xF];
    bits >>= 4;
  }
  return text;
}

// Writes over the file itself, for a file that can be rewritten but not replaced. The
// space is reserved first, so a full disk fails before any old byte is overwritten;
// a kill or a crash in the middle can still leave the file torn.
Status rewriteInPlace(const std::string& target, std::string_view path, std::string_view content,
                      const Wanted& wanted) {
  Fd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, wanted.exact ? 0600 : wanted.mode));
  if (!file.open()) return fileError("open", path, errno);
  const int fd = file.get();
  const auto fail = [&](std::string_view op, int err) { return fileError(op, path, err); };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("stat", errno);
  const bool regular = S_ISREG(st.st_mode);
  const auto size = static_cast<off_t>(content.size());
  if (regular && size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    return fail("write", errno);
  }
  if (const int err = WriteAll(fd, content)) return fail("write", err);
  if (regular && ::ftruncate(fd, size) != 0) return fail("write", errno);
  if (wanted.owner && ::fchown(fd, wanted.owner->first, wanted.owner->second) != 0) return fail("chown", errno);
  if (wanted.exact && ::fchmod(fd, wanted.mode) != 0) return fail("chmod", errno);
  if (::fsync(fd) != 0 && errno != EINVAL) return fail("fsync", errno);
  if (const int err = file.close()) return fail("close", err);
  return std::nullopt;
}

// Errors that say the file may be rewritten but not replaced: a bind-mounted single
// file (EBUSY, EXDEV); a directory, sticky bit or owner we may not change (EACCES,
// EPERM); a read-only directory (EROFS: the file then refuses to open for writing
// too, unless it is mounted from elsewhere).
bool canOnlyRewrite(int err) {
  return err == EBUSY || err == EXDEV || err == EACCES || err == EPERM || err == EROFS;
}

// A temporary file beside the target, removed again unless it took the target's name.
class TempFile {
 public:
  TempFile(int dirFd, std::string base) : dirFd_(dirFd), base_(std::move(base)) {}
  ~TempFile() {
    fd_.reset();
    if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // 0, or the errno of the failure.
  int create(mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = (base_.starts_with('.') ? "" : ".") + base_.substr(0, 200) + ".tmp-" + randomSuffix();
      fd_ = Fd(::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (fd_.open()) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  int fd() const { return fd_.get(); }
  // 0, or the errno of the failure; the descriptor is gone either way.
  int close() { return fd_.close(); }
  // 0, or the errno of the failure.
  int renameTo(const std::string& name) {
    if (::renameat(dirFd_, name_.c_str(), dirFd_, name.c_str()) != 0) return errno;
    name_.clear();
    return 0;
  }

 private:
  int dirFd_;
  std::string base_;
  std::string name_;
  Fd fd_;
};

// One try at replacing `target`; `inPlace` when it can only be rewritten.
struct Attempt {
  Status error;
  bool inPlace = false;
};

Attempt replaceAtomically(const std::string& target, std::string_view path, std::string_view content,
                          const Wanted& wanted, const std::optional<struct stat>& old) {
  const auto failed = [&](std::string_view op, int err) { return Attempt{fileError(op, path, err)}; };
  const auto rewriteOr = [&](std::string_view op, int err) {
    return old && canOnlyRewrite(err) ? Attempt{std::nullopt, true} : failed(op, err);
  };

  // 1. The directory, held open for every later step.
  const std::string dir = DirectoryOf(target);
  const Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.open()) return failed("open", errno);

  // 2. A fresh file, private while it fills unless the new file is to be wider anyway.
  TempFile temp(dirFd.get(), BaseNameOf(target));
  const bool fresh = !old && !wanted.exact;
  if (const int err = temp.create(fresh ? wanted.mode : 0600)) return rewriteOr("open", err);

  // 3. All of the content.
  if (const int err = WriteAll(temp.fd(), content)) return failed("write", err);

  // 4. The owner first (a change of owner clears set-id bits), then the mode.
  const std::optional<FileOwner> owner =
      wanted.exact ? wanted.owner : old ? std::optional<FileOwner>({old->st_uid, old->st_gid}) : std::nullopt;
  struct stat mine {};
  if (owner && (::fstat(temp.fd(), &mine) != 0 || mine.st_uid != owner->first || mine.st_gid != owner->second) &&
      ::fchown(temp.fd(), owner->first, owner->second) != 0) {
    return wanted.exact ? failed("chown", errno) : rewriteOr("chown", errno);
  }
  const std::optional<mode_t> mode = wanted.exact ? std::optional<mode_t>(wanted.mode)
                                     : old        ? std::optional<mode_t>(old->st_mode & 07777)
                                                  : std::nullopt;
  if (mode && ::fchmod(temp.fd(), *mode) != 0) return failed("chmod", errno);

  // 5. On disk before it takes the name.
  if (::fsync(temp.fd()) != 0) return failed("fsync", errno);
  if (const int err = temp.close()) return failed("close", err);

  // 6. The swap, then the directory entry on disk.
  if (const int err = temp.renameTo(BaseNameOf(target))) return rewriteOr("rename", err);
  if (::fsync(dirFd.get()) != 0 && errno != EINVAL) return {fileError("fsync", dir, errno)};
  return {};
}

Status replaceFile(std::string_view path, std::string_view content, const Wanted& wanted) {
  const auto target = resolveLinks(path);
  if (target.error) return target.error;
  struct stat st {};
  std::optional<struct stat> old;
  if (::lstat(target.value.c_str(), &st) == 0) old = st;
  // Not a plain file: a directory refuses to be opened, a device takes the bytes.
  if (old && !S_ISREG(old->st_mode)) return rewriteInPlace(target.value, path, content, wanted);
  const Attempt attempt = replaceAtomically(target.value, path, content, wanted, old);
  if (attempt.inPlace) return rewriteInPlace(target.value, path, content, wanted);
  return attempt.error;
}

}  // namespace

std::string DirectoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string BaseNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Status WriteFile(std::string_view path, std::string_view content, mode_t mode) {
  return replaceFile(path, content, {mode, false, std::nullopt});
}

Status WriteFileExact(std::string_view path, std::string_view content, mode_t mode,
                      std::optional<FileOwner> owner) {
  return replaceFile(path, content, {mode, true, owner});
}

Status MakeDirs(std::string_view path, mode_t mode) {
  const std::string p(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return fileError("mkdir", path, ENOTDIR);
  }
  const std::string_view parent = parentOf(path);
  if (!parent.empty()) {
    if (auto err = MakeDirs(parent, mode)) return err;
  }
  if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return fileError("mkdir", path, errno);
  return std::nullopt;
}

std::optional<std::string> ReadFile(std::string_view path) {
  const std::string p(path);
  const Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.open()) return std::nullopt;
  std::string content;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

std::string ReadFileFirstLine(std::string_view path) {
  const auto content = ReadFile(path);
  if (!content) return "";
  const std::string_view trimmed = TrimSpaceView(*content);
  return std::string(trimmed.substr(0, trimmed.find('\n')));
}

namespace {

// The names `dir` holds, "." and ".." left out, in ascending byte order; it is closed.
std::vector<std::string> namesIn(DIR* dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> owned(dir, &::closedir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(owned.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // readdir gives no order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> ListDirectory(std::string_view path) {
  DIR* dir = ::opendir(std::string(path).c_str());
  if (dir == nullptr) return std::nullopt;
  return namesIn(dir);
}

std::optional<std::vector<std::string>> ListDirectoryAt(int dirFd) {
  // A descriptor of its own, which fdopendir then owns; `dirFd` stays the caller's.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  return namesIn(dir);
}

bool FileExists(std::string_view path) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0;
}

Result<Fd> OpenGuardedDirectory(std::string_view path, uid_t owner, bool& refused) {
  const std::string p(path);
  Result<Fd> r;
  refused = false;
  r.value = Fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!r.value.open()) {
    const int err = errno;
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) && ::lstat(p.c_str(), &st) == 0) {
      refused = true;
      r.error = MakeError(p + (S_ISLNK(st.st_mode) ? ": ist eine symbolische Verknüpfung" : ": ist kein Verzeichnis"));
    } else {
      r.error = MakeError(p + ": " + std::strerror(err));
    }
    return r;
  }
  struct stat st {};
  if (::fstat(r.value.get(), &st) != 0) {
    r.error = MakeError(p + ": " + std::strerror(errno));
  } else if (st.st_uid != 0 && st.st_uid != owner) {
    r.error = MakeError(p + ": gehört nicht root (Eigentümer " + std::to_string(st.st_uid) + ")");
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    r.error = MakeError(p + ": für Gruppe oder andere beschreibbar (Modus " + mode + ")");
  }
  if (r.error) {
    refused = true;
    r.value.reset();
  }
  return r;
}

Result<Fd> CreateFileAt(int dirFd, std::string_view prefix, mode_t mode, std::string& name) {
  Result<Fd> r;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = std::string(prefix) + randomSuffix();
    r.value = Fd(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (r.value.open()) return r;
    if (errno != EEXIST) break;
  }
  r.error = fileError("open", name, errno);
  return r;
}

Result<std::string> CreateDirectoryAt(int dirFd, std::string_view prefix, mode_t mode) {
  Result<std::string> r;
  for (int attempt = 0; attempt < 100; ++attempt) {
    r.value = std::string(prefix) + randomSuffix();
    if (::mkdirat(dirFd, r.value.c_str(), mode) == 0) return r;
    if (errno != EEXIST) break;
  }
  r.error = fileError("mkdir", r.value, errno);
  return r;
}

namespace {

// Deeper than any tree of ours: the recursion, and with it the stack, stays bounded.
constexpr int kMaxRemoveDepth = 16;

void removeTreeAt(int dirFd, const std::string& name, int depth) {
  if (::unlinkat(dirFd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  if (depth >= kMaxRemoveDepth) return;
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // fdopendir owns the descriptor from here on.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
  if (!dir) {
    ::close(fd);
    return;
  }
  // A directory another account made is theirs: it stays, with all it holds.
  struct stat st {};
  if (::fstat(::dirfd(dir.get()), &st) != 0 || st.st_uid != ::geteuid()) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view n = entry->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  for (const auto& n : names) removeTreeAt(::dirfd(dir.get()), n, depth + 1);
  (void)::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

void RemoveTreeAt(int dirFd, const std::string& name) { removeTreeAt(dirFd, name, 0); }

}  // namespace korvane
