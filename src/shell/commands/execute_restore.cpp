// `execute restore config`: reads the archive with libarchive, checks every header before
// anything is written, then restores as one transaction: each file goes to a temporary
// file beside its target, and only when all are written are they renamed into place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/fd.h"
#include "core/files.h"
#include "core/paths.h"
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
  if (*member.size > kMaxMemberBytes) return quoted + ": größer als 16 MiB";
  return std::nullopt;
}

// ---- the transaction ----------------------------------------------------------------

std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// One file of the archive on its way to its place.
struct Placement {
  std::size_t member = 0;  // index in the archive
  std::string target;      // absolute path
  std::string dir;
  std::string base;
  bool dump = false;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  std::string temp;  // the temporary name beside the target, once created
};

class Restore {
 public:
  ~Restore() { rollBack(); }

  // Checks every target without changing anything: no link on the way, no directory where
  // a file goes. Decides each file's owner.
  Status Plan(const std::vector<ArchiveEntry>& members) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      const ArchiveEntry& m = members[i];
      const std::string target = "/" + m.name;
      if (m.directory) {
        if (auto err = reach(target, false).error) return err;
        continue;
      }
      Placement p;
      p.member = i;
      p.target = target;
      std::tie(p.dir, p.base) = splitPath(target);
      p.dump = isDumpName(m.name);
      p.mode = m.permissions & 0777;  // no set-user, set-group or sticky bit on a configuration file
      const auto dir = reach(p.dir, false);
      if (dir.error) return dir.error;
      struct stat st {};
      const bool exists = dir.value >= 0 && ::fstatat(dir.value, p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      // Whatever waits at the dump's name in /tmp is someone else's: it is removed, never followed.
      if (exists && !p.dump && S_ISLNK(st.st_mode)) return linkError(target);
      if (exists && !p.dump && S_ISDIR(st.st_mode)) return MakeError("Ziel ist ein Verzeichnis: " + Printable(target));
      // The archive's owner only where it gives the file to nobody new.
      const bool keepOwner = m.uid == 0 || (exists && !p.dump && st.st_uid == m.uid);
      p.uid = keepOwner ? m.uid : 0;
      p.gid = keepOwner ? m.gid : 0;
      placements_.push_back(std::move(p));
    }
    // The dump goes first: it is the one target others can meddle with.
    std::stable_partition(placements_.begin(), placements_.end(), [](const Placement& p) { return p.dump; });
    return std::nullopt;
  }

  // Creates the missing directories and writes every file beside its target, synced.
  Status Stage(std::string_view bytes, const std::vector<ArchiveEntry>& members) {
    for (const auto& m : members) {
      if (!m.directory) continue;
      if (auto err = reach("/" + m.name, true).error) return err;
    }
    for (const auto& p : placements_) {
      if (auto err = reach(p.dir, true).error) return err;
    }
    std::map<std::size_t, Placement*> byMember;
    for (auto& p : placements_) byMember[p.member] = &p;
    auto reader = ArchiveReader::Open(bytes);
    if (!reader.ok()) return invalid(reader.error->message);
    for (std::size_t i = 0;; ++i) {
      auto header = reader.value.Next();
      if (!header.ok()) return invalid(header.error->message);
      if (!header.value) break;
      const auto found = byMember.find(i);
      if (found == byMember.end()) continue;
      if (auto err = write(reader.value, *found->second, members[i].size)) return err;
    }
    for (const auto& p : placements_) {
      if (p.temp.empty()) return invalid(p.target.substr(1) + ": fehlt beim zweiten Lesen");
    }
    return std::nullopt;
  }

  // Renames every file into place, the dump first.
  Status Commit() {
    std::vector<std::string> replaced;
    for (auto& p : placements_) {
      const int dirFd = dirs_.at(p.dir).get();
      if (p.dump) clearDumpName(dirFd, p.base);
      int attempts = 0;
      while (::renameat(dirFd, p.temp.c_str(), dirFd, p.base.c_str()) != 0) {
        const int err = errno;
        // Someone put a directory there again: clear it and try once more.
        if (p.dump && (err == EISDIR || err == ENOTEMPTY || err == EEXIST) && ++attempts < 3) {
          clearDumpName(dirFd, p.base);
          continue;
        }
        std::string message = "rename " + Printable(p.target) + ": " + std::strerror(err);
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
    const auto [parentPath, name] = splitPath(path);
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

  Status write(ArchiveReader& reader, Placement& p, std::int64_t size) {
    const int dirFd = dirs_.at(p.dir).get();
    auto file = CreateFileAt(dirFd, "." + p.base.substr(0, 200) + ".korvane-", 0600, p.temp);
    if (!file.ok()) {
      p.temp.clear();
      return systemError("open", p.target, errno);
    }
    std::int64_t written = 0;
    int ioError = 0;
    const Status read = reader.ReadData(size, [&](std::string_view piece) -> Status {
      ioError = WriteAll(file.value.get(), piece);
      if (ioError != 0) return MakeError("write");
      written += static_cast<std::int64_t>(piece.size());
      return std::nullopt;
    });
    if (ioError != 0) return systemError("write", p.target, ioError);
    if (read) return invalid(p.target.substr(1) + ": " + read->message);
    if (written != size) return invalid(p.target.substr(1) + ": kürzer als angegeben");
    if (::fchown(file.value.get(), p.uid, p.gid) != 0) return systemError("chown", p.target, errno);
    if (::fchmod(file.value.get(), p.mode) != 0) return systemError("chmod", p.target, errno);
    if (::fsync(file.value.get()) != 0) return systemError("fsync", p.target, errno);
    if (const int err = file.value.close()) return systemError("close", p.target, err);
    return std::nullopt;
  }

  static void clearDumpName(int dirFd, const std::string& base) {
    struct stat st {};
    if (::fstatat(dirFd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      RemoveTreeAt(dirFd, base);
    }
  }

  // Before the renames: every temporary file and every directory we made goes again.
  void rollBack() {
    for (auto& p : placements_) {
      if (!p.temp.empty()) (void)::unlinkat(dirs_.at(p.dir).get(), p.temp.c_str(), 0);
    }
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) (void)::rmdir(it->c_str());
  }

  std::map<std::string, Fd> dirs_;
  std::vector<std::string> created_;
  std::vector<Placement> placements_;
};

// The operator's archive, read whole into memory: the bytes that were checked are the
// bytes that get restored, whatever happens to the file meanwhile.
Result<std::string> readArchiveFile(const std::string& path) {
  Result<std::string> r;
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd.open() || ::fstat(fd.get(), &st) != 0) {
    r.error = invalid(path + ": " + std::strerror(errno));
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.error = invalid(path + ": keine Datei");
    return r;
  }
  // A backup of the largest content allowed, with its headers, stays well below this.
  constexpr std::int64_t kMaxArchiveFile = kMaxArchiveBytes + (std::int64_t{32} << 20);
  if (st.st_size > kMaxArchiveFile) {
    r.error = invalid(path + ": größer als 96 MiB");
    return r;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = invalid(path + ": " + std::strerror(errno));
      return r;
    }
    if (n == 0) break;
    r.value.append(buf, static_cast<std::size_t>(n));
    if (static_cast<std::int64_t>(r.value.size()) > kMaxArchiveFile) {
      r.error = invalid(path + ": größer als 96 MiB");
      return r;
    }
  }
  return r;
}

