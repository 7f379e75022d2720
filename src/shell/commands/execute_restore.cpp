// `execute restore config`: reads the archive once with libarchive, judging each header
// before the data behind it is read, and restores as one transaction: each file streams
// to a temporary file beside its target (the database dump to a private directory in
// /tmp), and only when all are written are they renamed into place.

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fd.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/private_dir.h"
#include "core/signals.h"
#include "core/text.h"
#include "shell/archive_on_demand.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_backup.h"
#include "shell/commands/execute_common.h"

namespace korvane::commands {
namespace {

constexpr std::string_view kInvalidArchive = "Ungültiges Backup-Archiv: ";

// A path of ours as a member name: without the leading slash.
constexpr std::string_view memberName(std::string_view path) { return path.substr(1); }

// The whole directories a backup packs, and its single files.
constexpr std::string_view kPackedDirs[] = {memberName(paths::kEtcDir.path), memberName(paths::kKeepalivedDir.path),
                                            memberName(paths::kNetplanDir)};
constexpr std::string_view kPackedFiles[] = {memberName(paths::kAppEnv), memberName(paths::kAppVersion)};

bool isDumpName(std::string_view name) {
  const std::string_view prefix = memberName(paths::kDbDumpPrefix);
  const std::string_view suffix = paths::kDbDumpSuffix;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (stamp.size() != 15 || stamp[8] != '-') return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return false;
  }
  return true;
}

bool below(std::string_view name, std::string_view dir) {
  return name.size() > dir.size() && name.starts_with(dir) && name[dir.size()] == '/';
}

bool packedDirectory(std::string_view name) {
  for (const auto dir : kPackedDirs) {
    if (name == dir || below(name, dir)) return true;
  }
  return false;
}

bool packedFile(std::string_view name) {
  for (const auto dir : kPackedDirs) {
    if (below(name, dir)) return true;
  }
  for (const auto file : kPackedFiles) {
    if (name == file) return true;
  }
  return isDumpName(name);
}

Error invalid(std::string_view reason) {
  return MakeError(std::string(kInvalidArchive) + PrintableField(reason));
}

// The start of a name too long to show whole, cut at a character's start.
std::string shortName(std::string_view name) {
  constexpr std::size_t kShown = 64;
  if (name.size() <= kShown) return std::string(name);
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "...";
}

// Why a name is beyond what a restore takes, found in one pass over its bytes.
std::optional<std::string> overLimits(std::string_view name) {
  if (name.size() > kMaxNameBytes) {
    return shortName(name) + ": Name länger als " + std::to_string(kMaxNameBytes) + " Bytes";
  }
  std::size_t levels = 1;
  std::size_t part = 0;
  for (const char c : name) {
    part = c == '/' ? 0 : part + 1;
    if (c == '/' && ++levels > kMaxNameLevels) {
      return shortName(name) + ": mehr als " + std::to_string(kMaxNameLevels) + " Verzeichnisebenen";
    }
    if (part > kMaxNamePartBytes) {
      return shortName(name) + ": Namensteil länger als " + std::to_string(kMaxNamePartBytes) + " Bytes";
    }
  }
  return std::nullopt;
}

Error systemError(std::string_view op, std::string_view path, int err) {
  return MakeError(std::string(op) + " " + Printable(path) + ": " + std::strerror(err));
}

// Why a member cannot come from a backup; none when it can. `name` is without a
// directory's trailing "/".
std::optional<std::string> refusal(const ArchiveMember& member, std::string_view name) {
  const std::string quoted(name);
  switch (member.type) {
    case MemberType::kFile:
    case MemberType::kDirectory: break;
    case MemberType::kSymlink: return quoted + " -> " + member.linkTarget + ": symbolische Verknüpfung";
    case MemberType::kHardLink: return quoted + " link to " + member.linkTarget + ": harte Verknüpfung";
    case MemberType::kCharDevice:
    case MemberType::kBlockDevice: return quoted + ": Gerätedatei";
    case MemberType::kFifo: return quoted + ": FIFO";
    case MemberType::kOther: return quoted + ": weder Datei noch Verzeichnis";
  }
  if (name.starts_with('/')) return quoted + ": absoluter Pfad";
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return quoted + ": ungültiger Name";
  }
  for (const auto& part : Split(name, '/')) {
    if (part == "..") return quoted + ": enthält \"..\"";
    if (part.empty() || part == ".") return quoted + ": ungültiger Name";
  }
  const bool directory = member.type == MemberType::kDirectory;
  if (!(directory ? packedDirectory(name) : packedFile(name))) return quoted + ": gehört nicht zu einem Backup";
  if (!member.size || *member.size < 0) return quoted + ": ohne Größe";
  if (!directory && isDumpName(name)) return std::nullopt;
  if (*member.size > kMaxMemberBytes) return quoted + ": größer als 16 MiB";
  return std::nullopt;
}

