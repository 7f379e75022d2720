#include "shell/commands/execute_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/fd.h"
#include "core/files.h"
#include "core/outside.h"
#include "core/paths.h"
#include "core/private_dir.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_common.h"

namespace korvane::commands {
namespace {

// The dump and the archive hold password hashes and the VRRP secret: nobody else may read them.
constexpr mode_t kPrivateUmask = 077;

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

std::string localTimestampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return backupTimestamp(local);
}

// The sources that exist as a directory or a file; links and special files at their
// own names stay out with the rest of what cannot be restored.
std::vector<std::string> existingPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> existing;
  for (const auto& path : paths) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) existing.push_back(path);
  }
  return existing;
}

// A child's error "<reason>: <error output>" taken apart.
std::pair<std::string, std::string> splitRunError(const std::string& message) {
  const std::size_t from = message.starts_with("signal: ") ? std::string_view("signal: ").size() : 0;
  const std::size_t colon = message.find(": ", from);
  if (colon == std::string::npos) return {message, ""};
  return {message.substr(0, colon), message.substr(colon + 2)};
}

// Dumps the database into the private directory, at the dump's path below it. The file
// exists afterwards even when the dump failed: empty then, as a cut dump must never be
// archived. `interrupted` tells when the operator stopped it.
Status dumpDatabase(const PrivateDir& staging, const std::string& dumpPath, bool& interrupted) {
  ProgressLine progress("PostgreSQL Dump...");
  const std::size_t slash = dumpPath.rfind('/');
  const std::string dir = dumpPath.substr(1, slash - 1);
  const std::string base = dumpPath.substr(slash + 1);
  Status err;
  Fd file;
  if (::mkdirat(staging.fd(), dir.c_str(), 0700) != 0) {
    err = MakeError(std::string("mkdir: ") + std::strerror(errno));
  } else {
    const Fd dirFd(::openat(staging.fd(), dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    file = Fd(::openat(dirFd.get(), base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.open()) {
      err = MakeError(std::string("open: ") + std::strerror(errno));
    } else {
      err = RunToFile(outside::kDocker, outside::kDockerDatabaseDumpArgs, file.get());
    }
  }
  if (!err) {
    progress.Ok();
    return std::nullopt;
  }
  if (file.open() && ::ftruncate(file.get(), 0) != 0) {
    progress.Failed();
    return MakeError(std::string("PostgreSQL Dump: ftruncate: ") + std::strerror(errno));
  }
  if (EndedByInterrupt(err)) {
    progress.Failed();
    interrupted = true;
    return std::nullopt;
  }
  progress.Finish(Warning_("✗ (Container nicht erreichbar)"));
  const auto [reason, output] = splitRunError(err->message);
  PrintColouredLine(Hint_, Printable(output.empty() ? reason : output.substr(0, output.find('\n'))));
  return std::nullopt;
}

// The archive while tar writes it: a fresh name of ours in the backup directory, which
// gives way to the final name only once the archive is whole and on disk.
class ArchiveFile {
 public:
  ArchiveFile(int dirFd, std::string finalName) : dirFd_(dirFd), finalName_(std::move(finalName)) {}
  ~ArchiveFile() {
    if (!tempName_.empty()) (void)::unlinkat(dirFd_, tempName_.c_str(), 0);
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  Status Create() {
    auto file = CreateFileAt(dirFd_, "." + finalName_ + ".", 0600, tempName_);
    if (!file.ok()) {
      tempName_.clear();
      return file.error;
    }
    fd_ = std::move(file.value);
    return std::nullopt;
  }
  int fd() const { return fd_.get(); }

  // The archive as written so far, for reading; the directory is one nobody else can change.
  Fd OpenForReading() const {
    return Fd(::openat(dirFd_, tempName_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  }

  // Syncs the archive and renames it to its final name (over one of the same second).
  Status Commit() {
    if (::fsync(fd_.get()) != 0) return MakeError(std::string("fsync: ") + std::strerror(errno));
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, finalName_.c_str()) != 0) {
      return MakeError(std::string("rename: ") + std::strerror(errno));
    }
    tempName_.clear();
    (void)::fsync(dirFd_);
    return std::nullopt;
  }

 private:
  int dirFd_;
  std::string finalName_;
  std::string tempName_;
  Fd fd_;
};

// Reads the finished archive as a restore would; without libarchive no restore runs at
// all, and the restore then names the missing package.
Status checkArchive(const ArchiveFile& archive) {
  if (!ArchiveReader::Available()) return std::nullopt;
  const Fd fd = archive.OpenForReading();
  if (!fd.open()) return MakeError(std::string("open: ") + std::strerror(errno));
  return checkRestorable(fd.get());
}

// Packs the archive into `archive`, leaving out what a restore could not take back.
Status packArchive(const ArchiveFile& archive, const PrivateDir& staging, const std::string& dumpPath) {
  const std::vector<std::string> sources = backupSources(dumpPath);
  const std::vector<std::string> configuration(sources.begin() + 1, sources.end());
  const std::vector<std::string> paths = existingPaths(configuration);
  std::vector<std::string> leftOut;
  for (const auto& path : configuration) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) leftOut.push_back(path);
  }
  for (auto& path : unrestorablePaths(paths)) leftOut.push_back(std::move(path));

  ProgressLine progress("Konfigurationsdateien...");
  std::vector<std::string> args = backupTarArgs(staging.path(), dumpPath, paths, leftOut);
  // Without root only what is readable can go in, as announced; the rest is skipped on purpose.
  if (!IsRoot()) args.insert(args.begin() + 2, "--ignore-failed-read");
  const Status run = RunToFile("tar", args, archive.fd());
  // An archive its own restore would refuse is no backup.
  const Status unrestorable = run ? std::nullopt : checkArchive(archive);
  if (!run && !unrestorable) {
    progress.Ok();
  } else {
    progress.Failed();
  }
  if (!leftOut.empty()) {
    std::string names;
    for (const auto& path : leftOut) names += (names.empty() ? "" : ", ") + path;
    PrintColouredLine(Warning_, Printable("Nicht gesichert (Verknüpfung oder Sonderdatei): " + names));
  }
  if (unrestorable) return Wrap("Backup: ", *unrestorable);
  if (!run) return std::nullopt;
  const auto [reason, output] = splitRunError(run->message);
  return MakeError("tar: " + output + ": " + reason);
}

void printArchiveCreated(const std::string& archivePath, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  Print("\n  " + Ok_("✓ Backup erstellt: " + archivePath) + "\n");
  Print("  Größe: " + formatBytes(st.st_size) + "\n");
}

void collectUnrestorable(const std::string& dir, std::vector<std::string>& found, int depth) {
  // Deeper than any configuration goes: a loop of bind mounts ends here.
  if (depth > 32) return;
  const auto names = ListDirectory(dir);
  if (!names) return;
  for (const auto& name : *names) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collectUnrestorable(path, found, depth + 1);
    } else if (!S_ISREG(st.st_mode)) {
      found.push_back(path);
    }
  }
}

}  // namespace

