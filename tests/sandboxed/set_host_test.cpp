// set hostname, set timezone and set ntp inside the appliance sandbox: the hostnamectl
// stand-in really renames the sandbox, timedatectl keeps its zone in the state directory.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/checks.h"
#include "core/files.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/commands/set.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using korvane::testing::messageOf;
using korvane::testing::modeOf;

namespace fs = std::filesystem;
using korvane::testing::RunAsUser;
using korvane::testing::SandboxCalls;
using korvane::testing::SandboxState;

constexpr unsigned kNobody = 65534;
const std::string kRootError = "Dieser Befehl erfordert Root-Rechte. Starte die Shell als root.";
const std::string kDefaultHosts = "127.0.0.1\tlocalhost\n127.0.1.1\tkorvane-sandbox\n::1\tlocalhost ip6-localhost\n";

// Asks the kernel and not /etc/hostname, so the two can be checked apart: a rename may reach one
// and not the other.
std::string kernelHostname() {
  // Zero-filled, with one byte less offered to gethostname, so the last byte stays a terminator
  // even if the name were cut.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// The ASSERTs leave only this helper, not the calling test, which carries on with the failure
// recorded.
void writeFile(const std::string& path, const std::string& content, mode_t mode) {
  // An earlier case may have left a directory at this path, and that could not be opened for
  // writing.
  fs::remove_all(path);
  ASSERT_FALSE(WriteFile(path, content, mode));
  // Sets the exact bits whatever the umask is, because tests compare the mode afterwards, for
  // example 0640 on /etc/hosts.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Leaves `path` as a directory, which no one can read or write as a file.
void makeDirectory(const std::string& path) {
  // A regular file has to go first: create_directory does not turn one into a directory.
  fs::remove_all(path);
  fs::create_directory(path);
}

void failNext(const std::string& program, const std::string& message) {
  ASSERT_FALSE(WriteFile(SandboxState() + "/fail/" + program, message, 0644));
}

// There is no TearDown: a test may leave the host name and files changed, and the next SetUp puts
// them back. Setting the host name needs root, so these tests run as root and fork when they need
// an ordinary user.
class SetHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string initial = "korvane-sandbox";
    ASSERT_EQ(::sethostname(initial.data(), initial.size()), 0);
    writeFile("/etc/hostname", initial + "\n", 0644);
    writeFile("/etc/hosts", kDefaultHosts, 0644);
    fs::remove(SandboxState() + "/fail/hostnamectl");
    fs::remove(SandboxState() + "/fail/timedatectl");
    fs::remove(SandboxState() + "/timezone");
    // Emptied for each case, since tests compare the whole log and not just its last entry. The
    // wide mode matters because timedatectl is also run by the unprivileged child.
    ASSERT_FALSE(WriteFile(SandboxState() + "/calls.log", "", 0666));
  }
};

// ---- set hostname ---------------------------------------------------------------------

std::string hostnameDialogue(const std::string& name) {
  // The current name is fixed to the one SetUp sets, so this text only matches if the kernel still
  // has that name when the command starts. There is no line feed after the question: whatever the
  // command prints next follows on the same line.
  return "  Aktuell:  \033[36mkorvane-sandbox\033[0m\n  Neu:      \033[36m" + name +
         "\033[0m\n\n\033[33mHostname jetzt ändern?\033[0m [j/N]: ";
}

// Comes straight after the dialogue on success. Tests of failing renames expect the dialogue
// alone, which also proves that this line was not printed too early.
const std::string kHostnameDone = "  \033[32m✓ Hostname geändert. Wirksam ab dem nächsten Login.\033[0m\n";