// ---- stopping ---------------------------------------------------------------------

volatile sig_atomic_t gInterrupted = 0;
void noteInterrupt(int) { gInterrupted = 1; }

constexpr int kInterrupts[] = {SIGINT, SIGQUIT};

// While the archive is read, Ctrl+C stops the restore at the next piece, and SIGTERM or
// SIGHUP wait only until the temporary files are gone again.
class ScopedRestoreSignals {
 public:
  ScopedRestoreSignals() { gInterrupted = 0; }

 private:
  ScopedSignalMask held_{ScopedSignalMask::kBlock, kTerminationSignals};
  ScopedSignalActions interrupts_{kInterrupts, SignalHandler(noteInterrupt)};
};

bool stopRequested() { return gInterrupted != 0 || TerminationPending(); }

// ---- the transaction ----------------------------------------------------------------

// One file of the archive on its way to its place.
struct Placement {
  std::string target;  // absolute path
  std::string dir;
  std::string base;
  bool dump = false;
  std::string temp;  // beside the target; a dump's lies in the private directory as `base`
  bool replaces = false;  // a file stands at the target, to be exchanged
};

class Restore {
 public:
  ~Restore() { rollBack(); }

  bool stopped() const { return stopped_; }
  // Where a dump stayed because its own name was taken.
  const std::vector<std::string>& notes() const { return notes_; }

