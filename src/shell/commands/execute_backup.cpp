#include "shell/commands/execute_backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

void dumpDatabase(const std::string& dumpPath) {
  ProgressLine progress("PostgreSQL Dump...");
  if (RunOutputShell(outside::DockerDatabaseDumpCmd(dumpPath)).ok()) {
    progress.Ok();
  } else {
    progress.Finish(Yellow_("✗ (Container nicht erreichbar)"));
  }
}

void packArchive(const std::string& archivePath, const std::string& dumpPath) {
  ProgressLine progress("Konfigurationsdateien...");
  const auto run = RunOutputShell(backupTarLine(archivePath, existingPaths(backupSources(dumpPath))));
  if (run.ok()) {
    progress.Ok();
  } else {
    progress.Finish(Yellow_("teilweise (" + run.error->message + ")"));
  }
}

void printArchiveCreated(const std::string& archivePath) {
  struct stat st {};
  if (::stat(archivePath.c_str(), &st) != 0) return;
  Print("\n  " + Green_("✓ Backup erstellt: " + archivePath) + "\n");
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

std::string backupTarLine(std::string_view archivePath, const std::vector<std::string>& paths) {
  std::string line = "tar czf " + std::string(archivePath) + " 2>/dev/null";
  for (const auto& path : paths) line += " " + path;
  return line;
}

std::vector<std::string> restoreTarArgs(const std::string& archive) {
  // tar reads "-" as standard input and "host:file" as a remote archive: the operator
  // named a local file, so it stays one.
  const std::string file = archive == "-" ? "./-" : archive;
  return {"xzf", file, "--force-local", "-C", "/"};
}

Status ExecuteBackup(const Args&) {
  Header("Konfigurations-Backup");
  const std::string timestamp = localTimestampNow();
  const std::string archivePath = backupArchivePath(timestamp);
  const std::string dumpPath = databaseDumpPath(timestamp);
  if (RequireRoot()) {
    PrintColouredLine(Yellow_, "Ohne Root-Rechte werden nur öffentliche Konfigurationen gesichert.");
  }
  Print("  Backup-Ziel: " + Cyan_(archivePath) + "\n");
  Print("\n");
  if (!Confirm("Backup jetzt erstellen?")) {
    PrintCancelled();
    return std::nullopt;
  }
  if (auto err = MakeDirs(paths::kBackupDir)) return Wrap("Backup-Verzeichnis: ", *err);

  {
    const ScopedUmask privateFiles(kPrivateUmask);
    dumpDatabase(dumpPath);
    packArchive(archivePath, dumpPath);
  }
  printArchiveCreated(archivePath);

  (void)::unlink(dumpPath.c_str());
  Print("\n");
  return std::nullopt;
}

Status ExecuteRestore(const Args& args) {
  if (args.size() < 2 || args[0] != "config") {
    return MakeError("usage: execute restore config <backup-datei.tar.gz>");
  }
  if (auto err = RequireRoot()) return err;
  const std::string& archive = args[1];
  if (!FileExists(archive)) return MakeError("Datei nicht gefunden: " + archive);

  Header("Konfigurations-Wiederherstellung");
  Print("  Backup: " + Cyan_(archive) + "\n");
  Print("\n");
  PrintColouredLine(Yellow_, "⚠  Alle aktuellen Konfigurationen werden überschrieben.");
  if (!Confirm("Backup jetzt wiederherstellen?")) {
    PrintCancelled();
    return std::nullopt;
  }

  ProgressLine progress("Entpacke Backup...");
  const auto run = RunCombined("tar", restoreTarArgs(archive));
  if (!run.ok()) {
    progress.Failed();
    return Wrap("tar: ", CombinedRunError(run));
  }
  progress.Ok();
  PrintColouredLine(Green_, "✓ Backup wiederhergestellt.");
  PrintColouredLine(Yellow_, "Neustart empfohlen: execute reboot");
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