TEST_F(SetHostTest, HostnameChangesKernelHostnameFileAndHostsLines) {
  struct Case {
    std::string name;
    std::string hosts;
    std::string wantHosts;
  };
  const Case cases[] = {
      {"127.0.1.1 line with further names",
       "127.0.0.1 localhost\n127.0.1.1 old old.local\n::1 ip6-localhost\n",
       "127.0.0.1 localhost\n127.0.1.1\tweb-01\n::1 ip6-localhost\n"},
      {"no final line feed", "127.0.0.1 localhost\n127.0.1.1\told", "127.0.0.1 localhost\n127.0.1.1\tweb-01"},
      {"final line feeds stay as they were", "127.0.1.1 old\n\n", "127.0.1.1\tweb-01\n\n"},
      {"every 127.0.1.1 line", "127.0.1.1 a\n# x\n127.0.1.1\tb c\n", "127.0.1.1\tweb-01\n# x\n127.0.1.1\tweb-01\n"},
      {"no matching line: byte for byte", "127.0.0.1 localhost\r\n # 127.0.1.1 old\n\n",
       "127.0.0.1 localhost\r\n # 127.0.1.1 old\n\n"},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row renamed the kernel's host to web-01; without a reset the dialogue would
    // show that as the current name and the log would hold two calls.
    SetUp();
    // 0640 differs from the 0644 used elsewhere, so a rewrite that set a fixed mode would be
    // noticed.
    writeFile("/etc/hosts", c.hosts, 0640);
    InputScript in("j\n");
    OutputCapture out;

    EXPECT_EQ(messageOf(SetHostname({"web-01", "ignored"})), "<none>");

    EXPECT_EQ(out.text(), hostnameDialogue("web-01") + kHostnameDone);
    EXPECT_EQ(kernelHostname(), "web-01");
    EXPECT_EQ(ReadFile("/etc/hostname"), "web-01\n");
    EXPECT_EQ(modeOf("/etc/hostname"), 0644u);
    EXPECT_EQ(ReadFile("/etc/hosts"), c.wantHosts);
    EXPECT_EQ(modeOf("/etc/hosts"), 0640u);  // an existing file keeps its bits
    // The "--" ends option parsing, so the name can only be read as an operand. Comparing the
    // whole list also rules out a second call.
    EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"hostnamectl set-hostname -- web-01"});
  }
}

// Both a tab and spaces surround the name. The dialogue must already show the trimmed form, so the
// operator confirms exactly what gets written.
TEST_F(SetHostTest, HostnameIsTrimmed) {
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(SetHostname({" \tweb-02 "})), "<none>");
  EXPECT_EQ(out.text(), hostnameDialogue("web-02") + kHostnameDone);
  EXPECT_EQ(ReadFile("/etc/hostname"), "web-02\n");
}

TEST_F(SetHostTest, InvalidNamesFailBeforeAnyOutput) {
  struct Case {
    std::string name;
    std::string want;
  };
  const std::string invalid = "Ungültiger Hostname: nur Buchstaben, Ziffern und Bindestriche erlaubt";
  const std::string edge = "Hostname darf nicht mit einem Bindestrich beginnen oder enden";
  // The limit is inclusive: the table has 64 characters failing and 63 reaching the question.
  const std::string tooLong = "Hostname darf maximal 63 Zeichen lang sein";
  // What hostnamectl would refuse never reaches it: no English message after the question.
  const Case cases[] = {
      {"web_01", invalid},
      {"wëb", invalid},
      {"a.b", invalid},
      {"   ", "Hostname darf nicht leer sein"},
      {"--help", edge},
      {"-web", edge},
      {"web-", edge},
      {std::string(64, 'a'), tooLong},
      {std::string(100, 'a'), tooLong},
      {std::string(63, 'a'), "<confirm>"},
      {"a--b", "<confirm>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    InputScript in("n\n");
    OutputCapture out;
    const Status err = SetHostname({c.name});
    // "<confirm>" is a marker of this table, not a message of the command. Such rows check that
    // the name rules are not too strict: 63 letters and the inner double hyphen of "a--b" are both
    // accepted.
    if (c.want == "<confirm>") {  // a host name: reaches the question, declined here
      EXPECT_EQ(messageOf(err), "<none>");
      EXPECT_EQ(out.text(), hostnameDialogue(c.name) + "  Abgebrochen.\n");
    } else {
      EXPECT_EQ(messageOf(err), c.want);
      EXPECT_EQ(out.text(), "");
    }
    EXPECT_TRUE(SandboxCalls().empty());
    EXPECT_EQ(kernelHostname(), "korvane-sandbox");
  }
}

TEST_F(SetHostTest, DeclinedHostnameChangesNothing) {
  // "jein" starts like a yes, so it catches a check that looks only at the first letter. A bare
  // line feed takes the default, which the capital N in [j/N] announces as no.
  const std::string answers[] = {"n\n", "\n", "nein\n", "jein\n", ""};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer);
    SetUp();
    InputScript in(answer);
    OutputCapture out;
    EXPECT_EQ(messageOf(SetHostname({"web-01"})), "<none>");
    EXPECT_EQ(out.text(), hostnameDialogue("web-01") + "  Abgebrochen.\n");
    EXPECT_TRUE(SandboxCalls().empty());
    EXPECT_EQ(kernelHostname(), "korvane-sandbox");
    EXPECT_EQ(ReadFile("/etc/hostname"), "korvane-sandbox\n");
    EXPECT_EQ(ReadFile("/etc/hosts"), kDefaultHosts);
  }
}

