// execute backup and execute restore with the real tar on the sandbox's copies of
// /etc, /opt, /var and /tmp; the database dump comes from the docker stand-in.

#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/checks.h"
#include "core/process.h"
#include "core/text.h"
#include "support/execute.h"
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
  // Permission bits without the file type. PutFile sets them in SetUp, and the round trips compare
  // them with modeOf after unpacking or restoring.
  mode_t mode;
};
// The order matters: several tests read kApplianceFiles[0] as the content of ha.conf. The list is
// also tied to fullEntries, which names the same files as archive members, so a file added here
// needs its entry there, plus one for its directory where that is packed too.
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

// Builds the stamp for a given second the way the command does, in local time, so tests can
// predict file names. A stamp has the form 20261215-103000, eight digits for the date and six for
// the time.
std::string stampAt(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return backupTimestamp(local);
}

// Names in the archive, sorted.
std::vector<std::string> archiveEntries(const std::string& archive) {
  // The names come from tar itself, as stored: relative to the root, with a slash at the end of
  // directories. They are sorted because the tests compare the set of members and not the order in
  // which they were packed; fullEntries sorts the same way.
  const auto run = RunOutput("tar", {"tzf", archive});
  EXPECT_TRUE(run.ok()) << messageOf(run.error);
  auto entries = Split(run.value, '\n');
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Unpacks the archive into a fresh directory and returns that directory.
std::string unpack(const std::string& archive) {
  // There is one fixed target, emptied on each call, so the result of an earlier unpack is gone
  // after the next. The p flag makes tar apply the stored modes in full instead of reducing them
  // by the umask of 022, without which the mode comparisons would test the umask.
  const std::string dir = "/tmp/unpacked";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto run = RunOutput("tar", {"xzpf", archive, "-C", dir});
  EXPECT_TRUE(run.ok()) << messageOf(run.error);
  return dir;
}

class BackupTest : public ::testing::Test {
 protected:
  // Builds a complete appliance from nothing before each test. It may also be called in the middle
  // of a test: the symbolic link test does so at the end of each round to undo what that round
  // planted.
  void SetUp() override {
    ::umask(022);
    // The backup directory is removed and not made again, so a test starts without one. The
    // command must create it itself, and a test that wants a certain owner or mode has to set it
    // up first.
    for (const char* dir : {"/etc/korvane", "/etc/keepalived", "/etc/netplan", "/opt/korvane", "/var/backups/korvane",
                            "/tmp/unpacked"}) {
      fs::remove_all(dir);
    }
    for (const auto& file : kApplianceFiles) PutFile(file.path, file.content, file.mode);
    SetState("docker/pg_dump", kDump);
    // Forgets the tool calls made so far, so CallsOf and SandboxCalls report just what the test
    // itself causes.
    ClearCalls();
  }
  // Takes the dump text away again, so a test that set its own, such as the 22 MiB one, leaves
  // nothing for tests after it.
  void TearDown() override { RemoveState("docker/pg_dump"); }

  // Runs the backup and checks the parts of its output that do not depend on the tar run.
  struct Backup {
    std::string output;
    std::string archive;
    std::string stamp;
    Status error;
  };
  // Feeds the answers to the prompt, captures the output and reads the archive path and time stamp
  // out of it, since the test cannot know the second in advance. If no target was printed, archive
  // stays empty. This function returns a value and so cannot use ASSERT, which is why callers
  // check archive before they build on it.
  Backup runBackup(const std::string& answers) {
    Backup b;
    const std::time_t before = std::time(nullptr);
    {
      // The inner block limits the scripted input and the capture to the command itself. The error
      // and the text are copied into b before both objects end.
      InputScript in(answers);
      OutputCapture out;
      b.error = ExecuteBackup({"config"});
      b.output = out.text();
    }
    const std::time_t after = std::time(nullptr);
    std::smatch m;
    // Group 1 is the whole archive path and group 2 the stamp inside it. The colour sequence
    // before the path is part of the match, so a target printed without it counts as missing.
    static const std::regex kTarget("Backup-Ziel: \033\\[36m(/var/backups/korvane/backup-([0-9]{8}-[0-9]{6})\\.tar\\.gz)");
    if (!std::regex_search(b.output, m, kTarget)) {
      ADD_FAILURE() << "no backup target in: " << b.output;
      return b;
    }
    b.archive = m[1];
    b.stamp = m[2];
    bool inRange = false;
    // The command takes its stamp at some second between before and after. Each second of that
    // span is tried: a run from 10:30:00 to 10:30:02 accepts 103000, 103001 and 103002. Comparing
    // with a single second would fail whenever the clock ticked during the run.
    for (std::time_t t = before; t <= after; ++t) inRange = inRange || stampAt(t) == b.stamp;
    EXPECT_TRUE(inRange) << b.stamp << " is not the local time of the run";
    return b;
  }

  // Covers the output up to and including the question. It is the same whether the answer is yes
  // or no, and also when the backup directory is refused afterwards, so tests append what should
  // follow.
  static std::string head(const std::string& archive) {
    return HeaderBytes("Konfigurations-Backup") + "  Backup-Ziel: \033[36m" + archive + "\033[0m\n\n" +
           QuestionBytes("Backup jetzt erstellen?");
  }
  // Reads the size from the file at the moment of the call, so the archive must still be there;
  // file_size throws if it is not. Build the expected text before removing or unmounting anything.
  static std::string created(const std::string& archive) {
    return "\n  \033[32m✓ Backup erstellt: " + archive + "\033[0m\n  Größe: " + formatBytes(fs::file_size(archive)) + "\n";
  }
};

const std::string kDumpOk = "  \033[36mPostgreSQL Dump...\033[0m \033[32m✓\033[0m\n";
const std::string kDumpUnreachable =
    "  \033[36mPostgreSQL Dump...\033[0m \033[33m✗ (Container nicht erreichbar)\033[0m\n"
    "  \033[2mError response from daemon: container korvane-postgres is not running "
    "(/run/korvane-sandbox/docker/pg_dump is missing)\033[0m\n";
const std::string kPackOk = "  \033[36mKonfigurationsdateien...\033[0m \033[32m✓\033[0m\n";

// The directories under /etc appear as members of their own, while from /opt/korvane just two
// files are packed and the directory is not listed. The dump's name carries the stamp, so the list
// has to be built anew for each backup.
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

// The plain successful run: one docker call, one line per step, then the archive. The second half
// unpacks it and compares contents and modes, because a correct list of names says nothing about
// what the members hold.
TEST_F(BackupTest, PacksDumpAndConfigurationUnderItsTimeStamp) {
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(messageOf(b.error), "<none>");
  EXPECT_EQ(b.output, head(b.archive) + kDumpOk + kPackOk + created(b.archive) + "\n");
  EXPECT_EQ(CallsOf("docker"), std::vector<std::string>{kDumpCall});

  // SetUp removed the directory, so this mode is the one the command gave it: the group may list
  // it, others get nothing.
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
  // The prefix takes out both the directory member and the file inside it. A missing source must
  // shorten the list without any warning in the output, as the comparison above requires.
  std::erase_if(want, [](const std::string& e) { return e == "opt/korvane/.env" || e.starts_with("etc/keepalived"); });
  EXPECT_EQ(archiveEntries(b.archive), want);
}

TEST_F(BackupTest, AnUnreachableContainerLeavesAnEmptyDumpInTheArchive) {
  RemoveState("docker/pg_dump");
  const auto b = runBackup("y\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(messageOf(b.error), "<none>");
  EXPECT_EQ(b.output, head(b.archive) + kDumpUnreachable + kPackOk + created(b.archive) + "\n");
  EXPECT_EQ(archiveEntries(b.archive), fullEntries(b.stamp));
  const std::string dir = unpack(b.archive);
  EXPECT_EQ(Slurp(dir + databaseDumpPath(b.stamp)), "");
  EXPECT_FALSE(FileExists(databaseDumpPath(b.stamp)));
}

TEST_F(BackupTest, DecliningChangesNothing) {
  // Three ways of not agreeing: a no, a bare Enter and the end of input. Since the backup
  // directory does not exist afterwards and no tool was called, the question must come before the
  // first change.
  for (const std::string answers : {"n\n", "\n", ""}) {
    SCOPED_TRACE(answers);
    ClearCalls();
    const auto b = runBackup(answers);
    EXPECT_EQ(messageOf(b.error), "<none>");
    EXPECT_EQ(b.output, head(b.archive) + "  Abgebrochen.\n");
    EXPECT_FALSE(FileExists(kBackupDir));
    EXPECT_TRUE(SandboxCalls().empty());
  }
}

// ---- without root rights ------------------------------------------------------------

const std::string kPublicOnly = "  \033[33mOhne Root-Rechte werden nur öffentliche Konfigurationen gesichert.\033[0m\n";

// Runs the backup as nobody; the child hands the output back through a file.
std::string backupAsNobody(Status& error) {
  // The child is a separate process and cannot hand back strings in memory, so it writes output
  // and error into one file with a marker between them. The paths are static because the lambda
  // captures nothing and can reach just static or global objects.
  static const std::string kOutDir = "/tmp/backup-as-nobody";
  static const std::string kOut = kOutDir + "/output";
  fs::remove_all(kOutDir);
  fs::create_directories(kOutDir);
  // The directory was made by root; without write access for others, the child running as nobody
  // could not create its result file.
  fs::permissions(kOutDir, fs::perms::all);
  const int code = RunAsUser(kNobody, [] {
    InputScript in("j\n");
    OutputCapture out;
    const auto err = ExecuteBackup({});
    (void)WriteFile(kOut, out.text() + "\n--error--\n" + messageOf(err), 0666);
    return 0;
  });
  EXPECT_EQ(code, 0);
  const std::string all = Slurp(kOut);
  const auto cut = all.rfind("\n--error--\n");
  if (cut == std::string::npos) return "<no output from the child>";
  error = MakeError(all.substr(cut + 11));
  return all.substr(0, cut);
}

// A looser search than in runBackup: any archive path in the text will do, and no match gives an
// empty string, which then makes the comparison with the expected heading fail.
std::string archiveIn(const std::string& output) {
  std::smatch m;
  static const std::regex kTarget("(/var/backups/korvane/backup-[0-9]{8}-[0-9]{6}\\.tar\\.gz)");
  return std::regex_search(output, m, kTarget) ? std::string(m[1]) : "";
}

std::string headAsNobody(const std::string& archive) {
  return HeaderBytes("Konfigurations-Backup") + kPublicOnly + "  Backup-Ziel: \033[36m" + archive + "\033[0m\n\n" +
         QuestionBytes("Backup jetzt erstellen?");
}

// There is no backup directory and nobody may not create one below /var/backups. The expected
// output ends with the question, without a dump line, so the directory has to be settled before
// the database is asked.
TEST_F(BackupTest, WithoutRootADirectoryThatCannotBeMadeIsTheError) {
  Status err;
  const std::string out = backupAsNobody(err);
  const std::string archive = archiveIn(out);
  EXPECT_EQ(out, headAsNobody(archive));
  EXPECT_EQ(messageOf(err), "Backup-Verzeichnis: mkdir /var/backups/korvane: Permission denied");
}

TEST_F(BackupTest, WithoutRootOnlyTheReadableFilesAreSaved) {
  fs::create_directories(kBackupDir);
  // Handing the directory to nobody removes the obstacle of the previous test, so what remains is
  // the question of which sources can be read: os-version has mode 0644 and is packed, ha.conf has
  // 0600 and is left out.
  ASSERT_EQ(::chown(kBackupDir.c_str(), kNobody, kNobody), 0);
  Status err;
  const std::string out = backupAsNobody(err);
  const std::string archive = archiveIn(out);
  ASSERT_FALSE(archive.empty());
  EXPECT_EQ(messageOf(err), "<none>");
  // As announced, the root-only files stay out; that is no failure of tar.
  EXPECT_EQ(out, headAsNobody(archive) + kDumpOk + kPackOk + created(archive) + "\n");
  const auto entries = archiveEntries(archive);
  EXPECT_TRUE(std::find(entries.begin(), entries.end(), "etc/korvane/os-version") != entries.end());
  EXPECT_TRUE(std::find(entries.begin(), entries.end(), "etc/korvane/ha.conf") == entries.end());
}

TEST_F(BackupTest, WithoutRootABackupDirectoryWithoutWriteAccessIsTheError) {
  fs::create_directories(kBackupDir);
  // Mode 0750 with root as owner: nobody falls under others and has no access. The directory
  // exists, so the error names the directory and not a failed mkdir, and no tool may have been
  // called by then.
  fs::permissions(kBackupDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  Status err;
  const std::string out = backupAsNobody(err);
  const std::string archive = archiveIn(out);
  EXPECT_EQ(messageOf(err), "Backup-Verzeichnis: /var/backups/korvane: Permission denied");
  EXPECT_EQ(out, headAsNobody(archive));
  EXPECT_TRUE(SandboxCalls().empty());
}

// ---- the dump is nobody else's ------------------------------------------------------

// A docker in front of the stand-in that notes where its output goes, and whether
// nobody can read it there, while the dump runs.
const std::string kProbeDir = "/tmp/dump-probe";
const std::string kProbeDocker = R"(#!/bin/sh
target=$(readlink /proc/$$/fd/1)
printf '%s\n' "$target" >/tmp/dump-probe/target
stat -c '%a %U' "${target%/*}" "${target%/*/*}" >/tmp/dump-probe/dirs
if setpriv --reuid=65534 --regid=65534 --clear-groups cat "$target" >/dev/null 2>&1; then
  echo readable >/tmp/dump-probe/nobody
else
  echo unreadable >/tmp/dump-probe/nobody
fi
exec )" + std::string(KORVANE_SOURCE_DIR) + R"(/scripts/sandbox.d/bin/docker "$@"
)";

// A program of our own in front of the stand-ins while it lives.
class FakeProgram {
 public:
  // Puts its directory in front of PATH, so a program started by name is found there first. The
  // probe directory is emptied each time, which drops notes and programs of an earlier test; two
  // objects alive at once would therefore remove each other's program.
  FakeProgram(const std::string& name, const std::string& script) : path_(std::getenv("PATH")) {
    fs::remove_all(kProbeDir);
    fs::create_directories(kProbeDir);
    PutFile(kProbeDir + "/" + name, script, 0755);
    ::setenv("PATH", (kProbeDir + ":" + path_).c_str(), 1);
  }
  // Restores PATH and leaves the directory, so notes written by the program can still be read
  // after the object has gone.
  ~FakeProgram() { ::setenv("PATH", path_.c_str(), 1); }
  FakeProgram(const FakeProgram&) = delete;
  FakeProgram& operator=(const FakeProgram&) = delete;

 private:
  std::string path_;
};

TEST_F(BackupTest, LinksPlantedAtTheOldDumpNamesAreNeverFollowed) {
  PutFile("/etc/victim.conf", "victim\n", 0644);
  const std::string own = "/tmp/nobody-owns-this";
  PutFile(own, "mine\n", 0644);
  ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
  // The next seconds' old dump names, as an unprivileged user plants them.
  static std::vector<std::string> names;
  // Static, because the lambda run as nobody captures nothing. It is filled anew here, as a static
  // keeps its content when the test is repeated in the same process.
  names.clear();
  const std::time_t now = std::time(nullptr);
  // The backup's stamp cannot be known yet, so the names of six seconds are taken. That covers a
  // run starting within that time.
  for (std::time_t t = now; t < now + 6; ++t) names.push_back(databaseDumpPath(stampAt(t)));
  ASSERT_EQ(RunAsUser(kNobody,
                      [] {
                        for (std::size_t i = 0; i < names.size(); ++i) {
                          // Even positions get a symbolic link to a root file, odd ones a hard
                          // link to a file that nobody owns. Writing by the predictable name would
                          // change the root file in the first case and put the dump into a file
                          // another account can read in the second.
                          const int rc = i % 2 == 0 ? ::symlink("/etc/victim.conf", names[i].c_str())
                                                    : ::link("/tmp/nobody-owns-this", names[i].c_str());
                          if (rc != 0) return 1;
                        }
                        return 0;
                      }),
            0);

  const FakeProgram probe("docker", kProbeDocker);
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(b.output, head(b.archive) + kDumpOk + kPackOk + created(b.archive) + "\n");
  EXPECT_EQ(Slurp("/etc/victim.conf"), "victim\n");
  EXPECT_EQ(Slurp(own), "mine\n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // The links themselves must also survive: an even name is still a symbolic link and an odd one
    // is not, and both lead to the old contents. The backup thus neither wrote through them nor
    // removed them.
    EXPECT_EQ(fs::is_symlink(names[i]), i % 2 == 0);
    EXPECT_EQ(Slurp(names[i]), i % 2 == 0 ? "victim\n" : "mine\n");
  }

  // While it ran, the dump sat in a root-only directory below the backup directory.
  const std::string target = TrimSpace(Slurp(kProbeDir + "/target"));
  EXPECT_TRUE(target.starts_with(kBackupDir + "/.korvane-")) << target;
  EXPECT_TRUE(target.ends_with(databaseDumpPath(b.stamp))) << target;
  // One line for the directory holding the dump and one for its parent, each with mode 700 and
  // owner root. The 0600 of the file alone would not hide its name or stop others from reaching
  // into the directory.
  EXPECT_EQ(Slurp(kProbeDir + "/dirs"), "700 root\n700 root\n");
  EXPECT_EQ(Slurp(kProbeDir + "/nobody"), "unreadable\n");
  // Afterwards only the archive is left, and only root reads it.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(kBackupDir)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<std::string>{b.archive});
  static std::string archive;
  archive = b.archive;
  EXPECT_EQ(RunAsUser(kNobody, [] { return ReadFile(archive) ? 1 : 0; }), 0);
  for (const auto& name : names) fs::remove(name);
}

// ---- a failing tar ----------------------------------------------------------------

TEST_F(BackupTest, AFailingTarShowsItsErrorAndLeavesNoArchive) {
  // A backup directory too small for the archive stands in for a full disk.
  fs::create_directories(kBackupDir);
  // The limit of 64 KiB is far below the 400000 random bytes written next. Random data hardly
  // shrinks under gzip, so the archive cannot fit; a file of zeros would have compressed to almost
  // nothing and let the backup pass.
  ASSERT_EQ(::mount("tmpfs", kBackupDir.c_str(), "tmpfs", 0, "size=64k,mode=0750"), 0) << std::strerror(errno);
  PutFile("/etc/korvane/noise", RunOutput("head", {"-c", "400000", "/dev/urandom"}).value, 0600);
  const auto b = runBackup("j\n");
  // Unmounted before the checks, since a failing ASSERT returns at once and would leave the small
  // file system in place for the tests that follow.
  ASSERT_EQ(::umount(kBackupDir.c_str()), 0);
  ASSERT_FALSE(b.archive.empty());
  EXPECT_TRUE(messageOf(b.error).starts_with("tar: ")) << messageOf(b.error);
  EXPECT_NE(messageOf(b.error).find("No space left on device"), std::string::npos) << messageOf(b.error);
  EXPECT_TRUE(messageOf(b.error).ends_with(": exit status 2")) << messageOf(b.error);
  EXPECT_EQ(b.output, head(b.archive) + kDumpOk + "  \033[36mKonfigurationsdateien...\033[0m \033[31m✗\033[0m\n\n");
}

TEST_F(BackupTest, AnInterruptedDumpLeavesNothingBehind) {
  // Ctrl+C reaches the whole foreground group; a group of its own keeps it from the test runner.
  fs::remove_all(kProbeDir);
  fs::create_directories(kProbeDir);
  // Signal 0 as target means the whole process group of the script, which holds the backup and its
  // child but not the test runner. The sleep keeps the dump unfinished, so the backup has to react
  // to the interrupt and not to a normal end.
  PutFile(kProbeDir + "/docker", "#!/bin/sh\nkill -INT 0\nsleep 5\n", 0755);
  const std::string path = std::getenv("PATH");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::setenv("PATH", (kProbeDir + ":" + path).c_str(), 1);
    InputScript in("j\n");
    OutputCapture out;
    const Status err = ExecuteBackup({});
    (void)WriteFile(kProbeDir + "/output", out.text() + "--error--" + messageOf(err), 0600);
    // Ends the child without running destructors or exit handlers. Returning here would let the
    // child go on as a second copy of the test runner.
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // An exit status means the process lived through the SIGINT and came back from ExecuteBackup.
  // Had the signal ended it, WIFEXITED would be false and there would be no output file to
  // compare.
  ASSERT_TRUE(WIFEXITED(status)) << "the backup itself was interrupted";
  const std::string out = Slurp(kProbeDir + "/output");
  EXPECT_TRUE(out.ends_with("  \033[36mPostgreSQL Dump...\033[0m \033[31m✗\033[0m\n  Abgebrochen.\n--error--<none>"))
      << out;
  EXPECT_TRUE(fs::is_empty(kBackupDir));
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
  // Combines several kinds of damage: files that are gone, one with other content and a wider
  // mode, a whole directory missing and one old version. The initial password and os-version are
  // left alone, so they show that a restore does not spoil files that were intact.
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
  // Blanks in both the directory and the file name: the path has to travel as one argument. The
  // call below also passes a further word after it, which must not become part of the path or
  // cause an error.
  const std::string copy = "/tmp/mein backup/Backup vom Montag.tar.gz";
  fs::create_directories("/tmp/mein backup");
  fs::copy_file(b.archive, copy);
  disturbAppliance();

  ClearCalls();
  InputScript in("j\n");
  OutputCapture out;
  const auto err = ExecuteRestore({"config", copy, "more"});
  EXPECT_EQ(messageOf(err), "<none>");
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
  // Each refusal must leave the disturbed state exactly as it is: the removed file stays missing
  // and the broken one stays broken. Nothing is repaired between the rounds, so a restore in one
  // of them would show up.
  for (const std::string answers : {"n\n", "nein\n", ""}) {
    SCOPED_TRACE(answers);
    InputScript in(answers);
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteRestore({"config", b.archive})), "<none>");
    EXPECT_EQ(out.text(), restoreHead(b.archive) + "  Abgebrochen.\n");
    EXPECT_FALSE(FileExists("/etc/korvane/.setup-complete"));
    EXPECT_EQ(Slurp("/etc/keepalived/keepalived.conf"), "broken\n");
  }
}

