#include "shell/commands/execute_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fd.h"
#include "core/files.h"
#include "core/outside.h"
#include "core/paths.h"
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

std::vector<std::string> existingPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> existing;
  for (const auto& path : paths) {
    if (FileExists(path)) existing.push_back(path);
  }
  return existing;
}

// Dumps the database into the private directory, at the dump's path below it. The file
// exists afterwards even when the dump failed, as an empty dump is still archived.
// False when the operator interrupted it.
bool dumpDatabase(const PrivateDir& staging, const std::string& dumpPath) {
  ProgressLine progress("PostgreSQL Dump...");
  const std::string file = staging.path() + dumpPath;
  Status err;
  const std::string dir = staging.path() + dumpPath.substr(0, dumpPath.rfind('/'));
  if (::mkdir(dir.c_str(), 0700) != 0) {
    err = MakeError(std::string("mkdir: ") + std::strerror(errno));
  } else {
    const Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.open()) {
      err = MakeError(std::string("open: ") + std::strerror(errno));
    } else {
      err = RunToFile(outside::kDocker, outside::kDockerDatabaseDumpArgs, fd.get());
    }
  }
  if (!err) {
    progress.Ok();
  } else if (EndedByInterrupt(err)) {
    progress.Failed();
    return false;
  } else {
    progress.Finish(Warning_("✗ (Container nicht erreichbar)"));
  }
  return true;
}

// Packs the archive; a failed or interrupted run leaves no archive behind.
Status packArchive(const std::string& archivePath, const PrivateDir& staging, const std::string& dumpPath) {
  ProgressLine progress("Konfigurationsdateien...");
  const std::vector<std::string> sources = backupSources(dumpPath);
  std::vector<std::string> args = backupTarArgs(archivePath, staging.path(), dumpPath,
                                                existingPaths({sources.begin() + 1, sources.end()}));
  // Without root only what is readable can go in, as announced; the rest is skipped on purpose.
  if (!IsRoot()) args.insert(args.begin() + 2, "--ignore-failed-read");
  const auto run = RunCombined("tar", args);
  if (run.ok()) {
    progress.Ok();
    return std::nullopt;
  }
  progress.Failed();
  (void)::unlink(archivePath.c_str());
  return Wrap("tar: ", CombinedRunError(run));
}

void printArchiveCreated(const std::string& archivePath) {
  struct stat st {};
  if (::stat(archivePath.c_str(), &st) != 0) return;
  Print("\n  " + Ok_("✓ Backup erstellt: " + archivePath) + "\n");
  Print("  Größe: " + formatBytes(st.st_size) + "\n");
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

std::vector<std::string> backupTarArgs(std::string_view archivePath, std::string_view dumpRoot,
                                       std::string_view dumpPath, const std::vector<std::string>& paths) {
  // tar's default names (the path without its leading slash), from two roots.
  const auto member = [](std::string_view path) { return std::string(path.substr(path.find_first_not_of('/'))); };
  std::vector<std::string> args{"czf", std::string(archivePath), "-C", std::string(dumpRoot), member(dumpPath)};
  if (paths.empty()) return args;
  args.insert(args.end(), {"-C", "/"});
  for (const auto& path : paths) args.push_back(member(path));
  return args;
}

namespace {
// tar reads "-" as standard input and "host:file" as a remote archive: the operator
// named a local file, so it stays one.
std::string localArchive(const std::string& archive) { return archive == "-" ? "./-" : archive; }
}  // namespace

std::vector<std::string> restoreListArgs(const std::string& archive) {
  return {"--list", "--verbose", "--numeric-owner", "-z", "--force-local", "-f", localArchive(archive)};
}

std::vector<std::string> restoreExtractArgs(const std::string& archive, const std::string& dir) {
  return {"--extract",     "-z",          "--force-local", "-f", localArchive(archive), "-C", dir,
          "--same-owner", "--numeric-owner", "--same-permissions"};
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
  if (!Confirm("Backup jetzt erstellen?")) {
    PrintCancelled();
    return std::nullopt;
  }
  if (auto err = MakeDirs(paths::kBackupDir)) return Wrap("Backup-Verzeichnis: ", *err);

  // Declared first, so the staging directory is gone before a held-back signal ends us.
  const ScopedHoldTermination holdTermination;
  const ScopedUmask privateFiles(kPrivateUmask);
  auto staging = PrivateDir::Create(paths::kBackupDir.path);
  if (!staging.ok()) return Wrap("Backup-Verzeichnis: ", *staging.error);
  if (!dumpDatabase(staging.value, dumpPath)) {
    PrintCancelled();
    return std::nullopt;
  }
  if (auto err = packArchive(archivePath, staging.value, dumpPath)) {
    Print("\n");
    return err;
  }
  printArchiveCreated(archivePath);
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