  // Places one member beside its target: a directory is made, a file streamed from the
  // reader. Nothing at a target changes yet.
  Status Take(const ArchiveEntry& m, ArchiveReader& reader) {
    const std::string target = "/" + m.name;
    if (m.directory) return reach(target, true).error;
    Placement p;
    p.target = target;
    p.dir = DirectoryOf(target);
    p.base = BaseNameOf(target);
    p.dump = m.dump;
    const auto dir = reach(p.dir, !p.dump);
    if (dir.error) return dir.error;
    if (dir.value < 0) return systemError("open", p.dir, ENOENT);
    struct stat st {};
    const bool exists = ::fstatat(dir.value, p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Whatever waits at the dump's name in /tmp is someone else's: it is exchanged, never followed.
    if (exists && !p.dump && S_ISLNK(st.st_mode)) return linkError(target);
    if (exists && !p.dump && S_ISDIR(st.st_mode)) return MakeError("Ziel ist ein Verzeichnis: " + Printable(target));
    // The archive's owner only where it gives the file to nobody new; a dump is root's alone.
    const bool keepOwner = !p.dump && (m.uid == 0 || (exists && st.st_uid == m.uid));
    const uid_t uid = keepOwner ? m.uid : 0;
    const gid_t gid = keepOwner ? m.gid : 0;
    // No set-user, set-group or sticky bit on a configuration file.
    const mode_t mode = p.dump ? 0600 : (m.permissions & 0777);

    auto file = p.dump ? createDumpFile(dir.value, p) : CreateFileAt(dir.value, "." + p.base.substr(0, 200) + ".korvane-", 0600, p.temp);
    if (!file.ok()) {
      p.temp.clear();
      // A dump's failure already says where it failed: its private directory or its file.
      if (p.dump) return file.error;
      return systemError("open", target, errno);
    }
    placements_.push_back(p);
    if (auto err = stream(reader, file.value.get(), m)) return err;
    if (stopped_) return std::nullopt;
    if (::fchown(file.value.get(), uid, gid) != 0) return systemError("chown", target, errno);
    if (::fchmod(file.value.get(), mode) != 0) return systemError("chmod", target, errno);
    if (::fsync(file.value.get()) != 0) return systemError("fsync", target, errno);
    if (const int err = file.value.close()) return systemError("close", target, err);
    return std::nullopt;
  }

  // Puts every file in its place, or none. Each target is checked first; then the
  // configuration files are exchanged with what stands there, so that a rename that
  // fails can still be undone; then the dumps take their names; only then do the old
  // files go.
  Status Commit() {
    // 1. Nothing at a target may keep a rename from succeeding.
    for (auto& p : placements_) {
      if (p.dump) continue;
      if (auto err = checkTarget(p)) return err;
    }
    // 2. The configuration files into place, undone at the first that fails.
    std::vector<Placement*> swapped;
    for (auto& p : placements_) {
      if (p.dump) continue;
      const int dirFd = dirs_.at(p.dir).get();
      const unsigned flags = p.replaces ? RENAME_EXCHANGE : RENAME_NOREPLACE;
      if (::renameat2(dirFd, p.temp.c_str(), dirFd, p.base.c_str(), flags) != 0) {
        const int err = errno;
        return undo(swapped, MakeError("rename " + Printable(p.target) + ": " + std::strerror(err)));
      }
      swapped.push_back(&p);
    }
    // 3. The dumps, where others can meddle: a failure still puts everything back.
    for (auto& p : placements_) {
      if (!p.dump) continue;
      if (auto err = placeDump(dirs_.at(p.dir).get(), p)) return undo(swapped, *err);
      p.temp.clear();
    }
    // 4. Only now the old files go: what was replaced is at the temporary names.
    for (Placement* p : swapped) {
      if (p->replaces) (void)::unlinkat(dirs_.at(p->dir).get(), p->temp.c_str(), 0);
      p->temp.clear();
    }
    created_.clear();  // a directory we made now holds what is in place
    for (const auto& [path, fd] : dirs_) (void)::fsync(fd.get());
    return std::nullopt;
  }

 private:
  static Error linkError(const std::string& path) {
    return MakeError("Ziel ist eine symbolische Verknüpfung: " + Printable(path));
  }

  // What stands at a target now: nothing, or a file that a rename can replace. A link,
  // a directory, a mount point or an immutable file there would make the rename fail or
  // go astray.
  Status checkTarget(Placement& p) {
    const int dirFd = dirs_.at(p.dir).get();
    struct statx st {};
    if (::statx(dirFd, p.base.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) != 0) {
      if (errno != ENOENT) return systemError("stat", p.target, errno);
      p.replaces = false;
      return std::nullopt;
    }
    if (S_ISLNK(st.stx_mode)) return linkError(p.target);
    if (S_ISDIR(st.stx_mode)) return MakeError("Ziel ist ein Verzeichnis: " + Printable(p.target));
    const auto attribute = [&](std::uint64_t bit) { return (st.stx_attributes_mask & st.stx_attributes & bit) != 0; };
    if (attribute(STATX_ATTR_MOUNT_ROOT)) return MakeError("Ziel ist ein Einhängepunkt: " + Printable(p.target));
    if (attribute(STATX_ATTR_IMMUTABLE) || attribute(STATX_ATTR_APPEND)) {
      return MakeError("Ziel ist schreibgeschützt (chattr): " + Printable(p.target));
    }
    p.replaces = true;
    return std::nullopt;
  }

  // Puts back what the exchanges replaced, newest first; the error names what could not
  // go back.
  Error undo(const std::vector<Placement*>& swapped, const Error& cause) {
    std::string stuck;
    for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) {
      const Placement& p = **it;
      const int dirFd = dirs_.at(p.dir).get();
      const unsigned flags = p.replaces ? RENAME_EXCHANGE : RENAME_NOREPLACE;
      if (::renameat2(dirFd, p.base.c_str(), dirFd, p.temp.c_str(), flags) != 0) {
        stuck += (stuck.empty() ? "" : ", ") + Printable(p.target);
      }
    }
    return MakeError(stuck.empty() ? cause.message : cause.message + "; bereits ersetzt: " + stuck);
  }