TEST_F(BackupTest, ACorruptArchiveIsNamedAsSuch) {
  const std::string bad = "/tmp/kaputt.tar.gz";
  // The file exists and can be read, so the question is asked and the step begins; the failure
  // appears when the content is examined, which is why the output ends with the red sign.
  PutFile(bad, "this is not a gzip stream\n");
  InputScript in("j\n");
  OutputCapture out;
  const auto err = ExecuteRestore({"config", bad});
  EXPECT_EQ(messageOf(err), "Ungültiges Backup-Archiv: Unrecognized archive format");
  EXPECT_EQ(out.text(), restoreHead(bad) + "  \033[36mEntpacke Backup...\033[0m \033[31m✗\033[0m\n");
}

// Every object below the restored places and the victim, in path order: path, type
// and mode, owner, content.
std::string snapshot() {
  // Maps a path to its line, which sorts the objects: directory iterators give no fixed order, and
  // two equal trees would otherwise produce different texts. Mode with type bits, owner, group,
  // link target and content are recorded, times are not, so a rewrite with the same bytes and
  // attributes counts as unchanged.
  std::map<std::string, std::string> objects;
  const auto note = [&objects](const fs::path& p) {
    struct stat st {};
    // lstat describes a link itself and not what it points to, so replacing a file by a link to an
    // equal file changes the snapshot. A missing object adds no line, which makes its appearance
    // or loss a difference too.
    if (::lstat(p.c_str(), &st) != 0) return;
    std::string& line = objects[p.string()];
    line = p.string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
           std::to_string(st.st_gid) + " ";
    if (S_ISLNK(st.st_mode)) line += fs::read_symlink(p).string();
    if (S_ISREG(st.st_mode)) line += Slurp(p);
    line += "\n";
  };
  for (const char* dir : {"/etc/korvane", "/etc/keepalived", "/etc/netplan", "/opt/korvane"}) {
    note(dir);
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) note(entry.path());
  }
  std::string all;
  for (const auto& [path, line] : objects) all += line;
  std::string outside;
  // These two lie outside the restored places and are added at the end. The second normally does
  // not exist; a restore that created it would add a line.
  for (const char* path : {"/etc/victim.conf", "/etc/cron.d/evil"}) {
    note(path);
    if (objects.count(path)) outside += objects[path];
  }
  return all + outside;
}

