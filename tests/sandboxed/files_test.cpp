// Creation modes, owners and the reading rules of the shared file helpers, on the
// sandbox's own copy of /etc.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/checks.h"
#include "core/appliance_files.h"
#include "core/files.h"
#include "core/paths.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"

namespace korvane {
namespace {

using korvane::testing::modeOf;

namespace fs = std::filesystem;

// The umask belongs to the whole process, so a test that changed it without putting it back would
// alter the modes in later tests.
class ScopedUmask {
 public:
  // umask sets the new mask and returns the one before, so a single call both switches and
  // remembers.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // directory.
    dir_ = fs::path("/tmp") / ("files-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(FilesTest, NewFilesGetTheirModeUnderTheUmask) {
  struct Case {
    mode_t umask, mode, want;
  };
  // The wanted mode is the requested one without the bits of the mask: 0644 under 077 gives 0600,
  // and 0666 under 022 gives 0644.
  const Case cases[] = {
      {022, 0644, 0644}, {022, 0600, 0600}, {077, 0644, 0600},
      {077, 0600, 0600}, {022, 0666, 0644}, {000, 0666, 0666},
  };
  for (const auto& c : cases) {
    // to_string prints decimal, so 022 with 0644 shows up as "18/420" in a failure message and in
    // the file name.
    SCOPED_TRACE(std::to_string(c.umask) + "/" + std::to_string(c.mode));
    // Each case needs a name of its own, because a file that already exists would keep its mode
    // and the mask would not show.
    const std::string p = path("f" + std::to_string(c.umask) + "-" + std::to_string(c.mode));
    ScopedUmask mask(c.umask);
    ASSERT_FALSE(WriteFile(p, "x", c.mode));
    EXPECT_EQ(modeOf(p), c.want);
  }
}

TEST_F(FilesTest, ExistingFileIsTruncatedAndKeepsModeAndOwner) {
  const std::string p = path("existing");
  ASSERT_FALSE(WriteFile(p, "a long old content\n", 0600));
  // Set to something other than the 0600 passed to both writes, so that a mode taken from the
  // argument would be noticed.
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  ASSERT_EQ(::chown(p.c_str(), 1234, 4321), 0);

  ASSERT_FALSE(WriteFile(p, "new\n", 0600));

  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 4321u);
  // The whole content is compared, so nothing of the longer old text may remain behind the new
  // one.
  EXPECT_EQ(ReadFile(p), "new\n");
}

TEST_F(FilesTest, WriteFailureNamesThePath) {
  const Status err = WriteFile(path("missing-dir/file"), "x", 0644);
  ASSERT_TRUE(err);
  // The message has the path the caller gave, not the name of a temporary file, followed by the
  // system's text for the error.
  EXPECT_EQ(err->message, "open " + path("missing-dir/file") + ": No such file or directory");
}

TEST_F(FilesTest, MakeDirsCreatesParentsWithModeAndLeavesExistingOnes) {
  ScopedUmask mask(022);
  ASSERT_EQ(::mkdir(path("old").c_str(), 0700), 0);

  // The slash at the end is accepted and makes no further level. Only the two missing directories
  // get 0750; "old" was there and keeps its 0700.
  ASSERT_FALSE(MakeDirs(path("old/a/b/"), 0750));
  EXPECT_EQ(modeOf(path("old")), 0700u);
  EXPECT_EQ(modeOf(path("old/a")), 0750u);
  EXPECT_EQ(modeOf(path("old/a/b")), 0750u);
  EXPECT_FALSE(MakeDirs(path("old/a/b"), 0755));  // exists: fine, unchanged
  EXPECT_EQ(modeOf(path("old/a/b")), 0750u);

  ASSERT_FALSE(WriteFile(path("plain"), "", 0644));
  const Status err = MakeDirs(path("plain/sub"), 0755);
  ASSERT_TRUE(err);
  // The error names the component that blocked the way, "plain", and not the full path that was
  // asked for.
  EXPECT_EQ(err->message, "mkdir " + path("plain") + ": Not a directory");
}

TEST_F(FilesTest, FirstLineAndVersionReadingRule) {
  struct Case {
    std::string name;
    std::string content;
    std::string want;
  };
  // White space is first trimmed from both ends of the whole content, then the text is cut at the
  // first line feed. So "  2.0 \r\nx" becomes "2.0 \r": the blank and the carriage return stand
  // inside the trimmed text and stay.
  const Case cases[] = {
      {"blank lines before", "\n\n1.4.2\nbuild 7\n", "1.4.2"},
      {"blanks around", "  \t 2.0.1  \n", "2.0.1"},
      {"no line feed", "3.0", "3.0"},
      {"inner line kept as is", "  2.0 \r\nx", "2.0 \r"},
      {"empty", "", ""},
      {"only white space", " \n\n ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("v");
    ASSERT_FALSE(WriteFile(p, c.content, 0644));
    EXPECT_EQ(ReadFileFirstLine(p), c.want);
  }
  // A missing file gives the same empty string as an empty one, so a caller cannot tell the two
  // apart by this function.
  EXPECT_EQ(ReadFileFirstLine(path("missing")), "");
  EXPECT_EQ(ReadFileFirstLine(dir_.string()), "");  // a directory cannot be read as a file
}

TEST_F(FilesTest, FileExistsForAnyObjectButNotForDanglingLinks) {
  ASSERT_FALSE(WriteFile(path("file"), "", 0600));
  // The link itself exists but leads nowhere. The last check shows that the target decides, not
  // the link.
  ASSERT_EQ(::symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
  EXPECT_TRUE(FileExists(path("file")));
  EXPECT_TRUE(FileExists(dir_.string()));
  EXPECT_TRUE(FileExists("/dev/null"));
  EXPECT_FALSE(FileExists(path("nowhere")));
  EXPECT_FALSE(FileExists(path("dangling")));
}

TEST_F(FilesTest, ListDirectoryGivesEveryNameButTheDotsInByteOrder) {
  // The last name is two bytes from 0xC3 upwards. It has to sort behind the ASCII letters, which
  // works only if bytes compare as unsigned; "B" comes before "a" for the same reason of plain
  // byte values.
  for (const char* name : {"b", "a", ".hidden", "B", "\xC3\xA4"}) ASSERT_FALSE(WriteFile(path(name), "", 0600));
  fs::create_directory(dir_ / "sub");
  fs::create_directory(dir_ / "empty");
  EXPECT_EQ(ListDirectory(dir_.string()),
            (std::vector<std::string>{".hidden", "B", "a", "b", "empty", "sub", "\xC3\xA4"}));
  // An empty directory gives an empty list, while a path that cannot be listed gives nullopt, so
  // callers can tell them apart.
  EXPECT_EQ(ListDirectory(path("empty")), std::vector<std::string>{});
  EXPECT_EQ(ListDirectory(path("missing")), std::nullopt);
  EXPECT_EQ(ListDirectory(path("a")), std::nullopt);  // a file is no directory
}

// ---- Fixed appliance paths ------------------------------------------------------

TEST(ApplianceFiles, RoleAndKeepalivedFilesAtTheirPathsAndModes) {
  ScopedUmask mask(022);
  // MakeDirs leaves existing directories as they are, so both must be gone for their modes below
  // to come from this test.
  fs::remove_all(std::string(paths::kEtcDir.path));
  fs::remove_all(std::string(paths::kKeepalivedDir.path));
  ASSERT_FALSE(MakeDirs(paths::kEtcDir));
  ASSERT_FALSE(MakeDirs(paths::kKeepalivedDir));

  ASSERT_FALSE(WriteRoleFile("master", "10.99.0.2", "10.99.0.3"));
  ASSERT_FALSE(WriteKeepalivedConf({"MASTER", "eth0", 200, "10.99.0.2", "10.99.0.3", "pw", "10.99.0.100", "24"}));

  EXPECT_EQ(modeOf("/etc/korvane"), 0755u);
  EXPECT_EQ(modeOf("/etc/keepalived"), 0755u);
  EXPECT_EQ(modeOf("/etc/korvane/ha.conf"), 0600u);
  EXPECT_EQ(modeOf("/etc/keepalived/keepalived.conf"), 0600u);
  // Reads back what the writer just stored, so writer and reader have to agree on keys and format.
  const auto role = ReadRoleFile();
  ASSERT_TRUE(role);
  EXPECT_EQ(role->First(kRoleKey), "master");
  EXPECT_EQ(role->Last(kLocalIPKey), "10.99.0.2");
  EXPECT_EQ(role->Last(kPeerIPsKey), "10.99.0.3");

  fs::remove("/etc/korvane/ha.conf");
  EXPECT_FALSE(ReadRoleFile());  // a missing role file reads as absent
}

TEST(ApplianceFiles, RoleFileReaderTellsMissingFromEmpty) {
  fs::remove_all(std::string(paths::kEtcDir.path));
  ASSERT_FALSE(MakeDirs(paths::kEtcDir));
  EXPECT_FALSE(ReadRoleFile());

  ASSERT_FALSE(WriteFile(paths::kRoleFile, ""));
  const auto empty = ReadRoleFile();
  ASSERT_TRUE(empty);  // present, so the views tell it from a missing one
  EXPECT_TRUE(empty->lines.empty());

  // The line feeds separate lines and the blank line is dropped, but the blank and the carriage
  // return behind the value stay part of it.
  ASSERT_FALSE(WriteFile(paths::kRoleFile, "HA_ROLE=backup \r\n\n"));
  const auto blanks = ReadRoleFile();
  ASSERT_TRUE(blanks);
  EXPECT_EQ(blanks->lines, (std::vector<RoleFileLine>{{"HA_ROLE", "backup \r"}}));

  fs::remove(std::string(paths::kRoleFile.path));
  fs::create_directory(std::string(paths::kRoleFile.path));  // unreadable even for root
  EXPECT_FALSE(ReadRoleFile());
  fs::remove(std::string(paths::kRoleFile.path));
}

TEST(ApplianceFiles, HostnameFile) {
  ScopedUmask mask(077);
  // An older file would keep its mode, and the effect of the mask could not be seen.
  fs::remove("/etc/hostname");
  ASSERT_FALSE(WriteHostnameFile("web-01"));
  EXPECT_EQ(ReadFile("/etc/hostname"), "web-01\n");
  EXPECT_EQ(modeOf("/etc/hostname"), 0600u);  // 0644 under umask 077
}

TEST(ApplianceFiles, SetupCreatesMissingHostsFile) {
  fs::remove("/etc/hosts");
  ScopedUmask mask(022);
  ASSERT_FALSE(WriteHostsForSetup("fw-01"));
  // Setup adds the localhost line by itself when there is no file to take it from.
  EXPECT_EQ(ReadFile("/etc/hosts"), "127.0.0.1\tlocalhost\n127.0.1.1\tfw-01\n");
  EXPECT_EQ(modeOf("/etc/hosts"), 0644u);

  ASSERT_FALSE(WriteHostsForShell("fw-02"));
  EXPECT_EQ(ReadFile("/etc/hosts"), "127.0.0.1\tlocalhost\n127.0.1.1\tfw-02\n");
}

// A name that is no host name could add a line or an alias: the writers refuse it and
// leave both files as they were.
TEST(ApplianceFiles, HostNameWritersRefuseWhatIsNoHostName) {
  const std::string hosts = "127.0.0.1\tlocalhost\n127.0.1.1\tfw-01\n";
  // In a hosts file a line feed starts a new entry, a blank or tab adds an alias and "#" begins a
  // comment. The empty name and one with a dot are refused as well.
  for (const std::string name : {"", "evil\n10.0.0.1 bank.example", "fw 01", "fw\t01", "fw#01", "fw.01"}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    // Both files are written anew for each name, so one accepted name cannot spoil the checks for
    // the next.
    ASSERT_FALSE(WriteFile("/etc/hosts", hosts, 0644));
    ASSERT_FALSE(WriteFile("/etc/hostname", "fw-01\n", 0644));
    // The list is built before the loop begins, so all three writers have run before the first
    // error is checked.
    for (const Status& err : {WriteHostsForSetup(name), WriteHostsForShell(name), WriteHostnameFile(name)}) {
      ASSERT_TRUE(err);
      EXPECT_EQ(err->message, "ungültiger Hostname: nur Buchstaben, Ziffern und Bindestriche erlaubt");
    }
    EXPECT_EQ(ReadFile("/etc/hosts"), hosts);
    EXPECT_EQ(ReadFile("/etc/hostname"), "fw-01\n");
  }
}

// A hosts file that its reader may write but not read: the shell leaves it alone without
// an error, the wizard replaces it with a minimal one.
int shellRewriteOfUnreadableHosts() { return WriteHostsForShell("nope") ? 1 : 0; }
// Plain functions with 0 for success, the form in which RunAsUser can run them under another user
// and hand back the result.
int setupRewriteOfUnreadableHosts() { return WriteHostsForSetup("yes") ? 1 : 0; }

TEST(ApplianceFiles, UnreadableHostsFile) {
  ASSERT_FALSE(WriteFile("/etc/hosts", "127.0.1.1 old\n", 0644));
  ASSERT_EQ(::chown("/etc/hosts", 65534, 65534), 0);
  // 0200 lets the owner write but not read. Root is not bound by these bits, so the test can still
  // read the file to check it.
  ASSERT_EQ(::chmod("/etc/hosts", 0200), 0);

  EXPECT_EQ(testing::RunAsUser(65534, shellRewriteOfUnreadableHosts), 0);
  // The shell reported success, yet the content is the old one: what it cannot read it does not
  // overwrite.
  EXPECT_EQ(ReadFile("/etc/hosts"), "127.0.1.1 old\n");

  EXPECT_EQ(testing::RunAsUser(65534, setupRewriteOfUnreadableHosts), 0);
  // The old entry is gone, as the wizard could not read it and started from the minimal text.
  EXPECT_EQ(ReadFile("/etc/hosts"), "127.0.0.1\tlocalhost\n127.0.1.1\tyes\n");
}

int requireRootAsUser() {
  const Status err = commands::RequireRoot();
  // The refusal, the answer of IsRoot and the exact message are checked together, since only one
  // number goes back to the test.
  const bool right = err && !commands::IsRoot() &&
                     err->message == "Dieser Befehl erfordert Root-Rechte. Starte die Shell als root.";
  return right ? 0 : 1;
}

TEST(Rights, RequireRootRefusesOtherUsers) {
  // The test process itself has to be root; the same call under user 65534 then has to give the
  // error.
  EXPECT_FALSE(commands::RequireRoot());
  EXPECT_TRUE(commands::IsRoot());
  EXPECT_EQ(testing::RunAsUser(65534, requireRootAsUser), 0);
}

}  // namespace
}  // namespace korvane