std::string formatBytes(std::int64_t bytes) {
  constexpr std::int64_t kUnit = 1024;
  char buf[64];
  if (bytes < kUnit) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
    return buf;
  }
  std::int64_t divisor = kUnit;
  int exponent = 0;
  for (std::int64_t n = bytes / kUnit; n >= kUnit; n /= kUnit) {
    divisor *= kUnit;
    ++exponent;
  }
  std::snprintf(buf, sizeof buf, "%.1f %cB", static_cast<double>(bytes) / static_cast<double>(divisor),
                "KMGTPE"[exponent]);
  return buf;
}

std::string backupTimestamp(const std::tm& local) {
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local) == 0) return "";
  return buf;
}

std::string backupArchivePath(std::string_view timestamp) {
  return std::string(paths::kBackupPrefix) + std::string(timestamp) + std::string(paths::kBackupSuffix);
}

std::string databaseDumpPath(std::string_view timestamp) {
  return std::string(paths::kDbDumpPrefix) + std::string(timestamp) + std::string(paths::kDbDumpSuffix);
}

std::vector<std::string> backupSources(std::string_view dumpPath) {
  return {std::string(dumpPath),          std::string(paths::kEtcDir.path), std::string(paths::kKeepalivedDir.path),
          std::string(paths::kNetplanDir), std::string(paths::kAppEnv),      std::string(paths::kAppVersion)};
}