// Builds a gzip tar archive with python's tarfile: "name type [link]" per member, where
// type is one of file, dir, symlink, hardlink, chardev, fifo.
void craftArchive(const std::string& path, const std::vector<std::string>& members) {
  // Python writes the headers just as told, including names and types that tar would refuse or
  // rewrite. A member such as etc/korvane/x|hardlink|etc/victim.conf is split at the bars into
  // name, type and link target. Files carry a short fixed text, other types no data, and an empty
  // list gives a valid archive without members.
  std::string script =
      "import io, sys, tarfile\n"
      "kinds = {'file': tarfile.REGTYPE, 'dir': tarfile.DIRTYPE, 'symlink': tarfile.SYMTYPE,\n"
      "         'hardlink': tarfile.LNKTYPE, 'chardev': tarfile.CHRTYPE, 'fifo': tarfile.FIFOTYPE}\n"
      "with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.GNU_FORMAT) as t:\n"
      "    for entry in sys.argv[2:]:\n"
      "        name, kind, *link = entry.split('|')\n"
      "        info = tarfile.TarInfo(name)\n"
      "        info.type = kinds[kind]\n"
      "        info.mode = 0o644\n"
      "        if link: info.linkname = link[0]\n"
      "        data = b'planted\\n' if kind == 'file' else b''\n"
      "        info.size = len(data)\n"
      "        t.addfile(info, io.BytesIO(data) if data else None)\n";
  std::vector<std::string> args{"-c", script, path};
  args.insert(args.end(), members.begin(), members.end());
  const auto run = RunOutput("/usr/bin/python3", args);
  ASSERT_TRUE(run.ok()) << messageOf(run.error);
}

TEST_F(BackupTest, HostileOrBrokenArchivesAreRefusedBeforeAnythingChanges) {
  // A real backup comes first. It supplies the intact archive from which the truncated one is cut,
  // and its presence in the store lets the end of each round check that nothing else has appeared
  // there.
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  PutFile("/etc/victim.conf", "victim\n", 0644);
  const std::string before = snapshot();

  const std::string dir = "/tmp/hostile";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // An acceptable member that stands before the bad one in most rows. If members were put in place
  // one at a time, ha.conf would already hold the planted text when the refusal came, and the
  // snapshot would differ.
  const std::string good = "etc/korvane/ha.conf|file";
  struct Case {
    std::string name;
    std::vector<std::string> members;  // crafted; empty: the file is written below
    std::string content;
    std::string want;  // the error after "Ungültiges Backup-Archiv: "
  };
  const std::string full = Slurp(b.archive);
  std::string deep = "etc/korvane/";
  for (int i = 0; i < 20000; ++i) deep += "d/";
  // With etc, korvane, thirty times d and the file f the path has 33 parts but just 73 bytes, so
  // it breaks the limit of 32 levels and not the one of 1024 bytes. The messages quote the first
  // 64 bytes of such a name, so a long one cannot flood the terminal.
  std::string levels33 = "etc/korvane/";
  for (int i = 0; i < 30; ++i) levels33 += "d/";
  const std::string longPart = "etc/korvane/" + std::string(300, 'a');
  const Case cases[] = {
      {"absolute name", {good, "/etc/victim.conf|file"}, "", "/etc/victim.conf: absoluter Pfad"},
      // A restore that walked such a name level by level once ran out of stack.
      {"20,000 levels", {good, deep + "f|file"}, "", deep.substr(0, 64) + "...: Name länger als 1024 Bytes"},
      {"33 levels", {good, levels33 + "f|file"}, "", levels33.substr(0, 64) + "...: mehr als 32 Verzeichnisebenen"},
      // No file system takes it: its rename would fail after ha.conf was in place.
      {"a component of 300 bytes after a good member", {good, longPart + "|file"}, "",
       longPart.substr(0, 64) + "...: Namensteil länger als 255 Bytes"},
      {"dot-dot", {good, "etc/korvane/../victim.conf|file"}, "", "etc/korvane/../victim.conf: enthält \"..\""},
      {"symlink member", {"etc/korvane/ha.conf|symlink|/etc/victim.conf", good}, "",
       "etc/korvane/ha.conf -> /etc/victim.conf: symbolische Verknüpfung"},
      {"hard link member", {good, "etc/korvane/x|hardlink|etc/victim.conf"}, "",
       "etc/korvane/x link to etc/victim.conf: harte Verknüpfung"},
      {"device member", {good, "etc/netplan/null|chardev"}, "", "etc/netplan/null: Gerätedatei"},
      {"fifo member", {good, "etc/keepalived/pipe|fifo"}, "", "etc/keepalived/pipe: FIFO"},
      {"outside the backed-up set", {good, "etc/cron.d/evil|file"}, "",
       "etc/cron.d/evil: gehört nicht zu einem Backup"},
      {"truncated gzip", {}, full.substr(0, full.size() / 2), "truncated gzip input"},
      {"empty file", {}, "", "Unrecognized archive format"},
      {"empty archive", {"|none"}, "", "enthält keine Dateien"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir + "/archive.tar.gz";
    fs::remove(archive);
    // The marker sets an archive without members apart from the rows with an empty list, whose
    // bytes are written directly from content. Both would otherwise look the same in the table.
    if (c.members == std::vector<std::string>{"|none"}) {
      craftArchive(archive, {});
    } else if (c.members.empty()) {
      PutFile(archive, c.content, 0600);
    } else {
      craftArchive(archive, c.members);
    }
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteRestore({"config", archive})), "Ungültiges Backup-Archiv: " + c.want);
    EXPECT_EQ(out.text(), restoreHead(archive) + "  \033[36mEntpacke Backup...\033[0m \033[31m✗\033[0m\n");
    EXPECT_EQ(snapshot(), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(kBackupDir)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::string>{b.archive});  // no staging directory stays
  }
}

