// execute backup and execute restore with the real tar on the sandbox's copies of
// /etc, /opt, /var and /tmp; the database dump comes from the docker stand-in.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/text.h"
#include "fixtures/execute/support.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_backup.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;
namespace fs = std::filesystem;

const std::string kBackupDir = "/var/backups/korvane";
const std::string kDump = "--\n-- PostgreSQL database dump\n--\nCREATE TABLE domains (id integer, name text);\n";
const std::string kDumpCall = "docker exec korvane-postgres pg_dump -U korvane korvane";

// The appliance's files, as a set-up cluster master holds them: path, content, mode.
struct ApplianceFile {
  std::string path;
  std::string content;
  mode_t mode;
};
const std::vector<ApplianceFile> kApplianceFiles = {
    {"/etc/korvane/ha.conf", "HA_ROLE=master\nHA_LOCAL_IP=10.99.0.2\nHA_PEER_IPS=10.99.0.3\n", 0600},
    {"/etc/korvane/.setup-complete", "", 0644},
    {"/etc/korvane/.initial-admin-password", "$2a$10$abcdefghijklmnopqrstuuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012", 0600},
    {"/etc/korvane/os-version", "Korvane OS 2.1\n", 0644},
    {"/etc/keepalived/keepalived.conf", "vrrp_instance VI_1 {\n    state MASTER\n    priority 200\n}\n", 0600},
    {"/etc/netplan/01-korvane.yaml", "network:\n  version: 2\n  ethernets:\n    eth0:\n      dhcp4: true\n", 0600},
    {"/opt/korvane/.env", "POSTGRES_PASSWORD=geheim\n", 0600},
    {"/opt/korvane/.version", "1.4.2\n", 0644},
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

std::string stampAt(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return backupTimestamp(local);
}

// Names in the archive, sorted.
std::vector<std::string> archiveEntries(const std::string& archive) {
  const auto run = RunOutput("tar", {"tzf", archive});
  EXPECT_TRUE(run.ok()) << Message(run.error);
  auto entries = Split(run.value, '\n');
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Unpacks the archive into a fresh directory and returns that directory.
std::string unpack(const std::string& archive) {
  const std::string dir = "/tmp/unpacked";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto run = RunOutput("tar", {"xzpf", archive, "-C", dir});
  EXPECT_TRUE(run.ok()) << Message(run.error);
  return dir;
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    for (const char* dir : {"/etc/korvane", "/etc/keepalived", "/etc/netplan", "/opt/korvane", "/var/backups/korvane",
                            "/tmp/unpacked"}) {
      fs::remove_all(dir);
    }
    for (const auto& file : kApplianceFiles) PutFile(file.path, file.content, file.mode);
    SetState("docker/pg_dump", kDump);
    ClearCalls();
  }
  void TearDown() override { RemoveState("docker/pg_dump"); }

  // Runs the backup and checks the parts of its output that do not depend on the tar run.
  struct Backup {
    std::string output;
    std::string archive;
    std::string stamp;
    Status error;
  };
  Backup runBackup(const std::string& answers) {
    Backup b;
    const std::time_t before = std::time(nullptr);
    {
      InputScript in(answers);
      OutputCapture out;
      b.error = ExecuteBackup({"config"});
      b.output = out.text();
    }
    const std::time_t after = std::time(nullptr);
    std::smatch m;
    static const std::regex kTarget("Backup-Ziel: \033\\[36m(/var/backups/korvane/backup-([0-9]{8}-[0-9]{6})\\.tar\\.gz)");
    if (!std::regex_search(b.output, m, kTarget)) {
      ADD_FAILURE() << "no backup target in: " << b.output;
      return b;
    }
    b.archive = m[1];
    b.stamp = m[2];
    bool inRange = false;
    for (std::time_t t = before; t <= after; ++t) inRange = inRange || stampAt(t) == b.stamp;
    EXPECT_TRUE(inRange) << b.stamp << " is not the local time of the run";
    return b;
  }

  static std::string head(const std::string& archive) {
    return HeaderBytes("Konfigurations-Backup") + "  Backup-Ziel: \033[36m" + archive + "\033[0m\n\n" +
           QuestionBytes("Backup jetzt erstellen?");
  }
  static std::string created(const std::string& archive) {
    return "\n  \033[32m✓ Backup erstellt: " + archive + "\033[0m\n  Größe: " + formatBytes(fs::file_size(archive)) + "\n";
  }
};

const std::string kDumpOk = "  \033[36mPostgreSQL Dump...\033[0m \033[32m✓\033[0m\n";
const std::string kDumpUnreachable = "  \033[36mPostgreSQL Dump...\033[0m \033[33m✗ (Container nicht erreichbar)\033[0m\n";
const std::string kPackOk = "  \033[36mKonfigurationsdateien...\033[0m \033[32m✓\033[0m\n";

std::vector<std::string> fullEntries(const std::string& stamp) {
  std::vector<std::string> entries = {"etc/keepalived/",
                                      "etc/keepalived/keepalived.conf",
                                      "etc/korvane/",
                                      "etc/korvane/.initial-admin-password",
                                      "etc/korvane/.setup-complete",
                                      "etc/korvane/ha.conf",
                                      "etc/korvane/os-version",
                                      "etc/netplan/",
                                      "etc/netplan/01-korvane.yaml",
                                      "opt/korvane/.env",
                                      "opt/korvane/.version",
                                      "tmp/korvane-db-" + stamp + ".sql"};
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST_F(BackupTest, PacksDumpAndConfigurationUnderItsTimeStamp) {
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(Message(b.error), "<none>");
  EXPECT_EQ(b.output, head(b.archive) + kDumpOk + kPackOk + created(b.archive) + "\n");
  EXPECT_EQ(CallsOf("docker"), std::vector<std::string>{kDumpCall});

  EXPECT_EQ(modeOf(kBackupDir), 0750u);
  EXPECT_EQ(modeOf(b.archive), 0600u);  // it holds secrets
  EXPECT_EQ(archiveEntries(b.archive), fullEntries(b.stamp));
  EXPECT_FALSE(FileExists(databaseDumpPath(b.stamp)));  // the temporary dump is gone again

  const std::string dir = unpack(b.archive);
  EXPECT_EQ(Slurp(dir + databaseDumpPath(b.stamp)), kDump);
  EXPECT_EQ(modeOf(dir + databaseDumpPath(b.stamp)), 0600u);
  for (const auto& file : kApplianceFiles) {
    SCOPED_TRACE(file.path);
    EXPECT_EQ(Slurp(dir + file.path), file.content);
    EXPECT_EQ(modeOf(dir + file.path), file.mode);
  }
}

TEST_F(BackupTest, LeavesOutWhatDoesNotExist) {
  fs::remove("/opt/korvane/.env");
  fs::remove_all("/etc/keepalived");
  const auto b = runBackup("ja\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(b.output, head(b.archive) + kDumpOk + kPackOk + created(b.archive) + "\n");
  auto want = fullEntries(b.stamp);
  std::erase_if(want, [](const std::string& e) { return e == "opt/korvane/.env" || e.starts_with("etc/keepalived"); });
  EXPECT_EQ(archiveEntries(b.archive), want);
}

TEST_F(BackupTest, AnUnreachableContainerLeavesAnEmptyDumpInTheArchive) {
  RemoveState("docker/pg_dump");
  const auto b = runBackup("y\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(Message(b.error), "<none>");
  EXPECT_EQ(b.output, head(b.archive) + kDumpUnreachable + kPackOk + created(b.archive) + "\n");
  EXPECT_EQ(archiveEntries(b.archive), fullEntries(b.stamp));
  const std::string dir = unpack(b.archive);
  EXPECT_EQ(Slurp(dir + databaseDumpPath(b.stamp)), "");
  EXPECT_FALSE(FileExists(databaseDumpPath(b.stamp)));
}

TEST_F(BackupTest, DecliningChangesNothing) {
  for (const std::string answers : {"n\n", "\n", ""}) {
    SCOPED_TRACE(answers);
    ClearCalls();
    const auto b = runBackup(answers);
    EXPECT_EQ(Message(b.error), "<none>");
    EXPECT_EQ(b.output, head(b.archive) + "  Abgebrochen.\n");
    EXPECT_FALSE(FileExists(kBackupDir));
    EXPECT_TRUE(SandboxCalls().empty());
  }
}

// ---- without root rights ------------------------------------------------------------

const std::string kPublicOnly = "  \033[33mOhne Root-Rechte werden nur öffentliche Konfigurationen gesichert.\033[0m\n";

// Runs the backup as nobody; the child hands the output back through a file.
std::string backupAsNobody(Status& error) {
  static const std::string kOutDir = "/tmp/backup-as-nobody";
  static const std::string kOut = kOutDir + "/output";
  fs::remove_all(kOutDir);
  fs::create_directories(kOutDir);
  fs::permissions(kOutDir, fs::perms::all);
  const int code = RunAsUser(kNobody, [] {
    InputScript in("j\n");
    OutputCapture out;
    const auto err = ExecuteBackup({});
    (void)WriteFile(kOut, out.text() + "\n--error--\n" + Message(err), 0666);
    return 0;
  });
  EXPECT_EQ(code, 0);
  const std::string all = Slurp(kOut);
  const auto cut = all.rfind("\n--error--\n");
  if (cut == std::string::npos) return "<no output from the child>";
  error = MakeError(all.substr(cut + 11));
  return all.substr(0, cut);
}

std::string archiveIn(const std::string& output) {
  std::smatch m;
  static const std::regex kTarget("(/var/backups/korvane/backup-[0-9]{8}-[0-9]{6}\\.tar\\.gz)");
  return std::regex_search(output, m, kTarget) ? std::string(m[1]) : "";
}

std::string headAsNobody(const std::string& archive) {
  return HeaderBytes("Konfigurations-Backup") + kPublicOnly + "  Backup-Ziel: \033[36m" + archive + "\033[0m\n\n" +
         QuestionBytes("Backup jetzt erstellen?");
}

TEST_F(BackupTest, WithoutRootADirectoryThatCannotBeMadeIsTheError) {
  Status err;
  const std::string out = backupAsNobody(err);
  const std::string archive = archiveIn(out);
  EXPECT_EQ(out, headAsNobody(archive));
  EXPECT_EQ(Message(err), "Backup-Verzeichnis: mkdir /var/backups/korvane: Permission denied");
}

TEST_F(BackupTest, WithoutRootUnreadableFilesMakeItPartial) {
  fs::create_directories(kBackupDir);
  fs::permissions(kBackupDir, fs::perms::all);
  Status err;
  const std::string out = backupAsNobody(err);
  const std::string archive = archiveIn(out);
  ASSERT_FALSE(archive.empty());
  EXPECT_EQ(Message(err), "<none>");
  // tar skips the root-only files, exits 2 and still leaves the archive.
  EXPECT_EQ(out, headAsNobody(archive) + kDumpOk +
                     "  \033[36mKonfigurationsdateien...\033[0m \033[33mteilweise (exit status 2: )\033[0m\n" +
                     created(archive) + "\n");
  const auto entries = archiveEntries(archive);
  EXPECT_TRUE(std::find(entries.begin(), entries.end(), "etc/korvane/os-version") != entries.end());
  EXPECT_TRUE(std::find(entries.begin(), entries.end(), "etc/korvane/ha.conf") == entries.end());
}

TEST_F(BackupTest, WithoutRootNoArchiveMeansNoCreatedLine) {
  fs::create_directories(kBackupDir);
  fs::permissions(kBackupDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  Status err;
  const std::string out = backupAsNobody(err);
  const std::string archive = archiveIn(out);
  EXPECT_EQ(Message(err), "<none>");
  EXPECT_EQ(out, headAsNobody(archive) + kDumpOk +
                     "  \033[36mKonfigurationsdateien...\033[0m \033[33mteilweise (exit status 2: )\033[0m\n\n");
}

// ---- restore ------------------------------------------------------------------------

std::string restoreHead(const std::string& path) {
  return HeaderBytes("Konfigurations-Wiederherstellung") + "  Backup: \033[36m" + path + "\033[0m\n\n" +
         "  \033[33m⚠  Alle aktuellen Konfigurationen werden überschrieben.\033[0m\n" +
         QuestionBytes("Backup jetzt wiederherstellen?");
}

const std::string kRestored =
    "  \033[36mEntpacke Backup...\033[0m \033[32m✓\033[0m\n"
    "  \033[32m✓ Backup wiederhergestellt.\033[0m\n"
    "  \033[33mNeustart empfohlen: execute reboot\033[0m\n\n";

// Changes every packed file the way a broken or reset appliance would have them.
void disturbAppliance() {
  fs::remove("/etc/korvane/.setup-complete");
  fs::remove("/etc/korvane/ha.conf");
  fs::remove("/opt/korvane/.env");
  PutFile("/etc/keepalived/keepalived.conf", "broken\n", 0644);
  fs::remove_all("/etc/netplan");
  PutFile("/opt/korvane/.version", "0.0.1\n");
}

TEST_F(BackupTest, RestoreFromAPathWithBlanksBringsEverythingBack) {
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  const std::string copy = "/tmp/mein backup/Backup vom Montag.tar.gz";
  fs::create_directories("/tmp/mein backup");
  fs::copy_file(b.archive, copy);
  disturbAppliance();

  ClearCalls();
  InputScript in("j\n");
  OutputCapture out;
  const auto err = ExecuteRestore({"config", copy, "more"});
  EXPECT_EQ(Message(err), "<none>");
  EXPECT_EQ(out.text(), restoreHead(copy) + kRestored);
  for (const auto& file : kApplianceFiles) {
    SCOPED_TRACE(file.path);
    EXPECT_EQ(Slurp(file.path), file.content);
    EXPECT_EQ(modeOf(file.path), file.mode);
  }
  EXPECT_TRUE(FileExists("/etc/korvane/.setup-complete"));
  EXPECT_EQ(Slurp(databaseDumpPath(b.stamp)), kDump);  // left in /tmp for the operator
  EXPECT_TRUE(SandboxCalls().empty());
}

TEST_F(BackupTest, DecliningTheRestoreChangesNothing) {
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  disturbAppliance();
  for (const std::string answers : {"n\n", "nein\n", ""}) {
    SCOPED_TRACE(answers);
    InputScript in(answers);
    OutputCapture out;
    EXPECT_EQ(Message(ExecuteRestore({"config", b.archive})), "<none>");
    EXPECT_EQ(out.text(), restoreHead(b.archive) + "  Abgebrochen.\n");
    EXPECT_FALSE(FileExists("/etc/korvane/.setup-complete"));
    EXPECT_EQ(Slurp("/etc/keepalived/keepalived.conf"), "broken\n");
  }
}

TEST_F(BackupTest, ACorruptArchiveGivesTarsError) {
  const std::string bad = "/tmp/kaputt.tar.gz";
  PutFile(bad, "this is not a gzip stream\n");
  InputScript in("j\n");
  OutputCapture out;
  const auto err = ExecuteRestore({"config", bad});
  EXPECT_EQ(Message(err),
            "tar: gzip: stdin: not in gzip format\ntar: Child returned status 1\n"
            "tar: Error is not recoverable: exiting now: exit status 2");
  EXPECT_EQ(out.text(), restoreHead(bad) + "  \033[36mEntpacke Backup...\033[0m \033[31m✗\033[0m\n");
}

TEST_F(BackupTest, AMissingArchiveIsNamed) {
  OutputCapture out;
  EXPECT_EQ(Message(ExecuteRestore({"config", "/tmp/gibt es nicht.tar.gz"})),
            "Datei nicht gefunden: /tmp/gibt es nicht.tar.gz");
  EXPECT_EQ(out.text(), "");
}

TEST_F(BackupTest, RestoreNeedsRoot) {
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  disturbAppliance();
  static std::string archive;
  archive = b.archive;
  EXPECT_EQ(RunAsUser(kNobody, [] {
              InputScript in("j\n");
              OutputCapture out;
              return Message(ExecuteRestore({"config", archive})) == kNotRoot && out.text().empty() ? 0 : 1;
            }),
            0);
  EXPECT_FALSE(FileExists("/etc/korvane/.setup-complete"));
}

// Archive names that tar would otherwise read as an option, standard input or a remote host.
TEST_F(BackupTest, TheArchivePathIsNeverAnOptionOrARemoteHost) {
  const std::string probe = "/tmp/restore-probe/marker";
  PutFile(probe, "restored\n");
  const std::string dir = "/tmp/odd names";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string archive = dir + "/probe.tar.gz";
  ASSERT_TRUE(RunOutput("tar", {"czf", archive, "-C", "/", "tmp/restore-probe/marker"}).ok());
  const auto previous = fs::current_path();
  fs::current_path(dir);
  for (const std::string name : {"--to-command=touch pwned", "-C", "-", "backuphost:backup.tar.gz", "$(touch pwned)"}) {
    SCOPED_TRACE(name);
    fs::copy_file(archive, dir + "/" + name);
    fs::remove(probe);
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(Message(ExecuteRestore({"config", name})), "<none>");
    EXPECT_EQ(out.text(), restoreHead(name) + kRestored);
    EXPECT_EQ(Slurp(probe), "restored\n");
    EXPECT_FALSE(FileExists(dir + "/pwned"));
    EXPECT_FALSE(FileExists("/pwned"));
  }
  fs::current_path(previous);
}

}  // namespace
}  // namespace korvane::commands
