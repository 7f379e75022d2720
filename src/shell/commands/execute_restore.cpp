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

Error systemError(std::string_view op, std::string_view path, int err) {
  return MakeError(std::string(op) + " " + Printable(path) + ": " + std::strerror(err));
}

// Why a member cannot come from a backup; none when it can. `name` is without a
// directory's trailing "/"; `dumpRoom` is what is left for dumps.
std::optional<std::string> refusal(const ArchiveMember& member, std::string_view name, std::int64_t dumpRoom) {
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
  if (!directory && isDumpName(name)) {
    if (*member.size > dumpRoom) return quoted + ": größer als der freie Platz in /tmp (" + formatBytes(dumpRoom) + ")";
    return std::nullopt;
  }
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

  // Renames every file into place, the dump first: it is the one target others can meddle with.
  Status Commit() {
    std::stable_partition(placements_.begin(), placements_.end(), [](const Placement& p) { return p.dump; });
    std::vector<std::string> replaced;
    for (auto& p : placements_) {
      const int dirFd = dirs_.at(p.dir).get();
      const Status err = p.dump ? placeDump(dirFd, p) : renameInto(dirFd, p);
      if (err) {
        std::string message = err->message;
        if (!replaced.empty()) {
          std::string names;
          for (const auto& r : replaced) names += (names.empty() ? "" : ", ") + Printable(r);
          message += "; bereits ersetzt: " + names;
        }
        return MakeError(message);
      }
      p.temp.clear();
      created_.clear();  // a directory we made may now hold what is already in place
      replaced.push_back(p.target);
    }
    for (const auto& [path, fd] : dirs_) (void)::fsync(fd.get());
    return std::nullopt;
  }

 private:
  static Error linkError(const std::string& path) {
    return MakeError("Ziel ist eine symbolische Verknüpfung: " + Printable(path));
  }

  // The directory at `path`, reached from "/" without following a link; -1 when it is
  // missing and `create` is false. A missing one is made root's, 0755.
  Result<int> reach(const std::string& path, bool create) {
    Result<int> r{-1, std::nullopt};
    if (const auto known = dirs_.find(path); known != dirs_.end()) {
      r.value = known->second.get();
      return r;
    }
    if (path == "/") {
      Fd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!root.open()) {
        r.error = systemError("open", "/", errno);
        return r;
      }
      r.value = root.get();
      dirs_.emplace(path, std::move(root));
      return r;
    }
    const std::string parentPath = DirectoryOf(path);
    const std::string name = BaseNameOf(path);
    const auto parent = reach(parentPath, create);
    if (parent.error || parent.value < 0) return parent;
    Fd fd(::openat(parent.value, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.open() && errno == ENOENT && create) {
      if (::mkdirat(parent.value, name.c_str(), 0755) != 0) {
        r.error = systemError("mkdir", path, errno);
        return r;
      }
      created_.push_back(path);
      fd = Fd(::openat(parent.value, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (fd.open() && (::fchown(fd.get(), 0, 0) != 0 || ::fchmod(fd.get(), 0755) != 0)) {
        r.error = systemError("chown", path, errno);
        return r;
      }
    }
    if (!fd.open()) {
      const int err = errno;
      if (err == ENOENT && !create) return r;
      struct stat st {};
      if ((err == ELOOP || err == ENOTDIR) && ::fstatat(parent.value, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        r.error = S_ISLNK(st.st_mode) ? linkError(path) : MakeError("Ziel ist kein Verzeichnis: " + Printable(path));
      } else {
        r.error = systemError("open", path, err);
      }
      return r;
    }
    r.value = fd.get();
    dirs_.emplace(path, std::move(fd));
    return r;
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

  Status renameInto(int dirFd, const Placement& p) {
    if (::renameat(dirFd, p.temp.c_str(), dirFd, p.base.c_str()) != 0) {
      return MakeError("rename " + Printable(p.target) + ": " + std::strerror(errno));
    }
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

  std::map<std::string, Fd> dirs_;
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

Result<ArchiveSource> locateArchive(const std::string& word) {
  Result<ArchiveSource> r;
  const Error missing = MakeError("Datei nicht gefunden: " + word);
  if (word.find('/') != std::string::npos) {
    if (!FileExists(word)) r.error = missing;
    r.value = {word, Fd(), absolutePath(word)};
    return r;
  }
  const std::string store(paths::kBackupDir.path);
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

// Where dumps had to stay, or that the operator stopped it.
struct RestoreOutcome {
  std::vector<std::string> notes;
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
  BackupJudge judge(freeSpaceOfTmp());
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
  if (auto why = refusal(h, name, dumpLimit_ - dumpBytes_)) {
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
  for (std::size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1)) {
    const std::string_view parent = name.substr(0, slash);
    if (files_.count(parent) != 0) {
      r.error = invalid(std::string(parent) + ": Datei und Verzeichnis zugleich");
      return r;
    }
    directories_.emplace(parent);
  }
  (directory ? directories_ : files_).emplace(name);
  const bool dump = !directory && isDumpName(name);
  std::int64_t& sum = dump ? dumpBytes_ : configurationBytes_;
  sum += *h.size;
  if (!dump && sum > kMaxArchiveBytes) {
    r.error = invalid("zusammen größer als 64 MiB");
    return r;
  }
  r.value = {std::string(name), directory, *h.size, h.permissions, h.uid, h.gid, dump};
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
  PrintColouredLine(Warning_, "Neustart empfohlen: execute reboot");
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