TEST_F(BackupTest, ARoundTripRestoresBytesModesAndOwners) {
  // Owners and modes other than the defaults, so they cannot come back by chance.
  PutFile("/etc/netplan/90-extra.yaml", "network: {version: 2}\n", 0640);
  // An owner and group that no default would produce. What happens to them depends on what stands
  // at the target: this file is changed but keeps its owner before the restore, while the next one
  // is removed.
  ASSERT_EQ(::chown("/etc/netplan/90-extra.yaml", 1234, 5678), 0);
  PutFile("/etc/netplan/91-foreign.yaml", "network: {}\n", 0640);
  ASSERT_EQ(::chown("/etc/netplan/91-foreign.yaml", 4321, 4321), 0);
  ASSERT_EQ(::chmod("/etc/keepalived", 0700), 0);
  PutFile("/etc/victim.conf", "victim\n", 0644);
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  const std::string before = snapshot();

  disturbAppliance();
  // The file still belongs to the archive's owner: it keeps that owner.
  PutFile("/etc/netplan/90-extra.yaml", "changed\n", 0600);
  ASSERT_EQ(::chown("/etc/netplan/90-extra.yaml", 1234, 5678), 0);
  // This one is gone: the archive's owner would be a new one, so root gets it.
  fs::remove("/etc/netplan/91-foreign.yaml");
  ASSERT_EQ(::chmod("/etc/keepalived", 0755), 0);
  // The dump's name in /tmp is known to everyone: a link waiting there is replaced, not followed.
  fs::remove(databaseDumpPath(b.stamp));
  ASSERT_EQ(::symlink("/etc/victim.conf", databaseDumpPath(b.stamp).c_str()), 0);
  // Guards the test itself: if the disturbance had changed nothing, the equality at the end would
  // hold without any restore.
  ASSERT_NE(snapshot(), before);

  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(ExecuteRestore({"config", b.archive})), "<none>");
  EXPECT_EQ(out.text(), restoreHead(b.archive) + kRestored);
  // An existing directory keeps its owner and mode.
  EXPECT_EQ(modeOf("/etc/keepalived"), 0755u);
  struct stat st {};
  ASSERT_EQ(::stat("/etc/netplan/91-foreign.yaml", &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  // The restore is meant to differ from the old state in two points, the mode of an existing
  // directory and the owner of a file that was gone. Both were checked above and are now set back
  // by hand, so that the snapshot can be compared as a whole and any other difference stands out.
  ASSERT_EQ(::chmod("/etc/keepalived", 0700), 0);
  ASSERT_EQ(::chown("/etc/netplan/91-foreign.yaml", 4321, 4321), 0);
  EXPECT_EQ(snapshot(), before);
  // The link planted at the dump's name must have been replaced by a regular file. The snapshot
  // just compared holds the content of victim.conf, so writing through the link would already have
  // failed there.
  EXPECT_FALSE(fs::is_symlink(databaseDumpPath(b.stamp)));
  EXPECT_EQ(Slurp(databaseDumpPath(b.stamp)), kDump);
  EXPECT_EQ(modeOf(databaseDumpPath(b.stamp)), 0600u);
  // No temporary file is left beside any target.
  for (const char* dir : {"/etc/korvane", "/etc/keepalived", "/etc/netplan", "/opt/korvane"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().find(".korvane-"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(BackupTest, AMissingArchiveIsNamed) {
  OutputCapture out;
  // The missing file is noticed before anything is printed: there is no heading and no question,
  // and no scripted input is needed.
  EXPECT_EQ(messageOf(ExecuteRestore({"config", "/tmp/gibt es nicht.tar.gz"})),
            "Datei nicht gefunden: /tmp/gibt es nicht.tar.gz");
  EXPECT_EQ(out.text(), "");
}

TEST_F(BackupTest, RestoreNeedsRoot) {
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  disturbAppliance();
  // Static so that the lambda without captures can read it in the child. Comparing inside the
  // child and returning 0 or 1 spares a result file: both the message and the empty output must
  // match, so the refusal comes before the question.
  static std::string archive;
  archive = b.archive;
  EXPECT_EQ(RunAsUser(kNobody, [] {
              InputScript in("j\n");
              OutputCapture out;
              return messageOf(ExecuteRestore({"config", archive})) == kNotRoot && out.text().empty() ? 0 : 1;
            }),
            0);
  EXPECT_FALSE(FileExists("/etc/korvane/.setup-complete"));
}

// Archive names that tar would otherwise read as an option, standard input or a remote
// host, in the working directory (with "./") and in the backup store (bare).
TEST_F(BackupTest, TheArchivePathIsNeverAnOptionOrARemoteHost) {
  const std::string probe = "/etc/korvane/restore-probe";
  PutFile(probe, "restored\n");
  const std::string dir = "/tmp/odd names";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_directories(kBackupDir);
  const std::string archive = dir + "/probe.tar.gz";
  // With -C / and a relative name, the member is stored without a leading slash, the form a backup
  // has and the restore accepts.
  ASSERT_TRUE(RunOutput("tar", {"czf", archive, "-C", "/", "etc/korvane/restore-probe"}).ok());
  const auto previous = fs::current_path();
  // The command has to be tried with relative names, so the working directory of the whole test
  // process changes. It is set back at the end, as later tests would otherwise run in this
  // directory.
  fs::current_path(dir);
  for (const std::string name : {"--to-command=touch pwned", "-C", "-", "backuphost:backup.tar.gz", "$(touch pwned)"}) {
    fs::copy_file(archive, dir + "/" + name);
    fs::copy_file(archive, kBackupDir + "/" + name);
    struct Case {
      std::string word;
      std::string shown;
    };
    // Each name is tried twice. With ./ in front it is a path and is shown as typed; bare, it is
    // looked up in the backup store and shown with the store's path. Both copies hold the same
    // probe, so the file removed before each run must come back.
    for (const Case& c : {Case{"./" + name, "./" + name}, Case{name, kBackupDir + "/" + name}}) {
      SCOPED_TRACE(c.word);
      fs::remove(probe);
      InputScript in("j\n");
      OutputCapture out;
      EXPECT_EQ(messageOf(ExecuteRestore({"config", c.word})), "<none>");
      EXPECT_EQ(out.text(), restoreHead(c.shown) + kRestored);
      EXPECT_EQ(Slurp(probe), "restored\n");
      // Two of the names contain a command that would create this file. It is looked for in the
      // working directory and in the root directory, the two places a relative name could lead to
      // here.
      EXPECT_FALSE(FileExists(dir + "/pwned"));
      EXPECT_FALSE(FileExists("/pwned"));
    }
  }
  fs::current_path(previous);
}

// A bare name is an archive in the backup store, checked as the backup checks it; a name
// with a slash is a path, so "./" still means the working directory.
TEST_F(BackupTest, RestoreByNameTakesTheArchiveFromTheStore) {
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  const std::string name = fs::path(b.archive).filename();
  // An archive of the same name in the working directory, holding a probe only.
  const std::string probe = "/etc/korvane/restore-probe";
  PutFile(probe, "from the working directory\n");
  const std::string dir = "/tmp/restore-by-name";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The decoy has the same file name as the real backup but holds just the probe. Which of two
  // marks is there afterwards tells the source: the setup file comes from the store, the probe
  // from the working directory.
  ASSERT_TRUE(RunOutput("tar", {"czf", dir + "/" + name, "-C", "/", probe.substr(1)}).ok());
  fs::remove(probe);
  const auto previous = fs::current_path();
  fs::current_path(dir);
  struct Case {
    std::string word;
    std::string shown;
    bool fromStore;
  };
  for (const Case& c : {Case{name, b.archive, true}, Case{"./" + name, "./" + name, false}}) {
    SCOPED_TRACE(c.word);
    disturbAppliance();
    fs::remove(probe);
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteRestore({"config", c.word})), "<none>");
    EXPECT_EQ(out.text(), restoreHead(c.shown) + kRestored);
    // The two checks exclude each other on purpose. For the bare name the setup file returns and
    // the probe stays away; for the name with ./ it is the other way round.
    EXPECT_EQ(FileExists("/etc/korvane/.setup-complete"), c.fromStore);
    EXPECT_EQ(FileExists(probe), !c.fromStore);
  }

  // Still in the working directory that holds an archive of the same name.
  struct Refusal {
    std::string name;
    std::string setUp;  // as root, before the restore
    std::string word;
    std::string want;
  };
  // The rows build on one another and must stay in this order. One removes the store, the next
  // makes it again under another owner, and the last replaces it with one open to everybody. Each
  // message must come before any output, so the user is not asked about an archive that will not
  // be used.
  const Refusal refusals[] = {
      {"a name neither the store nor the working directory holds", "", "gibt-es-nicht.tar.gz",
       "Datei nicht gefunden: /var/backups/korvane/gibt-es-nicht.tar.gz"},
      {"a name only the working directory holds", "cp " + dir + "/" + name + " " + dir + "/local.tar.gz", "local.tar.gz",
       "Datei nicht gefunden: /var/backups/korvane/local.tar.gz (eine Datei hier: ./local.tar.gz)"},
      {"a directory of that name here is no file to name", "mkdir -p " + dir + "/ordner.tar.gz", "ordner.tar.gz",
       "Datei nicht gefunden: /var/backups/korvane/ordner.tar.gz"},
      {"no store at all", "rm -rf /var/backups/korvane", name,
       "Datei nicht gefunden: /var/backups/korvane/" + name + " (eine Datei hier: ./" + name + ")"},
      {"a path that does not exist", "", "./gibt-es-nicht.tar.gz", "Datei nicht gefunden: ./gibt-es-nicht.tar.gz"},
      {"a store another account owns", "mkdir -p /var/backups/korvane && chown 65534 /var/backups/korvane", name,
       "✗ Backup-Verzeichnis: /var/backups/korvane: gehört nicht root (Eigentümer 65534)"},
      {"a store anyone may write", "rm -rf /var/backups/korvane && mkdir -m 0777 /var/backups/korvane", name,
       "✗ Backup-Verzeichnis: /var/backups/korvane: für Gruppe oder andere beschreibbar (Modus 0777)"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    if (!c.setUp.empty()) {
      ASSERT_TRUE(RunOutput("sh", {"-c", c.setUp}).ok());
    }
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteRestore({"config", c.word})), c.want);
    EXPECT_EQ(out.text(), "");
  }
  fs::current_path(previous);
  fs::remove_all(dir);
}

// ---- what another account can do ----------------------------------------------------

// Runs a shell line as nobody, as a local account without rights would.
void asAttacker(const std::string& line) {
  // Any failure of the line fails the test, so a row whose preparation did not work cannot pass by
  // accident. The assert ends this helper and not the test that called it.
  const auto run = RunOutput("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", line});
  ASSERT_TRUE(run.ok()) << line << ": " << messageOf(run.error);
}

// The archive names of the next seconds, each as a link to `target`.
std::string plantArchiveLinks(const std::string& dir, const std::string& target) {
  // Returns shell text and creates nothing; the caller decides which account runs it. For six
  // seconds it yields six ln commands, one for each stamp from now on, because the second the
  // backup will use is not known.
  std::string line;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 6; ++t) {
    line += "ln -s " + target + " " + dir + "/backup-" + stampAt(t) + ".tar.gz; ";
  }
  return line;
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  // Names without their directory, sorted for comparison. The iterator throws when the directory
  // does not exist, so callers need one that is there.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(BackupTest, ABackupDirectoryAnotherAccountControlsIsRefused) {
  const std::string victim = "/etc/korvane/secret";
  struct Case {
    std::string name;
    std::string setUp;  // as root
    std::string reason;
  };
  const Case cases[] = {
      {"writable by everyone", "mkdir -p -m 0777 /var/backups/korvane && chmod 0777 /var/backups/korvane",
       "für Gruppe oder andere beschreibbar (Modus 0777)"},
      {"writable by its group", "mkdir -p -m 0770 /var/backups/korvane && chgrp 65534 /var/backups/korvane",
       "für Gruppe oder andere beschreibbar (Modus 0770)"},
      {"owned by nobody", "mkdir -p /var/backups/korvane && chown 65534:65534 /var/backups/korvane",
       "gehört nicht root (Eigentümer 65534)"},
      {"a link to nobody's directory",
       "mkdir -p /tmp/nobody-backups && chown 65534:65534 /tmp/nobody-backups && "
       "mkdir -p /var/backups && ln -s /tmp/nobody-backups /var/backups/korvane",
       "ist eine symbolische Verknüpfung"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("/tmp/nobody-backups");
    fs::remove_all(kBackupDir);
    // Written anew in each round, as its content is the proof: had the archive been written
    // through one of the planted links, this file would no longer hold its short text.
    PutFile(victim, "secret\n", 0600);
    ASSERT_TRUE(RunOutput("sh", {"-c", c.setUp}).ok());
    asAttacker(plantArchiveLinks(kBackupDir, victim));
    // Taken after the links were planted and compared after the run: the refusal may neither add a
    // file nor remove what another account has put there.
    const auto before = listing(kBackupDir);
    ClearCalls();
    const auto b = runBackup("j\n");
    EXPECT_EQ(messageOf(b.error), "✗ Backup-Verzeichnis: /var/backups/korvane: " + c.reason);
    // The output stops after the question and the reason is given as the error. Together with the
    // empty call list this fixes the order: question, check of the directory, and the dump after
    // that.
    EXPECT_EQ(b.output, head(b.archive));
    EXPECT_EQ(Slurp(victim), "secret\n");
    EXPECT_EQ(listing(kBackupDir), before);
    EXPECT_TRUE(SandboxCalls().empty());
  }
  fs::remove_all("/tmp/nobody-backups");
  fs::remove_all(kBackupDir);
}

TEST_F(BackupTest, RootsBackupInAnOwnedDirectoryRestoresByteForByte) {
  fs::create_directories(kBackupDir);
  // Stricter than the 0750 the command uses itself. A directory owned by root and closed to group
  // and others is accepted as it is.
  ASSERT_EQ(::chmod(kBackupDir.c_str(), 0700), 0);
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(b.output, head(b.archive) + kDumpOk + kPackOk + created(b.archive) + "\n");
  // Only the archive is left: no staging directory, no temporary archive.
  EXPECT_EQ(listing(kBackupDir), std::vector<std::string>{fs::path(b.archive).filename()});
  // tar's own listing: regular members with their modes and owners, named as always.
  const auto listed = RunOutput("tar", {"tvzf", b.archive, "--numeric-owner"});
  ASSERT_TRUE(listed.ok()) << messageOf(listed.error);
  for (const auto& line : Split(listed.value, '\n')) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(line.starts_with("-rw") || line.starts_with("drwx")) << line;
    EXPECT_NE(line.find(" 0/0 "), std::string::npos);
  }
  const std::string before = snapshot();
  disturbAppliance();
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(ExecuteRestore({"config", b.archive})), "<none>");
  EXPECT_EQ(snapshot(), before);
}