// hostnamectl runs before either file is written, so its failure leaves both as they were. The
// error joins the program's name, its output without the final line feed, and the exit status.
TEST_F(SetHostTest, HostnamectlFailureTouchesNoFile) {
  failNext("hostnamectl", "Failed to set static hostname: Access denied\n");
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(SetHostname({"web-01"})),
            "hostnamectl: Failed to set static hostname: Access denied: exit status 1");
  EXPECT_EQ(out.text(), hostnameDialogue("web-01"));
  EXPECT_EQ(ReadFile("/etc/hostname"), "korvane-sandbox\n");
  EXPECT_EQ(ReadFile("/etc/hosts"), kDefaultHosts);
}

// The stand-in, like hostnamed, writes /etc/hostname itself; a plainer hostnamectl that
// only renames the kernel's host name lets our own write be the one that fails.
class ScopedPlainHostnamectl {
 public:
  ScopedPlainHostnamectl() : previousPath_(std::getenv("PATH")) {
    fs::create_directories(kDir);
    // Matches the call "hostnamectl set-hostname -- web-01": $2 is "--" and $3 the name. With any
    // other shape of arguments the bracket test fails, and so does the script.
    const std::string script = "#!/bin/sh\n[ \"$2\" = -- ] && printf %s \"$3\" >/proc/sys/kernel/hostname\n";
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_FALSE(WriteFile(std::string(kDir) + "/hostnamectl", script, 0755));
    ::setenv("PATH", (std::string(kDir) + ":" + previousPath_).c_str(), 1);
  }
  ~ScopedPlainHostnamectl() {
    ::setenv("PATH", previousPath_.c_str(), 1);
    fs::remove_all(kDir);
  }

 private:
  static constexpr const char* kDir = "/tmp/set-host-test-bin";
  std::string previousPath_;
};

// Shows the order of the steps: kernel name first, then /etc/hostname, then /etc/hosts. An error
// in the second step ends the command before the third.
TEST_F(SetHostTest, UnwritableHostnameFileStopsBeforeHosts) {
  makeDirectory("/etc/hostname");
  ScopedPlainHostnamectl plain;
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(SetHostname({"web-01"})), "/etc/hostname: open /etc/hostname: Is a directory");
  EXPECT_EQ(out.text(), hostnameDialogue("web-01"));
  EXPECT_EQ(kernelHostname(), "web-01");  // nothing is rolled back
  EXPECT_EQ(ReadFile("/etc/hosts"), kDefaultHosts);
}

// Fills the file system that holds `dir` up to a single free block.
void leaveOneBlock(const std::string& dir) {
  // The name sorts after "hostname" and "hosts", which is the order the directory listing is
  // compared in.
  const std::string filler = dir + "/zz-filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  off_t size = 0;
  while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) size += 4096;
  // The loop ends when the file system is full; cutting the last 4096 bytes off the file gives
  // back exactly one block.
  ASSERT_EQ(::ftruncate(fd, size - 4096), 0);
  ::close(fd);
  struct statvfs fsInfo {};
  ASSERT_EQ(::statvfs(dir.c_str(), &fsInfo), 0);
  // Checks the premise itself: with two more blocks free the hosts file might fit, and the test
  // would no longer exercise a failing write.
  ASSERT_EQ(fsInfo.f_bavail, 1u);
}