  // The directory at `path`, reached from "/" without following a link; -1 when it is
  // missing and `create` is false. A missing one is made root's, 0755. One level after
  // the other from the deepest one already open, and only `path` itself is kept open.
  Result<int> reach(const std::string& path, bool create) {
    Result<int> r{-1, std::nullopt};
    // 1. "/", and the deepest directory on the way that is open already.
    if (dirs_.find(std::string_view("/")) == dirs_.end()) {
      Fd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!root.open()) {
        r.error = systemError("open", "/", errno);
        return r;
      }
      dirs_.emplace("/", std::move(root));
    }
    std::size_t known = path.size();
    auto found = dirs_.find(std::string_view(path));
    while (found == dirs_.end()) {
      known = path.rfind('/', known - 1);
      found = dirs_.find(known == 0 ? std::string_view("/") : std::string_view(path).substr(0, known));
    }
    if (known == path.size()) {
      r.value = found->second.get();
      return r;
    }
    // 2. Each level below it, through the descriptor of the one above.
    Fd level;
    int parent = found->second.get();
    for (std::size_t start = known + 1; start <= path.size();) {
      std::size_t stop = path.find('/', start);
      if (stop == std::string::npos) stop = path.size();
      const std::string name = path.substr(start, stop - start);
      Fd next = openLevel(parent, name, path, stop, create, r.error);
      if (r.error || !next.open()) return r;
      level = std::move(next);
      parent = level.get();
      start = stop + 1;
    }
    r.value = level.get();
    dirs_.emplace(path, std::move(level));
    return r;
  }

  // One directory `name` in `parent`, made when missing and `create` is set; the first
  // `end` bytes of `path` name it in errors. Not open when it is missing or on an error.
  Fd openLevel(int parent, const std::string& name, const std::string& path, std::size_t end, bool create,
               Status& error) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd fd(::openat(parent, name.c_str(), kFlags));
    if (!fd.open() && errno == ENOENT && create) {
      const std::string made = path.substr(0, end);
      if (::mkdirat(parent, name.c_str(), 0755) != 0) {
        error = systemError("mkdir", made, errno);
        return {};
      }
      created_.push_back(made);
      fd = Fd(::openat(parent, name.c_str(), kFlags));
      if (fd.open() && (::fchown(fd.get(), 0, 0) != 0 || ::fchmod(fd.get(), 0755) != 0)) {
        error = systemError("chown", made, errno);
        return {};
      }
    }
    if (fd.open()) return fd;
    const int err = errno;
    if (err == ENOENT && !create) return {};
    const std::string shown = path.substr(0, end);
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      error = S_ISLNK(st.st_mode) ? linkError(shown) : MakeError("Ziel ist kein Verzeichnis: " + Printable(shown));
    } else {
      error = systemError("open", shown, err);
    }
    return {};
  }

  // The dump's file in a directory of our own below /tmp, under its final name.
  Result<Fd> createDumpFile(int tmpFd, Placement& p) {
    Result<Fd> r;
    if (dumpDir_.fd() < 0) {
      auto made = PrivateDir::Create(tmpFd, p.dir);
      if (!made.ok()) {
        r.error = made.error;
        return r;
      }
      dumpDir_ = std::move(made.value);
    }
    r.value = Fd(::openat(dumpDir_.fd(), p.base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!r.value.open()) r.error = systemError("open", p.target, errno);
    p.temp = p.base;
    return r;
  }

  Status stream(ArchiveReader& reader, int fd, const ArchiveEntry& m) {
    std::int64_t written = 0;
    int ioError = 0;
    bool tooLong = false;
    const Status read = reader.ReadData([&](std::string_view piece) -> Status {
      if (stopRequested()) {
        stopped_ = true;
        return MakeError("");
      }
      if (static_cast<std::int64_t>(piece.size()) > m.size - written) {
        tooLong = true;
        return MakeError("");
      }
      ioError = WriteAll(fd, piece);
      if (ioError != 0) return MakeError("");
      written += static_cast<std::int64_t>(piece.size());
      return std::nullopt;
    });
    if (stopped_) return std::nullopt;
    if (ioError != 0) return systemError("write", "/" + m.name, ioError);
    if (tooLong) return invalid(m.name + ": mehr Daten als angegeben");
    if (read) return invalid(read->message);
    if (written != m.size) return invalid(m.name + ": kürzer als angegeben");
    return std::nullopt;
  }

  // The dump takes its name in /tmp without removing anything another account put there:
  // a free name is taken, a file or link there is exchanged for ours and dropped (one
  // name, never a tree). Where a directory stands, the dump stays in our directory.
  Status placeDump(int tmpFd, const Placement& p) {
    const int own = dumpDir_.fd();
    const char* name = p.base.c_str();
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (::renameat2(own, name, tmpFd, name, RENAME_NOREPLACE) == 0) return std::nullopt;
      if (errno != EEXIST) return MakeError("rename " + Printable(p.target) + ": " + std::strerror(errno));
      struct stat st {};
      if (::fstatat(tmpFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone again: take the free name
      if (S_ISDIR(st.st_mode)) return keepInOwnDirectory(p);
      if (::renameat2(own, name, tmpFd, name, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) continue;
        return MakeError("rename " + Printable(p.target) + ": " + std::strerror(errno));
      }
      // A directory put there meanwhile goes back where it was.
      if (::fstatat(own, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        if (::renameat2(own, name, tmpFd, name, RENAME_EXCHANGE) != 0) {
          return MakeError("rename " + Printable(p.target) + ": " + std::strerror(errno));
        }
        return keepInOwnDirectory(p);
      }
      (void)::unlinkat(own, name, 0);
      return std::nullopt;
    }
    return keepInOwnDirectory(p);
  }

  Status keepInOwnDirectory(const Placement& p) {
    dumpDir_.Keep();
    notes_.push_back(dumpDir_.path() + "/" + p.base + " (" + p.target + " ist belegt)");
    return std::nullopt;
  }

  // Before the renames: every temporary file and every directory we made goes again.
  void rollBack() {
    for (auto& p : placements_) {
      if (!p.temp.empty() && !p.dump) (void)::unlinkat(dirs_.at(p.dir).get(), p.temp.c_str(), 0);
    }
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) (void)::rmdir(it->c_str());
  }

  std::map<std::string, Fd, std::less<>> dirs_;
  std::vector<std::string> created_;
  std::vector<Placement> placements_;
  // Declared after dirs_, so it goes before the descriptor of /tmp it lives in.
  PrivateDir dumpDir_;
  std::vector<std::string> notes_;
  bool stopped_ = false;
};

// Where the operator's archive lies: a name in the checked backup store, or a path.
struct ArchiveSource {
  std::string shown;  // as the header names it
  Fd store;           // the store, when the archive was named in it
  std::string path;   // the name in the store, or an absolute path
};

// The operator's path as an absolute one, so that no later change of directory moves it.
std::string absolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  const std::string dir = cwd;
  return (dir == "/" ? "" : dir) + "/" + path;
}