// A tar in front of the real one that does what an attacker racing root's restore does
// when the backup directory is open to everyone: swap the private staging directory for
// one of their own while tar unpacks.
const std::string kSwapTar = R"(#!/bin/sh
/usr/bin/tar "$@"; rc=$?
case "$*" in
  *--extract*)
    for stage in /var/backups/korvane/.korvane-*; do
      setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "
        mv '$stage' '$stage.gone' && mkdir -p '$stage/root/etc/keepalived' &&
        printf 'notify_master /tmp/evil.sh\n' >'$stage/root/etc/keepalived/keepalived.conf'"
    done ;;
esac
exit $rc
)";

TEST_F(BackupTest, NobodyCanSwapTheStagingOfARestore) {
  fs::create_directories(kBackupDir);
  // The store is open to everybody, which lets the tar script above rename entries in it as
  // nobody. The archive itself lies in /tmp and is named by its path.
  fs::permissions(kBackupDir, fs::perms::all);
  const std::string archive = "/tmp/keepalived-only.tar.gz";
  ASSERT_TRUE(RunOutput("tar", {"czf", archive, "-C", "/", "etc/keepalived"}).ok());
  const std::string good = Slurp("/etc/keepalived/keepalived.conf");
  // Broken after the archive was made and the good text was read. The comparison at the end
  // therefore tells three outcomes apart: the old text came back, the broken one stayed, or the
  // one planted by the script was put in place.
  PutFile("/etc/keepalived/keepalived.conf", "broken\n", 0600);

  const FakeProgram tar("tar", kSwapTar);
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(ExecuteRestore({"config", archive})), "<none>");
  EXPECT_EQ(Slurp("/etc/keepalived/keepalived.conf"), good);
  EXPECT_TRUE(fs::is_empty(kBackupDir)) << ::testing::PrintToString(listing(kBackupDir));
}

TEST_F(BackupTest, RestoreNeverWritesThroughALinkAtATarget) {
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  // The copy lies outside the store because SetUp at the end of each round deletes the store
  // together with the archive in it.
  const std::string archive = "/tmp/root-backup.tar.gz";
  fs::remove(archive);
  fs::copy_file(b.archive, archive);
  struct Case {
    std::string name;
    std::string plant;  // as nobody, after root opened the way
    std::string want;
  };
  const Case cases[] = {
      {"a file", "rm -f /etc/korvane/ha.conf && ln -s /etc/victim.conf /etc/korvane/ha.conf",
       "Ziel ist eine symbolische Verknüpfung: /etc/korvane/ha.conf"},
      {"a directory", "mkdir -p /tmp/nobody-netplan && ln -s /tmp/nobody-netplan /etc/netplan",
       "Ziel ist eine symbolische Verknüpfung: /etc/netplan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutFile("/etc/victim.conf", "victim\n", 0644);
    fs::remove_all("/etc/netplan");
    // Open to everyone, as an earlier, careless restore could have left them.
    ASSERT_EQ(::chmod("/etc/korvane", 0777), 0);
    // nobody needs write access to /etc itself to create the link named netplan, and to
    // /etc/korvane to replace ha.conf. Access to /etc is closed again right after planting, so the
    // restore meets the link but an ordinary /etc.
    ASSERT_EQ(::chmod("/etc", 0777), 0);
    asAttacker(c.plant);
    ASSERT_EQ(::chmod("/etc", 0755), 0);
    // Taken with the link already in place, so equality means that the link is still there and was
    // not followed. Each refusal thus leaves the other files of the archive unapplied too.
    const std::string before = snapshot();
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteRestore({"config", archive})), c.want);
    EXPECT_EQ(out.text(), restoreHead(archive) + "  \033[36mEntpacke Backup...\033[0m \033[31m✗\033[0m\n");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(Slurp("/etc/victim.conf"), "victim\n");
    // Removes the link alone; the directory it points to stays for the cleanup after the loop.
    // SetUp then builds the appliance again for the next round.
    fs::remove("/etc/netplan");
    SetUp();
  }
  fs::remove_all("/tmp/nobody-netplan");
}

// Builds a gzip tar archive with python's tarfile (pax format unless `format` says
// otherwise); `body` adds members through add(name, data=b'', kind=tarfile.REGTYPE,
// **attributes) and sparse(name, realsize).
void buildArchive(const std::string& path, const std::string& body, const std::string& format = "PAX_FORMAT",
                  bool asNobody = false) {
  // The body runs after the two helpers are defined and may use loops. add takes further header
  // fields as keywords, so mode, owner or time can be chosen freely. sparse stores one byte and
  // claims realsize in pax headers, which gives a member of 3 GiB in a tiny archive; it therefore
  // needs the pax format.
  const std::string script = "import io, sys, tarfile\n"
                             "t = tarfile.open(sys.argv[1], 'w:gz', format=tarfile." + format + ")\n"
                             "def add(name, data=b'', kind=tarfile.REGTYPE, **kw):\n"
                             "    i = tarfile.TarInfo(name)\n"
                             "    i.type = kind\n"
                             "    i.mode = 0o644\n"
                             "    i.size = len(data)\n"
                             "    for k, v in kw.items(): setattr(i, k, v)\n"
                             "    t.addfile(i, io.BytesIO(data) if data else None)\n"
                             "def sparse(name, realsize):\n"
                             "    i = tarfile.TarInfo(name)\n"
                             "    i.size = 1\n"
                             "    i.mode = 0o644\n"
                             "    i.pax_headers = {'GNU.sparse.size': str(realsize), 'GNU.sparse.numblocks': '1',\n"
                             "                     'GNU.sparse.map': '0,1'}\n"
                             "    t.addfile(i, io.BytesIO(b'x'))\n" +
                             body + "\nt.close()\n";
  std::vector<std::string> args{"-c", script, path};
  // The prefix turns the call into setpriv starting python as nobody, so the archive file itself
  // belongs to nobody as well. Its directory must then be writable for that account.
  if (asNobody) args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3"});
  const auto run = RunOutput(asNobody ? "setpriv" : "/usr/bin/python3", args);
  ASSERT_TRUE(run.ok()) << messageOf(run.error);
}