// With one block left, the new /etc/hostname fits but the hosts file, grown from one
// block to three by a long name, does not: rewritten in place it would be cut after two.
// The failure is the command's error, the hosts file stays whole and no "✓" is shown.
TEST_F(SetHostTest, AHostsFileThatCannotBeWrittenIsReportedAndKeptWhole) {
  const std::string name = "web-" + std::string(59, 'a');  // the kernel's longest host name
  std::string hosts = "127.0.0.1\tlocalhost\n";
  // Each line has 12 bytes, so the file is 20 + 150 × 12 = 1820 bytes, one block. With the
  // 63-character name a line grows to 74 bytes and the file to 20 + 150 × 74 = 11120, which needs
  // three blocks of 4096.
  for (int i = 0; i < 150; ++i) hosts += "127.0.1.1 a\n";
  ScopedPlainHostnamectl plain;
  // Covers the sandbox's /etc with an empty file system of 64k, small enough to fill at once. The
  // two files have to be created anew in it, and before the filler takes the remaining space.
  ASSERT_EQ(::mount("set-host-full", "/etc", "tmpfs", 0, "size=64k,mode=0755"), 0) << std::strerror(errno);
  writeFile("/etc/hostname", "korvane-sandbox\n", 0644);
  writeFile("/etc/hosts", hosts, 0644);
  leaveOneBlock("/etc");
  InputScript in("j\n");
  OutputCapture out;

  const Status err = SetHostname({name});

  EXPECT_EQ(messageOf(err), "/etc/hosts: write /etc/hosts: No space left on device");
  EXPECT_EQ(out.text(), hostnameDialogue(name));
  EXPECT_EQ(ReadFile("/etc/hosts"), hosts);
  EXPECT_EQ(ReadFile("/etc/hostname"), name + "\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("/etc")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // The exact listing shows that the failed write left no temporary file behind.
  EXPECT_EQ(names, (std::vector<std::string>{"hostname", "hosts", "zz-filler"}));
  // Brings the sandbox's own /etc back for later tests. MNT_DETACH takes the mount out of the tree
  // even if something still uses it.
  ASSERT_EQ(::umount2("/etc", MNT_DETACH), 0);
}

// A hosts file that can't be read is skipped, and the rename still counts as done, unlike a failed
// write, which is an error. A missing file must not be created either.
TEST_F(SetHostTest, HostsThatCannotBeReadIsNeverReplaced) {
  struct Case {
    std::string name;
    void (*prepare)();
    bool (*unchanged)();
  };
  const Case cases[] = {
      {"a directory", [] { makeDirectory("/etc/hosts"); }, [] { return fs::is_directory("/etc/hosts"); }},
      {"missing", [] { fs::remove("/etc/hosts"); }, [] { return !fs::exists("/etc/hosts"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.prepare();
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(SetHostname({"web-01"})), "<none>");  // not reported
    EXPECT_EQ(out.text(), hostnameDialogue("web-01") + kHostnameDone);
    EXPECT_TRUE(c.unchanged());
    EXPECT_EQ(ReadFile("/etc/hostname"), "web-01\n");
  }
}

TEST_F(SetHostTest, HostnameFileIsCreatedWith0644) {
  fs::remove("/etc/hostname");
  // Pins the umask, since one such as 077 would reduce 0644 to 0600 and make the result depend on
  // who runs the test.
  const mode_t previous = ::umask(022);
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(SetHostname({"web-01"})), "<none>");
  ::umask(previous);
  EXPECT_EQ(ReadFile("/etc/hostname"), "web-01\n");
  EXPECT_EQ(modeOf("/etc/hostname"), 0644u);
}

// ---- set timezone ---------------------------------------------------------------------

std::string zoneShown(const std::string& zone) {
  return "  Aktuelle Zeitzone: \033[36m" + zone +
         "\033[0m\n\n  \033[2mBeispiel: set timezone Europe/Berlin\033[0m\n"
         "  \033[2mListe:    timedatectl list-timezones\033[0m\n";
}

TEST_F(SetHostTest, TimezoneWithoutWordShowsTheZone) {
  struct Case {
    std::string name;
    std::string state;  // content of the stand-in's timezone file, empty for none
    bool fail;
    std::string want;
  };
  const Case cases[] = {
      {"default", "", false, zoneShown("Europe/Berlin")},
      {"other zone", "America/New_York\n", false, zoneShown("America/New_York")},
      {"timedatectl fails: empty value", "Asia/Tokyo\n", true, zoneShown("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (!c.state.empty()) {
      ASSERT_FALSE(WriteFile(SandboxState() + "/timezone", c.state, 0644));
    }
    // A failing query is not an error of the command: it still succeeds and shows the screen with
    // nothing in place of the zone, even though the state file holds one.
    if (c.fail) failNext("timedatectl", "Failed to query server: Connection refused\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(SetTimezone({})), "<none>");
    EXPECT_EQ(out.text(), c.want);
    EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"timedatectl show --property=Timezone --value"});
  }
}

// Set by the test before RunAsUser forks; the child compares and answers by exit code.
std::string gTarget;  // the word after `set`
// These are globals because RunAsUser takes a plain function, which can't capture the row; the
// forked child sees them through its copy of the parent's memory.
Args gArgs;
std::string gWantError;
std::string gWantOutput;

// A failed EXPECT in the child would not reach the parent's test result, so the mismatch goes to
// stderr and the exit code carries the verdict.
int runEntryAsChild() {
  OutputCapture out;
  Args words{gTarget};
  words.insert(words.end(), gArgs.begin(), gArgs.end());
  const std::string got = messageOf(shell::dispatchSet(words));
  if (got != gWantError || out.text() != gWantOutput) {
    std::fprintf(stderr, "got error [%s] output [%s]\n", got.c_str(), out.text().c_str());
    return 1;
  }
  return 0;
}

// The rows fix the order of checks: usage first, then root, then the value. "hostname" without a
// name gives the usage text even to a normal user, while "web_01" gives the root error and not the
// one about invalid characters.
TEST_F(SetHostTest, RootRightsAsANormalUser) {
  struct Case {
    std::string name;
    std::string target;
    Args args;
    std::string wantError;
    std::string wantOutput;
  };
  const Case cases[] = {
      {"hostname", "hostname", {"web-01"}, kRootError, ""},
      {"hostname: root before the name check", "hostname", {"web_01"}, kRootError, ""},
      {"hostname: usage before root", "hostname", {}, "usage: set hostname <name>", ""},
      {"timezone setting", "timezone", {"Europe/Paris"}, kRootError, ""},
      {"timezone showing needs no root", "timezone", {}, "<none>", zoneShown("Europe/Berlin")},
      {"ntp", "ntp", {"server", "10.0.0.1"}, kRootError, ""},
      {"ntp: usage before root", "ntp", {"10.0.0.1"}, "usage: set ntp server <ip-oder-hostname>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gTarget = c.target;
    gArgs = c.args;
    gWantError = c.wantError;
    gWantOutput = c.wantOutput;
    EXPECT_EQ(RunAsUser(kNobody, runEntryAsChild), 0);
    EXPECT_EQ(kernelHostname(), "korvane-sandbox");
    // The parent looks for itself that no zone was stored, independent of what the child reported.
    EXPECT_EQ(ReadFile(SandboxState() + "/timezone"), std::nullopt);
  }
}

TEST_F(SetHostTest, TimezoneSetting) {
  struct Case {
    std::string zone;
    std::string wantError;
    std::string wantOutput;
    std::optional<std::string> wantState;
  };
  const Case cases[] = {
      {"Europe/Paris", "<none>", "  \033[32m✓ Zeitzone gesetzt: Europe/Paris\033[0m\n", "Europe/Paris\n"},
      {"UTC", "<none>", "  \033[32m✓ Zeitzone gesetzt: UTC\033[0m\n", "UTC\n"},
      {"Mars/Olympus", "timedatectl: Failed to set time zone: Invalid or not installed time zone 'Mars/Olympus'", "",
       std::nullopt},
      // A leading hyphen stays a zone name: timedatectl rejects the zone, it takes no option.
      {"-h", "timedatectl: Failed to set time zone: Invalid or not installed time zone '-h'", "", std::nullopt},
      {"--value", "timedatectl: Failed to set time zone: Invalid or not installed time zone '--value'", "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    SetUp();
    OutputCapture out;
    EXPECT_EQ(messageOf(SetTimezone({c.zone, "ignored"})), c.wantError);
    EXPECT_EQ(out.text(), c.wantOutput);
    EXPECT_EQ(ReadFile(SandboxState() + "/timezone"), c.wantState);
    // The call is logged in the rejected rows as well, so the refusal comes from timedatectl and
    // not from a check in the command.
    EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"timedatectl set-timezone -- " + c.zone});
  }
}

// Blanks on both sides of the output are trimmed and no exit status is added, unlike the
// hostnamectl error.
TEST_F(SetHostTest, TimezoneErrorCarriesOnlyTheOutput) {
  failNext("timedatectl.set-timezone", "  Access denied  \n");
  OutputCapture out;
  EXPECT_EQ(messageOf(SetTimezone({"Europe/Paris"})), "timedatectl: Access denied");
  EXPECT_EQ(out.text(), "");
}

// ---- set ntp --------------------------------------------------------------------------

TEST_F(SetHostTest, NtpServerOnlyPrintsWhereToConfigure) {
  // Compared as an optional, so the test also holds where the file does not exist, and then proves
  // that it was not created.
  const auto chronyBefore = ReadFile("/etc/chrony.conf");
  OutputCapture out;
  EXPECT_EQ(messageOf(SetNTP({"server", "10.0.0.1", "ignored"})), "<none>");
  EXPECT_EQ(out.text(),
            "  NTP-Server: \033[36m10.0.0.1\033[0m\n"
            "  \033[2mHinweis: Konfiguration über Management GUI → NTP ist persistent.\033[0m\n"
            "  \033[2mAlternativ: /etc/chrony.conf direkt bearbeiten.\033[0m\n");
  EXPECT_TRUE(SandboxCalls().empty());
  EXPECT_EQ(ReadFile("/etc/chrony.conf"), chronyBefore);
}

}  // namespace
}  // namespace korvane::commands