std::vector<std::string> backupTarArgs(std::string_view dumpRoot, std::string_view dumpPath,
                                       const std::vector<std::string>& paths, const std::vector<std::string>& leftOut) {
  // tar's default names (the path without its leading slash), from two roots.
  const auto member = [](std::string_view path) { return std::string(path.substr(path.find_first_not_of('/'))); };
  std::vector<std::string> args{"czf", "-", "--hard-dereference"};
  if (!leftOut.empty()) {
    // Exact names: whatever a file is called, it is never read as a pattern.
    args.insert(args.end(), {"--anchored", "--no-wildcards"});
    for (const auto& path : leftOut) args.push_back("--exclude=" + member(path));
  }
  args.insert(args.end(), {"-C", std::string(dumpRoot), member(dumpPath)});
  if (paths.empty()) return args;
  args.insert(args.end(), {"-C", "/"});
  for (const auto& path : paths) args.push_back(member(path));
  return args;
}

std::vector<std::string> unrestorablePaths(const std::vector<std::string>& paths) {
  std::vector<std::string> found;
  for (const auto& path : paths) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collectUnrestorable(path, found, 0);
    } else if (!S_ISREG(st.st_mode)) {
      found.push_back(path);
    }
  }
  return found;
}

Status ExecuteBackup(const Args&) {
  Header("Konfigurations-Backup");
  const std::string timestamp = localTimestampNow();
  const std::string archivePath = backupArchivePath(timestamp);
  const std::string dumpPath = databaseDumpPath(timestamp);
  if (RequireRoot()) {
    PrintColouredLine(Warning_, "Ohne Root-Rechte werden nur öffentliche Konfigurationen gesichert.");
  }
  Print("  Backup-Ziel: " + Value_(archivePath) + "\n");
  Print("\n");
  if (!Confirm("Backup jetzt erstellen?")) return PrintCancelled();
  if (auto err = MakeDirs(paths::kBackupDir)) return Wrap("Backup-Verzeichnis: ", *err);
  // Everything below goes through this descriptor of a directory nobody else can change.
  bool refused = false;
  auto dir = OpenGuardedDirectory(paths::kBackupDir.path, ::geteuid(), refused);
  if (!dir.ok()) return Wrap(refused ? "✗ Backup-Verzeichnis: " : "Backup-Verzeichnis: ", *dir.error);

  // Declared first, so the staging directory and an unfinished archive are gone before
  // a held-back signal ends us.
  const ScopedHoldTermination holdTermination;
  const ScopedUmask privateFiles(kPrivateUmask);
  auto staging = PrivateDir::Create(dir.value.get(), paths::kBackupDir.path);
  if (!staging.ok()) return Wrap("Backup-Verzeichnis: ", *staging.error);
  bool interrupted = false;
  if (auto err = dumpDatabase(staging.value, dumpPath, interrupted)) return err;
  if (interrupted || TerminationPending()) return PrintCancelled();
  ArchiveFile archive(dir.value.get(), archivePath.substr(archivePath.rfind('/') + 1));
  if (auto err = archive.Create()) return Wrap("Backup-Verzeichnis: ", *err);
  if (auto err = packArchive(archive, staging.value, dumpPath)) {
    Print("\n");
    return err;
  }
  if (TerminationPending()) return PrintCancelled();
  if (auto err = archive.Commit()) return Wrap("Backup: ", *err);
  printArchiveCreated(archivePath, archive.fd());
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