TEST_F(BackupTest, AnArchiveCannotOpenDirectoriesOrGiveFilesAway) {
  const std::string dir = "/tmp/attacker";
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
  const std::string archive = dir + "/gift.tar.gz";
  buildArchive(archive,
               "add('etc/korvane/', kind=tarfile.DIRTYPE, mode=0o7777, uid=65534, gid=65534)\n"
               "add('etc/korvane/ha.conf', b'HA_ROLE=master\\n', mode=0o6777, uid=65534, gid=65534)\n"
               "add('etc/korvane/new/', kind=tarfile.DIRTYPE, mode=0o777, uid=65534, gid=65534)\n"
               "add('etc/korvane/new/file', b'x\\n', mode=0o4755, uid=65534, gid=65534)\n",
               "PAX_FORMAT", true);
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(ExecuteRestore({"config", archive})), "<none>");
  struct Want {
    std::string path;
    mode_t mode;  // with the type bits
  };
  // What is left of the stored attributes: the special bits are dropped, so 6777 becomes 0777 and
  // 4755 becomes 0755, and a directory comes out as 0755 whatever the archive says. Owner and
  // group are root throughout, although the headers name 65534.
  const Want wants[] = {{"/etc/korvane", S_IFDIR | 0755},
                        {"/etc/korvane/ha.conf", S_IFREG | 0777},
                        {"/etc/korvane/new", S_IFDIR | 0755},
                        {"/etc/korvane/new/file", S_IFREG | 0755}};
  for (const auto& w : wants) {
    SCOPED_TRACE(w.path);
    struct stat st {};
    ASSERT_EQ(::lstat(w.path.c_str(), &st), 0);
    // Compares the whole mode field with the type, so a remaining set-user-ID or sticky bit would
    // make the values differ.
    EXPECT_EQ(st.st_mode, w.mode);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
  }
  fs::remove_all(dir);
}

// ---- archives a backup never makes ----------------------------------------------------

TEST_F(BackupTest, OversizedArchivesAreRefusedFromTheirHeaders) {
  PutFile("/etc/victim.conf", "victim\n", 0644);
  const std::string before = snapshot();
  const std::string archive = "/tmp/oversized.tar.gz";
  struct Case {
    std::string name;
    std::string body;
    std::string want;
  };
  // The rows lie just beyond the limits. One file may have 16 MiB, so 16777217 bytes are refused.
  // Five files of 15 MiB pass that check and fail on the sum of 75 MiB; four of 16 MiB reach
  // exactly 64 MiB, and one more byte goes over. Sparse members must count with the size they
  // claim and not with the single byte stored.
  const Case cases[] = {
      {"a 3 GB sparse member", "add('etc/korvane/ha.conf', b'x')\nsparse('etc/korvane/huge', 3 << 30)",
       "etc/korvane/huge: größer als 16 MiB"},
      {"a sparse member just above the limit", "sparse('etc/korvane/huge', (16 << 20) + 1)",
       "etc/korvane/huge: größer als 16 MiB"},
      {"17 MiB of data", "add('etc/korvane/big', bytes(17 << 20))", "etc/korvane/big: größer als 16 MiB"},
      {"five members of 15 MiB", "for i in range(5): add('etc/korvane/f%d' % i, bytes(15 << 20))",
       "zusammen größer als 64 MiB"},
      {"four sparse members of 16 MiB and one byte",
       "for i in range(4): sparse('etc/korvane/s%d' % i, 16 << 20)\nadd('etc/korvane/one', b'x')",
       "zusammen größer als 64 MiB"},
      {"10001 members", "for i in range(10001): add('etc/korvane/n%d' % i)", "mehr als 10000 Einträge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(archive);
    buildArchive(archive, c.body);
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteRestore({"config", archive})), "Ungültiges Backup-Archiv: " + c.want);
    EXPECT_EQ(snapshot(), before);
    // SetUp left no backup directory, and a refused archive must not cause one to be made.
    EXPECT_FALSE(FileExists(kBackupDir));
  }
}

// A dump over the configuration files' cap of 16 MiB goes out and comes back whole.
TEST_F(BackupTest, ADumpOverSixteenMebibytesMakesTheRoundTrip) {
  std::string big;
  big.reserve(22u << 20);
  // Adds numbered lines until 22 MiB are reached. Since each line differs, a piece lost, repeated
  // or swapped on the way changes the text and not just its length.
  for (int i = 0; big.size() < (22u << 20); ++i) {
    big += "INSERT INTO domains VALUES (" + std::to_string(i) + ", 'host-" + std::to_string(i) + ".example.com');\n";
  }
  SetState("docker/pg_dump", big);
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(messageOf(b.error), "<none>");
  EXPECT_EQ(b.output, head(b.archive) + kDumpOk + kPackOk + created(b.archive) + "\n");
  disturbAppliance();
  const std::string dump = databaseDumpPath(b.stamp);
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(ExecuteRestore({"config", b.archive})), "<none>");
  EXPECT_EQ(out.text(), restoreHead(b.archive) + kRestored);
  EXPECT_EQ(fs::file_size(dump), big.size());
  // Compares inside EXPECT_TRUE, so a difference is reported as false and does not print two texts
  // of 22 MiB.
  EXPECT_TRUE(Slurp(dump) == big);
  EXPECT_EQ(modeOf(dump), 0600u);
  EXPECT_EQ(Slurp("/etc/korvane/ha.conf"), kApplianceFiles[0].content);
  fs::remove(dump);
}

// A first header that claims more than may be taken is refused as it is read: the data
// behind it is cut short, which a restore that read on first would report instead.
TEST_F(BackupTest, AHugeFirstHeaderIsRefusedBeforeItsDataIsRead) {
  PutFile("/etc/victim.conf", "victim\n", 0644);
  const std::string before = snapshot();
  const std::string archive = "/tmp/huge-header.tar.gz";
  struct Case {
    std::string name;
    std::string member;
    std::int64_t claimed;
    std::string want;  // the start of the error after "Ungültiges Backup-Archiv: "
  };
  const Case cases[] = {
      {"a configuration file of 8 GiB", "etc/korvane/huge", std::int64_t{8} << 30, "etc/korvane/huge: größer als 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One pax header, then a mebibyte of zeros where gigabytes were promised.
    const std::string script =
        "import gzip, sys, tarfile\n"
        "i = tarfile.TarInfo(sys.argv[2])\n"
        "i.size = int(sys.argv[3])\n"
        "with gzip.open(sys.argv[1], 'wb') as f:\n"
        "    f.write(i.tobuf(tarfile.PAX_FORMAT))\n"
        "    f.write(bytes(1 << 20))\n";
    // The header promises 8 GiB and the file ends after one mebibyte. A refusal that names the
    // size can come just from the header; reading the data first would run into the early end and
    // give another message.
    const auto run = RunOutput("/usr/bin/python3", {"-c", script, archive, c.member, std::to_string(c.claimed)});
    ASSERT_TRUE(run.ok()) << messageOf(run.error);
    InputScript in("j\n");
    OutputCapture out;
    const std::string got = messageOf(ExecuteRestore({"config", archive}));
    EXPECT_TRUE(got.starts_with("Ungültiges Backup-Archiv: " + c.want)) << got;
    EXPECT_EQ(out.text(), restoreHead(archive) + "  \033[36mEntpacke Backup...\033[0m \033[31m✗\033[0m\n");
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(FileExists("/tmp/korvane-db-20261215-103000.sql"));
    for (const auto& name : listing("/tmp")) EXPECT_FALSE(name.starts_with(".korvane-")) << name;
  }
}

// What its own restore would refuse is no backup: the step fails and no archive stays.
TEST_F(BackupTest, ABackupItsRestoreWouldRefuseIsNotReportedAsMade) {
  // One byte over the limit for a configuration file. The dump step succeeds and the packing step
  // fails, because the finished archive is held against the rules of a restore before it gets its
  // name. The store is empty afterwards.
  PutFile("/etc/korvane/huge.log", std::string((16u << 20) + 1, 'x'), 0600);
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(messageOf(b.error), "Backup: Ungültiges Backup-Archiv: etc/korvane/huge.log: größer als 16 MiB");
  EXPECT_EQ(b.output, head(b.archive) + kDumpOk + "  \033[36mKonfigurationsdateien...\033[0m \033[31m✗\033[0m\n\n");
  EXPECT_TRUE(fs::is_empty(kBackupDir)) << ::testing::PrintToString(listing(kBackupDir));
}

TEST_F(BackupTest, OddButLegalHeadersRestore) {
  struct Case {
    std::string name;
    std::string format;
    std::string body;
    std::string path;
  };
  // The rows hold header values that look odd but are allowed. A time of 2^62 does not fit the
  // plain octal field and has to be stored in an extended form, which differs between the two
  // formats. The names ending in a blank must keep that blank on disk, or the file looked up at
  // the end would not exist.
  const Case cases[] = {
      {"mtime 2^62, GNU", "GNU_FORMAT", "add('etc/korvane/late', b'late\\n', mtime=2**62)", "/etc/korvane/late"},
      {"mtime 2^62, pax", "PAX_FORMAT", "add('etc/korvane/late', b'late\\n', mtime=2**62)", "/etc/korvane/late"},
      {"year 10000", "GNU_FORMAT", "add('etc/korvane/late', b'late\\n', mtime=253402300800 + 86400)",
       "/etc/korvane/late"},
      {"a trailing blank", "GNU_FORMAT", "add('etc/korvane/blank ', b'late\\n')", "/etc/korvane/blank "},
      {"a trailing blank, pax", "PAX_FORMAT", "add('etc/korvane/blank ', b'late\\n', mtime=2**62)",
       "/etc/korvane/blank "},
  };
  const std::string archive = "/tmp/odd.tar.gz";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(archive);
    // Several rows use the same path, so the file of the previous row must go first; otherwise its
    // content would satisfy the check without a restore.
    fs::remove(c.path);
    buildArchive(archive, c.body, c.format);
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteRestore({"config", archive})), "<none>");
    EXPECT_EQ(Slurp(c.path), "late\n");
  }
}

// ---- one transaction ------------------------------------------------------------------

