// The korvane program with piped standard input, inside the appliance sandbox: the
// start-up gate, the banner, scripted sessions, errors on stderr and the history files.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/checks.h"
#include "core/files.h"
#include "core/text.h"
#include "support/sandbox.h"
#include "shell/builtins.h"
#include "shell/router.h"
#include "shell/shell.h"

namespace korvane::shell {
namespace {

using korvane::testing::modeOf;

// Feeds scripted input to the real program and compares exit status, both output streams and the
// files left on disk. Expected output is mostly put together from the shell's own text functions,
// so these tests pin which text appears and in what order rather than its wording. The fixture
// clears the log directory and the version files before each test, and a test that runs several
// sessions in a loop has to clear what the previous round left. The later tests plant conditions
// around the session, such as special files, an ignored signal, a hanging child or control bytes,
// and check that it still ends as expected.
constexpr uid_t kNobody = 65534;
const std::string kGoodbye = "\033[2m\n  Auf Wiedersehen.\n\033[0m\n";

using Outcome = testing::ShellOutcome;
using testing::RunShell;

class ShellSession : public ::testing::Test {
 protected:
  // Without these files both versions are empty, which is why many tests expect Banner("", "").
  // Removing a path that does not exist is no error. Loops with several sessions in one test call
  // this by hand, because the framework runs it once per test.
  void SetUp() override {
    std::filesystem::remove_all("/var/log/korvane");
    std::filesystem::remove("/etc/korvane/os-version");
    std::filesystem::remove("/opt/korvane/.version");
  }
  // An empty argument writes nothing, so after SetUp that file is absent rather than empty. The
  // callers create both parent directories first. A failed ASSERT in here leaves this helper, not
  // the calling test.
  void versions(const std::string& os, const std::string& app) {
    if (!os.empty()) {
      ASSERT_FALSE(WriteFile("/etc/korvane/os-version", os + "\n", 0644).has_value());
    }
    if (!app.empty()) {
      ASSERT_FALSE(WriteFile("/opt/korvane/.version", app + "\n", 0644).has_value());
    }
  }
};

TEST_F(ShellSession, ScriptedHelpUsageAndUnknownCommand) {
  std::filesystem::create_directories("/etc/korvane");
  std::filesystem::create_directories("/opt/korvane");
  versions("1.4.2", "2.0.1");
  const Outcome o = RunShell("help\n? show\nfoo\nexit\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // The pieces are joined in input order: "? show" must give the same text as the context help for
  // show, and "exit" adds just the final line feed, without the goodbye.
  EXPECT_EQ(o.out, Banner("1.4.2", "2.0.1") + fullHelp() + contextHelp("show") + unknownCommand("foo") + "\n");
}

TEST_F(ShellSession, BannerVersionsComeFromTheVersionFiles) {
  struct Case {
    std::string os, app;
  };
  std::filesystem::create_directories("/etc/korvane");
  std::filesystem::create_directories("/opt/korvane");
  for (const Case& c : {Case{"1.4.2", ""}, Case{"", "2.0.1"}, Case{"", ""}}) {
    SCOPED_TRACE(c.os + "/" + c.app);
    // Clears the files of the previous round; otherwise the "1.4.2" of the first case would still
    // be in the banner of the second, which expects no OS version.
    SetUp();
    versions(c.os, c.app);
    const Outcome o = RunShell("exit\n");
    EXPECT_EQ(o.out, Banner(c.os, c.app) + "\n");
  }
}

TEST_F(ShellSession, ScriptedSessions) {
  const std::string banner = Banner("", "");
  struct Case {
    std::string name;
    std::string input;
    std::string out;  // after the banner
    std::string err;
  };
  const std::string longLine(100 * 1024, 'z');
  // Leaving by exit, quit or logout prints one line feed, while the end of input prints the
  // goodbye. "sh" is accepted for show but "SHOW" is unknown, so short forms work and case
  // matters. In the row of odd bytes the explicit length 8 makes the NUL the last byte sent. Its
  // first word comes back with \xff turned into U+FFFD, while \x01 and the escape are passed to
  // unknownCommand as they are.
  const Case cases[] = {
      {"exit now prints one empty line", "exit now\nhelp\n", "\n", ""},
      {"quit", "quit\n", "\n", ""},
      {"logout without a line feed", "logout", "\n", ""},
      {"end of input says goodbye", "", kGoodbye, ""},
      {"blank lines print nothing", "   \t \n\n\t\n", kGoodbye, ""},
      {"a last line without line feed runs", "foo", unknownCommand("foo") + kGoodbye, ""},
      {"errors go red to stderr and the session goes on", "sh bogus\nSHOW\n",
       unknownCommand("SHOW") + kGoodbye,
       "\n  \033[31munbekanntes show-Ziel: bogus\n  Optionen: system, network, ha, service, firewall, dns, "
       "log, certificate, configuration\033[0m\n\n"},
      {"usage of execute system", "execute system upgrade os\n", kGoodbye,
       "\n  \033[31musage: execute system update <os|app>\033[0m\n\n"},
      {"verbs alone print their usage", "sh\n", contextHelp("show") + kGoodbye, ""},
      {"bytes of every kind", std::string("\xff\x01\x1b[1m \0x\n", 8),
       unknownCommand("\xEF\xBF\xBD\x01\x1b[1m") + kGoodbye, ""},
      {"a 100 KB line", longLine + "\nexit\n", unknownCommand(longLine) + "\n", ""},
      {"carriage returns are trimmed", "exit\r\n", "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunShell(c.input);
    EXPECT_EQ(o.status, 0);
    // Has to stop the test on failure: substr below throws when the output is shorter than the
    // banner. The message is cut to 200 bytes because one case echoes a line of 100 KB.
    ASSERT_TRUE(o.out.starts_with(banner)) << o.out.substr(0, 200);
    EXPECT_EQ(o.out.substr(banner.size()), c.out);
    // The streams are captured apart, so this shows what went to stderr but not where it fell
    // between the lines of stdout.
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(ShellSession, GateStopsOnlyForZero) {
  struct Case {
    std::optional<std::string> value;
    int status;
  };
  // The comparison is with the exact text "0": "00", " 0", "false", an empty value and an unset
  // variable all let the shell start.
  for (const Case& c : {Case{"0", 1}, Case{"00", 0}, Case{"false", 0}, Case{"", 0}, Case{std::nullopt, 0},
                        Case{" 0", 0}}) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    const Outcome o = RunShell("exit\n", {.env = {{"KORVANE_SHELL", c.value}}});
    EXPECT_EQ(o.status, c.status);
    if (c.status == 1) {
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "Korvane Shell: Deaktiviert (KORVANE_SHELL=0)\n");
      // SetUp removed the directory, so its absence shows that the gate acts before the history is
      // set up.
      EXPECT_FALSE(FileExists("/var/log/korvane"));
    } else {
      EXPECT_EQ(o.out, Banner("", "") + "\n");
    }
  }
}

TEST_F(ShellSession, RootHistoryLivesInTheLogDirectory) {
  std::filesystem::remove("/root/.korvane_history");
  // The second "show" repeats the line before it and the third line is blank; neither reaches the
  // file. The closing "exit" does. HOME is set to show that root's history does not follow it.
  const Outcome o = RunShell("show\nshow\n\nhelp foo\nexit\n", {.env = {{"HOME", "/root"}}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(modeOf("/var/log/korvane"), 0750u);
  EXPECT_EQ(modeOf("/var/log/korvane/.shell_history"), 0644u);
  EXPECT_EQ(ReadFile("/var/log/korvane/.shell_history"), "show\nhelp foo\nexit\n");
  EXPECT_FALSE(FileExists("/root/.korvane_history"));
}

TEST_F(ShellSession, OtherUsersKeepTheirHistoryUnderHome) {
  const std::string home = "/tmp/home-nobody";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  // The test runs as root and so owns the new directory; without the change of owner the session
  // running as kNobody could not create its history there.
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  const Outcome o = RunShell("help show\nexit\n", {.env = {{"HOME", home}}, .uid = kNobody});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadFile(home + "/.korvane_history"), "help show\nexit\n");
  EXPECT_EQ(modeOf(home + "/.korvane_history"), 0600u);  // only its owner reads it, whatever the home allows
  // A session of another user must not create root's directory as a side effect.
  EXPECT_FALSE(FileExists("/var/log/korvane"));
}

TEST_F(ShellSession, HistoryIsTrimmedToTheLast500AtStart) {
  std::filesystem::create_directories("/var/log/korvane");
  std::string old;
  // Numbered lines show which end is cut: of 1 to 600, the last 500 are 101 to 600, so index 0
  // holds 101 and index 499 holds 600.
  for (int i = 1; i <= 600; ++i) old += "show log system " + std::to_string(i) + "\n";
  ASSERT_FALSE(WriteFile("/var/log/korvane/.shell_history", old, 0600).has_value());
  const Outcome o = RunShell("exit\n");
  EXPECT_EQ(o.status, 0);
  const auto lines = Split(ReadFile("/var/log/korvane/.shell_history").value_or(""), '\n');
  ASSERT_EQ(lines.size(), 502u);  // 500 kept, "exit", and the empty text after the last line feed
  EXPECT_EQ(lines.front(), "show log system 101");
  EXPECT_EQ(lines[499], "show log system 600");
  EXPECT_EQ(lines[500], "exit");
  // The file was planted with 0600, while a newly created one gets 0644 in the test of root's
  // history. Trimming therefore has to keep the mode it finds.
  EXPECT_EQ(modeOf("/var/log/korvane/.shell_history"), 0600u);
  EXPECT_FALSE(FileExists("/var/log/korvane/.shell_history.tmp"));
}

// What another account can put at the history's path or make of its directory. The shell
// starts at once, reads and writes nothing there, and one dim line says why the session
// keeps its history in memory only.
TEST_F(ShellSession, HostileHistoryPathsAreNotUsed) {
  const std::string logDir = "/var/log/korvane";
  const std::string rootPath = logDir + "/.shell_history";
  const std::string home = "/tmp/home-shared";  // HOME=/tmp and the like: anyone may write there
  const std::string userPath = home + "/.korvane_history";
  const std::string victim = "/tmp/victim-keys";  // nobody's own file, which a link points at
  // With 600 lines this is over the limit of 500, so a shell that took the file for its history
  // would trim it, and the comparison with the old content would fail.
  std::string old;
  for (int i = 1; i <= 600; ++i) old += "ssh-ed25519 key" + std::to_string(i) + "\n";
  // The mode is set by chmod because the one create_directories gives depends on the umask, and
  // the cases need exact values such as 0770.
  const auto rootDir = [&](mode_t mode, uid_t owner) {
    std::filesystem::create_directories(logDir);
    ASSERT_EQ(::chmod(logDir.c_str(), mode), 0);
    ASSERT_EQ(::chown(logDir.c_str(), owner, 0), 0);
  };
  struct Case {
    std::string name;
    uid_t uid;
    std::function<void()> plant;
    std::string why;  // after "Verlauf wird nicht gespeichert: "
  };
  const Case cases[] = {
      {"a FIFO in root's directory", 0, [&] { rootDir(0750, 0); ASSERT_EQ(::mkfifo(rootPath.c_str(), 0666), 0); },
       rootPath + ": ist keine reguläre Datei"},
      {"a link in root's directory", 0, [&] { rootDir(0750, 0); ASSERT_EQ(::symlink(victim.c_str(), rootPath.c_str()), 0); },
       rootPath + ": ist eine symbolische Verknüpfung"},
      {"root's directory writable by its group", 0, [&] { rootDir(0770, 0); },
       logDir + ": für Gruppe oder andere beschreibbar (Modus 0770)"},
      {"root's directory owned by another account", 0, [&] { rootDir(0750, kNobody); },
       logDir + ": gehört nicht root (Eigentümer 65534)"},
      {"root's directory a link", 0, [&] {
         std::filesystem::create_directories("/tmp/elsewhere");
         std::filesystem::create_directories("/var/log");
         ASSERT_EQ(::symlink("/tmp/elsewhere", logDir.c_str()), 0);
       },
       logDir + ": ist eine symbolische Verknüpfung"},
      {"a FIFO under HOME", kNobody, [&] { ASSERT_EQ(::mkfifo(userPath.c_str(), 0666), 0); },
       userPath + ": ist keine reguläre Datei"},
      {"a link under HOME to the user's own file", kNobody, [&] { ASSERT_EQ(::symlink(victim.c_str(), userPath.c_str()), 0); },
       userPath + ": ist eine symbolische Verknüpfung"},
      {"a hard link under HOME to the user's own file", kNobody, [&] { ASSERT_EQ(::link(victim.c_str(), userPath.c_str()), 0); },
       userPath + ": hat weitere harte Verknüpfungen"},
      {"another account's file under HOME", kNobody, [&] { testing::PutFile(userPath, old, 0644); },
       userPath + ": gehört einem anderen Benutzer (Eigentümer 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all does not follow a symbolic link. When the previous case made the log directory a
    // link, this removes the link alone, so /tmp/elsewhere is cleared separately.
    std::filesystem::remove_all(logDir);
    std::filesystem::remove_all(home);
    std::filesystem::remove_all("/tmp/elsewhere");
    std::filesystem::create_directories(home);
    ASSERT_EQ(::chmod(home.c_str(), 01777), 0);
    testing::PutFile(victim, old, 0600);
    // The link target belongs to the account that runs the sessions under HOME. Ownership alone
    // gives no reason to refuse it there, so the link itself has to be noticed.
    ASSERT_EQ(::chown(victim.c_str(), kNobody, kNobody), 0);
    c.plant();
    // lstat looks at a planted link itself, not at its target. For root the directory is recorded,
    // for the other user the history path, and the same choice is made again after the session.
    struct stat planted {};
    ASSERT_EQ(::lstat(c.uid == 0 ? logDir.c_str() : userPath.c_str(), &planted), 0);

    // Opening a FIFO can block until the other end is opened, so the time limit matters for the
    // FIFO cases.
    const Outcome o = RunShell("help show\nexit\n", {.env = {{"HOME", home}}, .uid = c.uid, .limit = std::chrono::seconds(20)});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // The notice belongs to stdout, between the banner and the output of the first command, and
    // the commands run as usual after it.
    EXPECT_EQ(o.out, Banner("", "") + "  \033[2mVerlauf wird nicht gespeichert: " + c.why + "\033[0m\n\n" +
                         contextHelp("show") + "\n");
    // Nothing there was written, replaced or added to.
    EXPECT_EQ(ReadFile(victim), old);
    EXPECT_EQ(modeOf(victim), 0600u);
    struct stat after {};
    ASSERT_EQ(::lstat(c.uid == 0 ? logDir.c_str() : userPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(after.st_size, planted.st_size);
    // Only what was planted is there: no history file beside it, no temporary one.
    const std::string dir = c.uid == 0 ? logDir : home;
    // Tells from the message whether a file or just the directory was prepared. A reason starting
    // with "/var/log/korvane/.shell_history" means one entry is expected; one starting with
    // "/var/log/korvane:" means the directory must be empty.
    const bool filePlanted = c.why.starts_with(c.uid == 0 ? rootPath : userPath);
    // A directory iterator would follow the link and count the entries of its target. The linked
    // case is covered by the check on /tmp/elsewhere below.
    if (!std::filesystem::is_symlink(dir)) {
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), filePlanted ? 1 : 0);
    }
    EXPECT_FALSE(FileExists("/tmp/elsewhere/.shell_history"));
  }
  std::filesystem::remove_all(home);
  std::filesystem::remove(victim);
}

// Started with SIGCHLD ignored by a careless parent, the session's changes are made and
// reported exactly as they are otherwise.
TEST_F(ShellSession, AnInheritedIgnoredChildSignalChangesNothing) {
  const std::string input = "set timezone UTC\n";
  const Outcome plain = RunShell(input);
  // The plain run must have succeeded first, or two sessions failing in the same way would compare
  // as equal.
  ASSERT_EQ(plain.status, 0);
  ASSERT_NE(plain.out.find("✓ Zeitzone gesetzt: UTC"), std::string::npos) << plain.out;
  // An ignored signal stays ignored across exec, unlike a handler. With SIGCHLD ignored the kernel
  // discards the status of ended children and waitpid fails with ECHILD, so a shell that did not
  // restore the default could not tell whether its commands succeeded.
  const Outcome ignored = RunShell(input, {.beforeExec = [] { ::signal(SIGCHLD, SIG_IGN); }});
  EXPECT_EQ(ignored.status, 0);
  EXPECT_EQ(ignored.out, plain.out);
  EXPECT_EQ(ignored.err, plain.err);
}

// SIGTERM while a backup's database dump hangs: the dump is ended after its grace, the
// backup leaves nothing behind, and the signal ends the shell.
TEST_F(ShellSession, SigtermDuringAHungDumpEndsTheShell) {
  const std::string bin = "/tmp/hung-bin";
  // exec replaces the script's sh with sleep, so a signal sent to the child reaches the sleeping
  // process directly and no second process is left behind. The 120 seconds outlast the time limits
  // used below.
  testing::PutFile(bin + "/docker", "#!/bin/sh\nexec sleep 120\n", 0755);
  // Removed first so that the check at the end says more: the directory must exist again, or the
  // list would be "<missing>", and it must be empty.
  std::filesystem::remove_all("/var/backups/korvane");
  const std::string path = bin + ":" + std::string(std::getenv("PATH"));
  const pid_t shell = testing::StartShell("execute backup\nj\n", {.env = {{"PATH", path}}});
  // Reads the session's output file while the shell is still running. The signal must not be sent
  // before this text appears, or it could arrive before the dump has begun.
  const auto dumping = [] { return ReadFile("/tmp/korvane-session/out").value_or("").find("PostgreSQL Dump...") != std::string::npos; };
  ASSERT_TRUE(testing::PollUntil(dumping, std::chrono::seconds(20)));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(shell, SIGTERM), 0);
  const Outcome o = testing::FinishShell(shell, std::chrono::seconds(40));
  // SIGTERM is 15, so the expected status is 143: the shell has to end by the signal and not with
  // an exit code of its own.
  EXPECT_EQ(o.status, 128 + SIGTERM) << o.out;
  // Well below the 120 seconds of the sleep, so the shell cannot have waited for the dump to
  // finish by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // No archive and no staging directory are left.
  EXPECT_EQ(ListDirectory("/var/backups/korvane").value_or(std::vector<std::string>{"<missing>"}),
            std::vector<std::string>{});
  std::filesystem::remove_all(bin);
}

// A command's question reads the very next line: the session takes nothing ahead.
TEST_F(ShellSession, CommandsReadTheirAnswersFromTheSameInput) {
  const Outcome o = RunShell("execute reboot\nn\nfoo\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("[j/N]: "), std::string::npos) << o.out;
  // Had the session read ahead, the "n" meant for the question would have been run as a command
  // and reported as unknown. The "foo" after it must still arrive as a command.
  EXPECT_EQ(o.out.find(unknownCommand("n")), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(unknownCommand("foo")), std::string::npos) << o.out;
  for (const std::string& call : korvane::testing::SandboxCalls()) {
    EXPECT_EQ(call.find("reboot"), std::string::npos) << call;
  }
}

// ---- Outside text on the operator's terminal --------------------------------------

// OSC (title, ended by BEL), CSI (clear screen, reverse video), BEL, NUL, a C1 CSI and
// bytes that are no UTF-8, between letters that must still be seen.
const std::string kHostile = std::string("A\033]0;pwned\007B\033[2J\033[7mC\007D") + '\0' + "E\xff\xfe" "F\xc2\x9b" "31mG";
// The same without NUL and bad UTF-8, which grep in apt's listing pipeline takes for binary.
const std::string kHostileText = "A\033]0;pwned\007B\033[2J\033[7mC\007D\xc2\x9b" "31mG";

// The first byte the terminal would take for more than text: an escape that is not one
// of our own colour sequences, a control character but line feed and tab, a C1 control
// or a byte that is no UTF-8. npos when there is none.
std::size_t FirstForeignControl(std::string_view out) {
  // Sequences are matched whole, so any other escape counts as foreign, even a harmless attribute
  // such as reverse video. A new colour in the shell's output has to be added here.
  static const std::string_view kOwnColours[] = {"\033[0m", "\033[1m", "\033[2m", "\033[31m", "\033[32m",
                                                 "\033[33m", "\033[34m", "\033[36m"};
  // The loop has no step of its own: each branch either returns or moves i past one complete unit,
  // so the inside of a colour sequence or a multi-byte character is not examined as separate
  // bytes.
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b) {
      std::size_t len = 0;
      for (const auto colour : kOwnColours) {
        // Every entry ends in its first "m", so none is the start of another and at most one can
        // match; the order of the list does not matter.
        if (out.substr(i).starts_with(colour)) len = colour.size();
      }
      if (len == 0) return i;
      i += len;
    } else if (b < 0x20 && b != '\n' && b != '\t') {
      return i;
    } else if (b == 0x7f) {
      return i;
    } else if (b < 0x80) {
      ++i;
    } else {
      const std::size_t len = UTF8SequenceLength(out, i);
      // The controls U+0080 to U+009F are encoded as C2 80 to C2 9F, and C2 A0 is the first
      // printable position after them. So C2 9B is reported, while "ü" (C3 BC) passes as an
      // ordinary two-byte character.
      if (len == 0 || (b == 0xc2 && static_cast<unsigned char>(out[i + 1]) < 0xa0)) return i;
      i += len;
    }
  }
  return std::string_view::npos;
}

// Creates the parent directories because names such as "docker/logs/korvane-redis" are nested and
// the case loop removes those trees before each round.
void SetState(const std::string& relative, const std::string& content) {
  const std::filesystem::path path = korvane::testing::SandboxState() + "/" + relative;
  std::filesystem::create_directories(path.parent_path());
  ASSERT_FALSE(WriteFile(path.string(), content, 0644).has_value());
}

TEST_F(ShellSession, OutsideTextReachesTheTerminalOnlyFiltered) {
  struct Case {
    std::string place;
    std::function<void()> plant;  // puts kHostile where the place reads it
    std::string input;
  };
  // Returns an action instead of writing at once, so that the file appears after the loop has
  // cleaned up. The path is captured by value because the parameter is gone by the time the action
  // runs.
  const auto file = [](const std::string& path) {
    return [path] {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      ASSERT_FALSE(WriteFile(path, kHostile + "\n", 0644).has_value());
    };
  };
  const auto state = [](const std::string& relative, const std::string& content) {
    return [relative, content] { SetState(relative, content); };
  };
  const Case cases[] = {
      {"banner versions", [file] {
         file("/etc/korvane/os-version")();
         file("/opt/korvane/.version")();
       }, "exit\n"},
      {"execute system update app", file("/opt/korvane/.version"), "execute system update app\nexit\n"},
      {"show system version", file("/opt/korvane/.version"), "show system version\nexit\n"},
      {"apt-get update output", state("apt/update", kHostile + "\n"), "execute system update os\nn\nexit\n"},
      {"apt's listing lines", state("apt/list", "Listing...\n" + kHostileText + "/stable 2.0 amd64 [upgradable from: 1.0]\n"),
       "execute system update os\nn\nexit\n"},
      {"child error in the red block", state("fail/timedatectl", kHostile + "\n"), "set timezone Europe/Berlin\nexit\n"},
      {"container log", state("docker/logs/korvane-redis", kHostile + "\n"), "show log redis 5\nexit\n"},
      {"container list", state("docker/ps", "korvane-" + kHostile + "|Up 2 hours " + kHostile + "|healthy\n"),
       "show service\nexit\n"},
      {"resolv.conf", [] { ASSERT_FALSE(WriteFile("/etc/resolv.conf", "nameserver " + kHostile + "\n", 0644)); },
       "show dns status\nexit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    // Clears the version files and the log directory of the previous case, as the state
    // directories below are cleared too. Hostile text left from an earlier case would satisfy the
    // search even if the place under test showed nothing.
    SetUp();
    std::filesystem::remove_all(korvane::testing::SandboxState() + "/apt");
    std::filesystem::remove_all(korvane::testing::SandboxState() + "/fail");
    std::filesystem::remove_all(korvane::testing::SandboxState() + "/docker");
    // Saved before planting and written back right after the session, ahead of the checks, so that
    // a failing case does not leave the changed resolver file to later ones.
    const std::string resolv = ReadFile("/etc/resolv.conf").value_or("");
    c.plant();
    const Outcome o = RunShell(c.input);
    (void)WriteFile("/etc/resolv.conf", resolv, 0644);
    EXPECT_EQ(o.status, 0);
    // Both streams end up on the same terminal, and the child error of the timezone case is shown
    // on stderr, so they are searched as one text. The expected text stops at "D" because the two
    // hostile strings differ after it; up to there each escape and BEL has become one "?".
    const std::string terminal = o.out + o.err;
    // Shown, with every control replaced, rather than dropped.
    EXPECT_NE(terminal.find("A?]0;pwned?B?[2J?[7mC?D"), std::string::npos) << terminal;
    const std::size_t at = FirstForeignControl(terminal);
    EXPECT_EQ(at, std::string_view::npos) << "at " << at << ": " << ::testing::PrintToString(terminal.substr(at == std::string::npos ? 0 : at, 24));
  }
}

}  // namespace
}  // namespace korvane::shell