// A bare name not in the store: where it was looked for, and the form that names a file
// of the working directory, should one of that name lie there.
Error missingFromStore(const std::string& store, const std::string& word) {
  std::string message = "Datei nicht gefunden: " + store + "/" + word;
  struct stat st {};
  if (::stat(word.c_str(), &st) == 0 && S_ISREG(st.st_mode)) message += " (eine Datei hier: ./" + word + ")";
  return MakeError(message);
}

Result<ArchiveSource> locateArchive(const std::string& word) {
  Result<ArchiveSource> r;
  if (word.find('/') != std::string::npos) {
    if (!FileExists(word)) r.error = MakeError("Datei nicht gefunden: " + word);
    r.value = {word, Fd(), absolutePath(word)};
    return r;
  }
  const std::string store(paths::kBackupDir.path);
  const Error missing = missingFromStore(store, word);
  if (!FileExists(store)) {
    r.error = missing;
    return r;
  }
  // The store is checked as the backup checks it, then used through its descriptor.
  bool refused = false;
  auto dir = OpenGuardedDirectory(store, ::geteuid(), refused);
  if (!dir.ok()) {
    r.error = Wrap(refused ? "✗ Backup-Verzeichnis: " : "Backup-Verzeichnis: ", *dir.error);
    return r;
  }
  struct stat st {};
  if (::fstatat(dir.value.get(), word.c_str(), &st, 0) != 0) {
    r.error = missing;
    return r;
  }
  r.value = {store + "/" + word, std::move(dir.value), word};
  return r;
}