TEST_F(BackupTest, AFullFileSystemChangesNothing) {
  // A file system of 64 KiB lies over /etc/keepalived, while the archive brings 200000 random
  // bytes for it. ha.conf and the dump stand before that member and the netplan file after it, so
  // a restore working member by member would have changed the first ones by the time the space
  // runs out.
  ASSERT_EQ(::mount("tmpfs", "/etc/keepalived", "tmpfs", 0, "size=64k,mode=0755"), 0) << std::strerror(errno);
  PutFile("/etc/keepalived/keepalived.conf", "old\n", 0600);
  const std::string archive = "/tmp/too-big-for-etc.tar.gz";
  buildArchive(archive,
               "add('etc/korvane/ha.conf', b'HA_ROLE=backup\\n', mode=0o600)\n"
               "add('tmp/korvane-db-20261215-103000.sql', b'-- dump\\n', mode=0o600)\n"
               "import os\nadd('etc/keepalived/keepalived.conf', os.urandom(200000), mode=0o600)\n"
               "add('etc/netplan/01-korvane.yaml', b'network: {}\\n', mode=0o600)\n");
  fs::remove("/tmp/korvane-db-20261215-103000.sql");
  const std::string before = snapshot();
  InputScript in("j\n");
  OutputCapture out;
  const auto err = ExecuteRestore({"config", archive});
  // The snapshot and the listing are taken while the small file system is still mounted, as
  // unmounting uncovers the files below it. The checks follow the unmount, so a failure does not
  // leave it in place.
  const std::string after = snapshot();
  std::vector<std::string> left = listing("/etc/keepalived");
  ASSERT_EQ(::umount("/etc/keepalived"), 0);
  EXPECT_EQ(messageOf(err), "write /etc/keepalived/keepalived.conf: No space left on device");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(FileExists("/tmp/korvane-db-20261215-103000.sql"));
  EXPECT_EQ(left, std::vector<std::string>{"keepalived.conf"});
  for (const char* dir : {"/etc/korvane", "/etc/netplan", "/tmp"}) {
    for (const auto& name : listing(dir)) EXPECT_EQ(name.find(".korvane-"), std::string::npos) << dir << "/" << name;
  }
}

// What stands at a target is checked before the first file is replaced: a restore that
// could not rename one file into place changes none.
TEST_F(BackupTest, ATargetNoRenameCanReplaceChangesNothing) {
  const std::string target = "/etc/netplan/01-korvane.yaml";
  const std::string archive = "/root/two-files.tar.gz";
  // ha.conf comes first and could be replaced without trouble; the obstacle is at the second file.
  // If targets were examined one by one just before each rename, ha.conf would already be new when
  // the error is found.
  buildArchive(archive,
               "add('etc/korvane/ha.conf', b'HA_ROLE=backup\\n', mode=0o600)\n"
               "add('etc/netplan/01-korvane.yaml', b'network: {}\\n', mode=0o600)\n");
  PutFile("/root/bound.yaml", "network: {bound: true}\n", 0600);
  struct Case {
    std::string name;
    std::vector<std::string> set;    // commands that put the obstacle there
    std::vector<std::string> unset;  // and that take it away again
    std::string want;
  };
  const Case cases[] = {
      {"a mount point", {"mount", "--bind", "/root/bound.yaml", target}, {"umount", target},
       "Ziel ist ein Einhängepunkt: " + target},
      {"an immutable file", {"chattr", "+i", target}, {"chattr", "-i", target},
       "Ziel ist schreibgeschützt (chattr): " + target},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first element is the program and the rest are its arguments, so each obstacle is put up
    // and taken down without a shell.
    const auto set = RunOutput(c.set[0], {c.set.begin() + 1, c.set.end()});
    ASSERT_TRUE(set.ok()) << messageOf(set.error);
    const std::string before = snapshot();
    Status err;
    std::string after;
    {
      InputScript in("j\n");
      OutputCapture out;
      err = ExecuteRestore({"config", archive});
      after = snapshot();
    }
    // The obstacle goes before the results are checked. A mount or an immutable file left behind
    // would stop SetUp of the next test from removing /etc/netplan.
    const auto unset = RunOutput(c.unset[0], {c.unset.begin() + 1, c.unset.end()});
    ASSERT_TRUE(unset.ok()) << messageOf(unset.error);
    EXPECT_EQ(messageOf(err), c.want);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Slurp("/etc/korvane/ha.conf"), kApplianceFiles[0].content);
    for (const char* dir : {"/etc/korvane", "/etc/netplan"}) {
      for (const auto& name : listing(dir)) EXPECT_EQ(name.find(".korvane-"), std::string::npos) << dir << "/" << name;
    }
  }
}

// Another account can fill /tmp: the dump then stays out, and the configuration comes back.
TEST_F(BackupTest, ADumpAFullTmpHasNoRoomForLeavesTheConfigurationRestore) {
  // The archive lies in /root because the small file system mounted below hides the present
  // content of /tmp.
  const std::string archive = "/root/with-dump.tar.gz";
  const std::string dump = "/tmp/korvane-db-20261215-103000.sql";
  buildArchive(archive,
               "add('etc/korvane/ha.conf', b'HA_ROLE=backup\\n', mode=0o600)\n"
               "add('" + dump.substr(1) + "', b'-- dump\\n' * 40000, mode=0o600)\n"
               "add('etc/netplan/01-korvane.yaml', b'network: {}\\n', mode=0o600)\n");
  ASSERT_EQ(::mount("tmpfs", "/tmp", "tmpfs", 0, "size=256k,mode=1777"), 0) << std::strerror(errno);
  (void)RunOutput("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "dd", "if=/dev/zero",
                              "of=/tmp/filled-by-nobody", "bs=4k"});
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs("/tmp", &vfs), 0);
  // The room open to accounts without rights, in bytes: free blocks times block size, widened to
  // 64 bits before multiplying. It is measured after filling and is quoted in the expected
  // message. The dump has 8 times 40000, that is 320000 bytes, and would not fit even into the
  // empty 256 KiB.
  const std::int64_t room = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  Status err;
  std::string text;
  {
    InputScript in("j\n");
    OutputCapture out;
    err = ExecuteRestore({"config", archive});
    text = out.text();
  }
  // Whether the dump is there and what /tmp holds must be read before unmounting, since the small
  // file system and its files vanish with it.
  const bool dumpThere = FileExists(dump);
  const std::vector<std::string> inTmp = listing("/tmp");
  ASSERT_EQ(::umount("/tmp"), 0) << std::strerror(errno);
  EXPECT_EQ(messageOf(err), "<none>");
  EXPECT_EQ(text, restoreHead(archive) +
                      "  \033[36mEntpacke Backup...\033[0m \033[32m✓\033[0m\n"
                      "  \033[32m✓ Backup wiederhergestellt.\033[0m\n"
                      "  \033[33mDatenbank-Dump nicht wiederhergestellt: " + dump + " ist " + formatBytes(8 * 40000) +
                      " groß, in /tmp sind " + formatBytes(room) + " frei\033[0m\n"
                      "  \033[33mNeustart empfohlen: execute reboot\033[0m\n\n");
  EXPECT_EQ(Slurp("/etc/korvane/ha.conf"), "HA_ROLE=backup\n");
  EXPECT_EQ(Slurp("/etc/netplan/01-korvane.yaml"), "network: {}\n");
  EXPECT_FALSE(dumpThere);
  EXPECT_EQ(inTmp, std::vector<std::string>{"filled-by-nobody"});
}

TEST_F(BackupTest, AKillDuringTheRenamesLeavesEachFileWhole) {
  // Many small files make the phase of renames long, so the kill sent after the first one is
  // likely to fall into the middle of it.
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) PutFile("/etc/korvane/f" + std::to_string(i), "old " + std::to_string(i) + "\n");
  const std::string archive = "/tmp/many.tar.gz";
  buildArchive(archive, "for i in range(" + std::to_string(kFiles) +
                            "): add('etc/korvane/f%d' % i, b'new %d\\n' % i)");
  // The watch is set up before the fork, so the first rename cannot happen unnoticed. A name moved
  // into the directory raises the event, which is the moment a finished file takes its place.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, "/etc/korvane", IN_MOVED_TO), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    InputScript in("j\n");
    OutputCapture out;
    (void)ExecuteRestore({"config", archive});
    std::_Exit(0);
  }
  char event[4096];
  // Blocks until the first file has been renamed into place. The kill follows at once, and SIGKILL
  // leaves the restore no chance to tidy up.
  ASSERT_GT(::read(watch, event, sizeof event), 0);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(watch);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the restore ended before the kill";
  int renewed = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string content = Slurp("/etc/korvane/f" + std::to_string(i));
    const std::string n = std::to_string(i);
    // Old and new files may stand side by side after a kill, but each must be complete. An empty
    // or cut text would mean that a target was written in place. The count afterwards shows that
    // renames had begun.
    EXPECT_TRUE(content == "old " + n + "\n" || content == "new " + n + "\n") << i << ": " << content;
    renewed += content == "new " + n + "\n" ? 1 : 0;
  }
  EXPECT_GT(renewed, 0);
  // No staging directory outlives the restore.
  EXPECT_TRUE(!FileExists(kBackupDir) || fs::is_empty(kBackupDir));
}

// Another account's directory at the dump's name stays as it is, however deep: the dump
// waits in root's own directory below /tmp, and the output says where.
TEST_F(BackupTest, ADirectoryPlantedAtTheDumpsNameStaysAndTheDumpTakesAFreshName) {
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  const std::string dump = databaseDumpPath(b.stamp);
  struct Case {
    std::string name;
    std::string plant;  // as nobody
  };
  const Case cases[] = {
      {"with a file and a link", "mkdir " + dump + " && echo mine >" + dump + "/keep && ln -s /etc/victim.conf " +
                                     dump + "/link"},
      {"twenty thousand levels deep",
       "mkdir " + dump + " && echo mine >" + dump + "/keep && cd " + dump +
           " && /usr/bin/python3 -c 'import os\nfor i in range(20000):\n os.mkdir(\"d\"); os.chdir(\"d\")'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    disturbAppliance();
    fs::remove(dump);
    asAttacker(c.plant);
    PutFile("/etc/victim.conf", "victim\n", 0644);
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteRestore({"config", b.archive})), "<none>");
    std::smatch m;
    const std::string text = out.text();
    // Group 1 is the place the dump was kept and group 2 the name that was taken. The directory
    // has sixteen random-looking hex digits in its name, so the test must read it from the output
    // and cannot predict it.
    static const std::regex kNote("Datenbank-Dump unter (/tmp/\\.korvane-[0-9a-f]{16}/korvane-db-[0-9-]+\\.sql) \\((.*) ist belegt\\)");
    ASSERT_TRUE(std::regex_search(text, m, kNote)) << text;
    const std::string kept = m[1];
    EXPECT_EQ(std::string(m[2]), dump);
    EXPECT_EQ(text, restoreHead(b.archive) +
                        "  \033[36mEntpacke Backup...\033[0m \033[32m✓\033[0m\n"
                        "  \033[32m✓ Backup wiederhergestellt.\033[0m\n"
                        "  \033[33mDatenbank-Dump unter " + kept + " (" + dump + " ist belegt)\033[0m\n"
                        "  \033[33mNeustart empfohlen: execute reboot\033[0m\n\n");
    EXPECT_EQ(Slurp(kept), kDump);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    // The file's own mode is not enough to check: its directory must belong to root with 0700 too,
    // so that another account can neither enter it nor swap the file.
    ASSERT_EQ(::stat(fs::path(kept).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);
    // The planted tree is untouched, and so is what its link points at.
    EXPECT_EQ(Slurp(dump + "/keep"), "mine\n");
    EXPECT_EQ(Slurp("/etc/victim.conf"), "victim\n");
    EXPECT_EQ(Slurp("/etc/korvane/ha.conf"), kApplianceFiles[0].content);
    // Removed as the account that made it, which also shows that the restore changed neither its
    // owner nor its access. The next row needs the name free.
    asAttacker("rm -rf " + dump);
    fs::remove_all(fs::path(kept).parent_path());
  }
}