Status restoreArchive(const std::string& path) {
  if (!ArchiveReader::Available()) return MakeError("libarchive nicht verfügbar (Paket libarchive13)");
  const auto bytes = readArchiveFile(path);
  if (!bytes.ok()) return bytes.error;
  const auto headers = archiveHeaders(bytes.value);
  if (!headers.ok()) return headers.error;
  const auto members = backupMembers(headers.value);
  if (!members.ok()) return members.error;
  Restore restore;
  if (auto err = restore.Plan(members.value)) return err;
  if (auto err = restore.Stage(bytes.value, members.value)) return err;
  return restore.Commit();
}

// The operator's path as an absolute one, so that no later change of directory moves it.
std::string absolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  const std::string dir = cwd;
  return (dir == "/" ? "" : dir) + "/" + path;
}

}  // namespace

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

Result<std::vector<ArchiveEntry>> backupMembers(const std::vector<ArchiveMember>& headers) {
  Result<std::vector<ArchiveEntry>> r;
  if (headers.size() > kMaxMembers) {
    r.error = invalid("mehr als " + std::to_string(kMaxMembers) + " Einträge");
    return r;
  }
  std::set<std::string> seen;
  std::int64_t total = 0;
  for (const auto& h : headers) {
    if (!h.name) {
      r.error = invalid("Eintrag ohne lesbaren Namen");
      return r;
    }
    std::string_view name = *h.name;
    if (h.type == MemberType::kDirectory && name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
    if (auto why = refusal(h, name)) {
      r.error = invalid(*why);
      return r;
    }
    if (!seen.emplace(name).second) {
      r.error = invalid(std::string(name) + ": doppelt");
      return r;
    }
    total += *h.size;
    if (total > kMaxArchiveBytes) {
      r.error = invalid("zusammen größer als 64 MiB");
      return r;
    }
    r.value.push_back({std::string(name), h.type == MemberType::kDirectory, *h.size, h.permissions, h.uid, h.gid});
  }
  if (r.value.empty()) r.error = invalid("enthält keine Dateien");
  // A file cannot also be the directory of another member.
  std::set<std::string_view> files;
  for (const auto& m : r.value) {
    if (!m.directory) files.insert(m.name);
  }
  for (const auto& m : r.value) {
    for (std::size_t slash = m.name.find('/'); slash != std::string::npos; slash = m.name.find('/', slash + 1)) {
      const std::string parent = m.name.substr(0, slash);
      if (files.count(parent) != 0) {
        r.error = invalid(parent + ": Datei und Verzeichnis zugleich");
        return r;
      }
    }
  }
  return r;
}

Status ExecuteRestore(const Args& args) {
  if (args.size() < 2 || args[0] != "config") return WrongWords();
  if (auto err = RequireRoot()) return err;
  const std::string& archive = args[1];
  if (!FileExists(archive)) return MakeError("Datei nicht gefunden: " + archive);
  const std::string absolute = absolutePath(archive);

  Header("Konfigurations-Wiederherstellung");
  Print("  Backup: " + Value_(archive) + "\n");
  Print("\n");
  PrintColouredLine(Warning_, "⚠  Alle aktuellen Konfigurationen werden überschrieben.");
  if (!Confirm("Backup jetzt wiederherstellen?")) return PrintCancelled();

  ProgressLine progress("Entpacke Backup...");
  Status err;
  {
    // Temporary files go before a held-back signal can end us.
    const ScopedHoldTermination holdTermination;
    err = restoreArchive(absolute);
  }
  if (err) {
    progress.Failed();
    return err;
  }
  progress.Ok();
  PrintColouredLine(Ok_, "✓ Backup wiederhergestellt.");
  PrintColouredLine(Warning_, "Neustart empfohlen: execute reboot");
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