// The archive, opened once: the bytes that are judged are the bytes that get restored.
Result<Fd> openArchive(const ArchiveSource& source) {
  Result<Fd> r;
  const int at = source.store.open() ? source.store.get() : AT_FDCWD;
  r.value = Fd(::openat(at, source.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!r.value.open() || ::fstat(r.value.get(), &st) != 0) {
    r.error = invalid(source.shown + ": " + std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    r.error = invalid(source.shown + ": keine Datei");
  }
  return r;
}

// What root may fill in /tmp with dumps.
std::int64_t freeSpaceOfTmp() {
  struct statvfs vfs {};
  if (::statvfs(std::string(paths::kDbDumpPrefix.substr(0, paths::kDbDumpPrefix.rfind('/'))).c_str(), &vfs) != 0) {
    return 0;
  }
  const auto bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return bytes > static_cast<unsigned long long>(kNoDumpLimit) ? kNoDumpLimit : static_cast<std::int64_t>(bytes);
}

// Where dumps had to stay, the dumps /tmp had no room for, or that the operator stopped it.
struct RestoreOutcome {
  std::vector<std::string> notes;
  std::vector<std::string> leftOut;
  bool stopped = false;
};

Result<RestoreOutcome> restoreArchive(const ArchiveSource& source) {
  Result<RestoreOutcome> r;
  if (!ArchiveReader::Available()) {
    r.error = MakeError("libarchive nicht verfügbar (Paket libarchive13)");
    return r;
  }
  const auto fd = openArchive(source);
  if (!fd.ok()) {
    r.error = fd.error;
    return r;
  }
  auto reader = ArchiveReader::OpenFd(fd.value.get());
  if (!reader.ok()) {
    r.error = invalid(reader.error->message);
    return r;
  }
  const std::int64_t tmpRoom = freeSpaceOfTmp();
  BackupJudge judge(tmpRoom);
  Restore restore;
  for (;;) {
    if (stopRequested()) {
      r.value.stopped = true;
      return r;
    }
    auto header = reader.value.Next();
    if (!header.ok()) {
      r.error = invalid(header.error->message);
      return r;
    }
    if (!header.value) break;
    const auto entry = judge.Admit(*header.value);
    if (!entry.ok()) {
      r.error = entry.error;
      return r;
    }
    if (entry.value.overTmp) {
      r.value.leftOut.push_back("Datenbank-Dump nicht wiederhergestellt: /" + Printable(entry.value.name) + " ist " +
                                formatBytes(entry.value.size) + " groß, in /tmp sind " + formatBytes(tmpRoom) +
                                " frei");
      continue;
    }
    r.error = restore.Take(entry.value, reader.value);
    if (r.error) return r;
    if (restore.stopped()) {
      r.value.stopped = true;
      return r;
    }
  }
  if ((r.error = judge.Finish())) return r;
  r.error = restore.Commit();
  r.value.notes = restore.notes();
  return r;
}

}  // namespace

Result<ArchiveEntry> BackupJudge::Admit(const ArchiveMember& h) {
  Result<ArchiveEntry> r;
  if (++count_ > kMaxMembers) {
    r.error = invalid("mehr als " + std::to_string(kMaxMembers) + " Einträge");
    return r;
  }
  if (!h.name) {
    r.error = invalid("Eintrag ohne lesbaren Namen");
    return r;
  }
  std::string_view name = *h.name;
  const bool directory = h.type == MemberType::kDirectory;
  if (directory && name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
  if (auto why = overLimits(name)) {
    r.error = invalid(*why);
    return r;
  }
  if (auto why = refusal(h, name)) {
    r.error = invalid(*why);
    return r;
  }
  if (!names_.emplace(name).second) {
    r.error = invalid(std::string(name) + ": doppelt");
    return r;
  }
  // A file cannot also be the directory of another member, whichever comes first.
  if (!directory && directories_.count(name) != 0) {
    r.error = invalid(std::string(name) + ": Datei und Verzeichnis zugleich");
    return r;
  }
  // From the nearest parent up, until one is known: its own parents are known with it.
  for (std::size_t slash = name.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = name.rfind('/', slash - 1)) {
    const std::string_view parent = name.substr(0, slash);
    if (directories_.find(parent) != directories_.end()) break;
    if (files_.find(parent) != files_.end()) {
      r.error = invalid(std::string(parent) + ": Datei und Verzeichnis zugleich");
      return r;
    }
    directories_.emplace(parent);
  }
  (directory ? directories_ : files_).emplace(name);
  const bool dump = !directory && isDumpName(name);
  // A dump that /tmp has no room for is passed over; the configuration comes back without it.
  const bool overTmp = dump && *h.size > dumpLimit_ - dumpBytes_;
  std::int64_t& sum = dump ? dumpBytes_ : configurationBytes_;
  if (!overTmp) sum += *h.size;
  if (!dump && sum > kMaxArchiveBytes) {
    r.error = invalid("zusammen größer als 64 MiB");
    return r;
  }
  r.value = {std::string(name), directory, *h.size, h.permissions, h.uid, h.gid, dump, overTmp};
  return r;
}

Status BackupJudge::Finish() const {
  if (count_ == 0) return invalid("enthält keine Dateien");
  return std::nullopt;
}

Result<std::vector<ArchiveMember>> archiveHeaders(std::string_view bytes) {
  Result<std::vector<ArchiveMember>> r;
  auto reader = ArchiveReader::Open(bytes);
  if (!reader.ok()) {
    r.error = invalid(reader.error->message);
    return r;
  }
  while (r.value.size() <= kMaxMembers) {
    auto header = reader.value.Next();
    if (!header.ok()) {
      r.error = invalid(header.error->message);
      return r;
    }
    if (!header.value) break;
    r.value.push_back(std::move(*header.value));
  }
  return r;
}

Result<std::vector<ArchiveEntry>> backupMembers(const std::vector<ArchiveMember>& headers, std::int64_t dumpLimit) {
  Result<std::vector<ArchiveEntry>> r;
  BackupJudge judge(dumpLimit);
  for (const auto& h : headers) {
    auto entry = judge.Admit(h);
    if (!entry.ok()) {
      r.error = entry.error;
      return r;
    }
    r.value.push_back(std::move(entry.value));
  }
  r.error = judge.Finish();
  return r;
}

namespace {

// Reads the archive through `fd` once, judging each header before the data behind it, and
// hands each admitted member to `take`, when there is one.
Status judgeEach(int fd, const BackupMemberReader& take) {
  auto reader = ArchiveReader::OpenFd(fd);
  if (!reader.ok()) return invalid(reader.error->message);
  BackupJudge judge(kNoDumpLimit);
  for (;;) {
    auto header = reader.value.Next();
    if (!header.ok()) return invalid(header.error->message);
    if (!header.value) break;
    const auto entry = judge.Admit(*header.value);
    if (!entry.ok()) return entry.error;
    if (take) {
      if (auto err = take(entry.value, reader.value)) return err;
    }
  }
  return judge.Finish();
}

}  // namespace

Status checkRestorable(int fd) { return judgeEach(fd, {}); }

Status readNamedBackup(const std::string& word, std::string& shown, const BackupMemberReader& take) {
  if (!ArchiveReader::Available()) return MakeError("libarchive nicht verfügbar (Paket libarchive13)");
  const auto source = locateArchive(word);
  if (!source.ok()) return source.error;
  shown = source.value.shown;
  const auto fd = openArchive(source.value);
  if (!fd.ok()) return fd.error;
  return judgeEach(fd.value.get(), take);
}

Status ExecuteRestore(const Args& args) {
  if (args.size() < 2 || args[0] != "config") return WrongWords();
  if (auto err = RequireRoot()) return err;
  const auto source = locateArchive(args[1]);
  if (!source.ok()) return source.error;

  Header("Konfigurations-Wiederherstellung");
  // The operator's word may hold control bytes: shown, never obeyed.
  Print("  Backup: " + Value_(PrintableField(source.value.shown)) + "\n");
  Print("\n");
  PrintColouredLine(Warning_, "⚠  Alle aktuellen Konfigurationen werden überschrieben.");
  if (!Confirm("Backup jetzt wiederherstellen?")) return PrintCancelled();

  ProgressLine progress("Entpacke Backup...");
  Result<RestoreOutcome> outcome;
  {
    // Temporary files go before a held-back signal can end us.
    const ScopedRestoreSignals signals;
    outcome = restoreArchive(source.value);
  }
  if (outcome.error) {
    progress.Failed();
    return outcome.error;
  }
  if (outcome.value.stopped) {
    progress.Failed();
    return PrintCancelled();
  }
  progress.Ok();
  PrintColouredLine(Ok_, "✓ Backup wiederhergestellt.");
  for (const auto& note : outcome.value.notes) PrintColouredLine(Warning_, "Datenbank-Dump unter " + Printable(note));
  for (const auto& line : outcome.value.leftOut) PrintColouredLine(Warning_, line);
  PrintColouredLine(Warning_, "Neustart empfohlen: execute reboot");
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