// A dump takes its name in /tmp whatever waits there, and is root's alone, 0600,
// whatever owner and mode the archive gives it.
TEST_F(BackupTest, TheRestoredDumpIsRootsAloneAndNothingPlantedIsFollowed) {
  const std::string dump = "/tmp/korvane-db-20261215-103000.sql";
  const std::string archive = "/tmp/dump-owner.tar.gz";
  buildArchive(archive, "add('" + dump.substr(1) + "', b'-- dump\\n', mode=0o4666, uid=65534, gid=65534)\n");
  PutFile("/etc/victim.conf", "victim\n", 0644);
  struct Case {
    std::string name;
    std::string plant;  // as nobody; empty: nothing there
  };
  const Case cases[] = {
      {"a free name", ""},
      {"a link to a victim", "ln -s /etc/victim.conf " + dump},
      {"a file of another account", "echo theirs >" + dump},
      {"a FIFO", "mkfifo " + dump},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dump);
    if (!c.plant.empty()) {
      asAttacker(c.plant);
    }
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteRestore({"config", archive})), "<none>");
    EXPECT_EQ(out.text(), restoreHead(archive) + kRestored);
    struct stat st {};
    // lstat looks at the name itself. With stat, a link left in place would be reported as the
    // regular file it points to. The FIFO row also requires that the restore does not open what it
    // finds there, as that could block.
    ASSERT_EQ(::lstat(dump.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(Slurp(dump), "-- dump\n");
    EXPECT_EQ(Slurp("/etc/victim.conf"), "victim\n");
    // Nothing of ours is left in /tmp but the dump.
    for (const auto& name : listing("/tmp")) EXPECT_FALSE(name.starts_with(".korvane-")) << name;
  }
  fs::remove(dump);
}

// Ctrl+C while a dump streams in stops the restore at the next piece: nothing changes,
// nothing of ours stays in /tmp. A sparse dump of 4 GiB keeps it streaming long after
// its private directory appears.
TEST_F(BackupTest, CtrlCDuringTheRestoreStopsItAndChangesNothing) {
  // The dump is stored as one byte with a claimed size of 4 GiB, so the archive is small while
  // unpacking takes long enough for the interrupt to arrive. Twice that size must be free in /tmp;
  // otherwise the test is skipped, as a lack of room would end the restore in another way.
  constexpr std::int64_t kDumpBytes = std::int64_t{4} << 30;
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs("/tmp", &vfs), 0);
  if (static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize) < 2 * kDumpBytes) {
    GTEST_SKIP() << "/tmp has no room for the dump";
  }
  const std::string dump = "/tmp/korvane-db-20261215-103000.sql";
  const std::string archive = "/tmp/interrupted.tar.gz";
  buildArchive(archive, "sparse('" + dump.substr(1) + "', " + std::to_string(kDumpBytes) +
                            ")\nadd('etc/korvane/ha.conf', b'HA_ROLE=backup\\n', mode=0o600)\n");
  fs::remove(dump);
  const std::string before = snapshot();
  const std::string outFile = "/tmp/interrupted-restore.out";
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Set before the fork, so the creation of the private directory cannot be missed. The signal is
  // sent once that directory is seen, which places it within the restore.
  ASSERT_GE(::inotify_add_watch(watch, "/tmp", IN_CREATE | IN_ONLYDIR), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    InputScript in("j\n");
    OutputCapture out;
    const Status err = ExecuteRestore({"config", archive});
    (void)WriteFile(outFile, out.text() + "--error--" + messageOf(err), 0600);
    std::_Exit(0);
  }
  // The private directory of the dump is the first directory the restore makes in /tmp.
  alignas(inotify_event) char events[4096];
  bool staged = false;
  while (!staged) {
    const ssize_t n = ::read(watch, events, sizeof events);
    ASSERT_GT(n, 0);
    // One read may return several events of different length. Each is a fixed header followed by
    // len bytes for the name, and the next begins right after; stepping by the header size alone
    // would land inside a name. An event with len 0 carries no name and is passed over.
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      staged = staged || (event->len > 0 && std::string_view(event->name).starts_with(".korvane-"));
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(watch);
  ASSERT_TRUE(WIFEXITED(status)) << "Ctrl+C ended the shell itself: " << status;
  EXPECT_EQ(Slurp(outFile), restoreHead(archive) +
                                "  \033[36mEntpacke Backup...\033[0m \033[31m✗\033[0m\n  Abgebrochen.\n--error--<none>");
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(FileExists(dump));
  for (const auto& name : listing("/tmp")) EXPECT_FALSE(name.starts_with(".korvane-")) << name;
  fs::remove(outFile);
  fs::remove(archive);
}

// ---- the dump and the ways out of a backup ------------------------------------------

TEST_F(BackupTest, AFailedDumpIsArchivedEmptyWithItsFirstErrorLine) {
  // The program prints part of a dump and then fails. That part must not be archived, as it could
  // be taken for a whole dump; the member is empty instead. Of the error text the first line is
  // shown, with its escape character replaced by a question mark.
  const FakeProgram docker("docker",
                           "#!/bin/sh\nprintf -- '-- PostgreSQL database dump\\nCREATE TABLE dom'\n"
                           "printf 'pg_dump: error: connection lost \\033[2J\\nsecond line\\n' >&2\nexit 1\n");
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(messageOf(b.error), "<none>");
  EXPECT_EQ(b.output, head(b.archive) +
                          "  \033[36mPostgreSQL Dump...\033[0m \033[33m✗ (Container nicht erreichbar)\033[0m\n"
                          "  \033[2mpg_dump: error: connection lost ?[2J\033[0m\n" +
                          kPackOk + created(b.archive) + "\n");
  const std::string dir = unpack(b.archive);
  EXPECT_EQ(Slurp(dir + databaseDumpPath(b.stamp)), "");
}

// Runs the backup in a child of its own process group; its wait status.
int backupInChild() {
  // Used where the signal is expected to end the process: the caller reads the signal from the
  // wait status. The child's own process group keeps a signal to the group away from the test
  // runner.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    InputScript in("j\n");
    OutputCapture out;
    (void)ExecuteBackup({});
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Unlike Ctrl+C, these signals must end the process, and the status must name the signal itself
// and not an ordinary exit. The directory still has to be empty, so the private files are removed
// first and the signal takes effect afterwards. In the second row tar has finished its work, which
// covers a complete archive that has no final name yet.
TEST_F(BackupTest, AHangupOrTerminationDuringTheBackupLeavesNoArchive) {
  struct Case {
    std::string name;
    std::string program;
    std::string script;
    int signal;
  };
  const Case cases[] = {
      {"hangup during the dump", "docker", "#!/bin/sh\nprintf 'CREATE TABLE'\nkill -HUP 0\nsleep 1\n", SIGHUP},
      {"termination during tar", "tar", "#!/bin/sh\n/usr/bin/tar \"$@\"; rc=$?\nkill -TERM $PPID\nexit $rc\n",
       SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(kBackupDir);
    const FakeProgram fake(c.program, c.script);
    const int status = backupInChild();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    ASSERT_TRUE(fs::is_directory(kBackupDir));
    EXPECT_TRUE(fs::is_empty(kBackupDir)) << ::testing::PrintToString(listing(kBackupDir));
  }
}

TEST_F(BackupTest, AKilledBackupLeavesNothingUnderAnArchiveName) {
  // A tar that has written part of the archive when the shell is killed.
  const FakeProgram tar("tar",
                        "#!/bin/sh\nif [ \"$2\" = - ]; then printf partial; else printf partial >\"$2\"; fi\n"
                        "kill -KILL $PPID\nsleep 1\n");
  // SIGKILL cannot be caught, so nothing can be tidied up and private leftovers are allowed. What
  // counts is that no name begins with backup-: an archive gets that name when it is complete, and
  // a partial one cannot be mistaken for it.
  const int status = backupInChild();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  for (const auto& name : listing(kBackupDir)) {
    EXPECT_FALSE(name.starts_with("backup-")) << name;
  }
}

TEST_F(BackupTest, LinksAndSpecialFilesStayOutAndTheBackupRestores) {
  // A hard link is a second name for a regular file and is packed with its content. The symbolic
  // link and the FIFO are left out and named in the output. A restore refuses archives with link
  // members, so the copy must not be stored as a link to ha.conf.
  ASSERT_EQ(::link("/etc/korvane/ha.conf", "/etc/korvane/ha-copy"), 0);
  ASSERT_EQ(::symlink("ha.conf", "/etc/korvane/current"), 0);
  ASSERT_EQ(::mkfifo("/etc/keepalived/pipe", 0600), 0);
  const auto b = runBackup("j\n");
  ASSERT_FALSE(b.archive.empty());
  EXPECT_EQ(b.output, head(b.archive) + kDumpOk + kPackOk +
                          "  \033[33mNicht gesichert (Verknüpfung oder Sonderdatei): /etc/korvane/current, "
                          "/etc/keepalived/pipe\033[0m\n" +
                          created(b.archive) + "\n");
  auto entries = archiveEntries(b.archive);
  EXPECT_TRUE(std::find(entries.begin(), entries.end(), "etc/korvane/ha-copy") != entries.end());
  EXPECT_TRUE(std::find(entries.begin(), entries.end(), "etc/korvane/current") == entries.end());

  disturbAppliance();
  fs::remove("/etc/korvane/ha-copy");
  // The restore closes the circle: an archive made from a tree with links must be one the restore
  // accepts. Both names come back with the content of ha.conf.
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(ExecuteRestore({"config", b.archive})), "<none>");
  EXPECT_EQ(out.text(), restoreHead(b.archive) + kRestored);
  EXPECT_EQ(Slurp("/etc/korvane/ha-copy"), kApplianceFiles[0].content);
  EXPECT_EQ(Slurp("/etc/korvane/ha.conf"), kApplianceFiles[0].content);
}

}  // namespace
}  // namespace korvane::commands
