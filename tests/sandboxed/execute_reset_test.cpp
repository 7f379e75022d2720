// execute flush dns against a real unbound with its control interface on 127.0.0.1,
// and execute factory-reset against the docker and shutdown stand-ins.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/text.h"
#include "support/execute.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;
namespace fs = std::filesystem;

// ---- flush dns ----------------------------------------------------------------------

const std::string kUnboundConf = R"(server:
    interface: 127.0.0.1
    port: 5353
    do-ip6: no
    username: ""
    chroot: ""
    directory: "/etc/unbound"
    pidfile: "/run/unbound.pid"
    use-syslog: no
    verbosity: 0
    local-zone: "appliance.test." static
    local-data: "gui.appliance.test. 300 IN A 10.99.0.2"
remote-control:
    control-enable: yes
    control-interface: 127.0.0.1
    control-port: 8953
    control-use-cert: no
)";

// A sudo in front of PATH that notes how it was called and runs the command as it is,
// so the fallback shows without a sudoers policy.
const std::string kSudoDir = "/tmp/sudo-log";
// The script in kSudo spells this path out itself, so directory, log name and script have to
// change together.
const std::string kSudoLog = kSudoDir + "/calls";
// Each call adds one line with its arguments joined by blanks. A leading -n is then dropped and
// the rest exec'd, so the caller gets the command's own exit status and still runs under its own
// user.
const std::string kSudo = R"(#!/bin/sh
printf '%s\n' "$*" >>/tmp/sudo-log/calls
[ "$1" = -n ] && shift
exec "$@"
)";

// The label is written before the reload and the mark after it, on the same line; the tests
// compare the whole output byte for byte, colours included.
const std::string kFlushed =
    "  \033[36mDNS Cache leeren...\033[0m \033[32m✓\033[0m\n"
    "  \033[32mDNS Cache geleert.\033[0m\n\n";
// The line ends at the mark: the reason for the failure comes back as the error of the command and
// is not part of the captured output.
const std::string kFlushFailed = "  \033[36mDNS Cache leeren...\033[0m \033[31m✗\033[0m\n";
// The two bracketed numbers differ from call to call, so only their digits are asked for. The rest
// is fixed text, with the dots of the address escaped, and has to match from start to end.
const std::regex kConnectRefused(
    R"(unbound-control: : exit status 1: \[[0-9]+\] unbound-control\[[0-9]+:0\] error: connect: Connection refused for 127\.0\.0\.1 port 8953)");

class FlushTest : public ::testing::Test {
 protected:
  // Runs once before the first flush test. The changed PATH belongs to the process, so it stays in
  // force for all that runs after it.
  static void SetUpTestSuite() {
    PutFile("/etc/unbound/unbound.conf", kUnboundConf);
    fs::remove_all(kSudoDir);
    fs::create_directories(kSudoDir);
    // One test flushes as another user, and the script then has to create the log in this
    // directory under that user's rights.
    fs::permissions(kSudoDir, fs::perms::all);
    PutFile(kSudoDir + "/sudo", kSudo, 0755);
    // The directory goes in front, so a lookup of "sudo" ends at the script before it can reach an
    // installed one.
    const std::string path = kSudoDir + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
  }
  // Without a sudo call the log does not exist at all, which sudoCalls() turns into an empty
  // string.
  void SetUp() override { fs::remove(kSudoLog); }
  // Also runs after a test that never started the daemon, so the result is dropped. Stopping here
  // gives each test a resolver that is down until it starts one.
  void TearDown() override { (void)RunOutput("systemctl", {"stop", "unbound"}); }

  // An ASSERT returns from the function it stands in, so this one has to be void. A failed start
  // ends the helper and marks the test as failed, with the daemon's log in the message.
  static void startUnbound() {
    const auto run = RunOutput("systemctl", {"start", "unbound"});
    ASSERT_TRUE(run.ok()) << messageOf(run.error) << Slurp(StatePath("services/unbound.log"));
  }
  static std::string sudoCalls() { return ReadFile(kSudoLog).value_or(""); }
};

// The daemon's query counter, which a reload sets back to zero.
int queriesSinceStart() {
  // The noreset form leaves the counters alone. With plain stats the reading itself would zero
  // them, and a zero after the flush would prove nothing.
  const auto stats = RunOutput("unbound-control", {"stats_noreset"});
  for (const auto& line : Split(stats.value, '\n')) {
    // The prefix is 18 characters long with its equals sign, so "total.num.queries=1" leaves "1"
    // for stoi. The equals sign also keeps out longer counter names that begin the same way.
    if (line.starts_with("total.num.queries=")) return std::stoi(line.substr(18));
  }
  // Reached when the command gave no such line, for example with the daemon down; -1 can equal
  // neither of the counts the test expects.
  return -1;
}

TEST_F(FlushTest, ReloadsTheRunningResolver) {
  startUnbound();
  // The answer comes from the local-data entry of the configuration above, so the lookup needs no
  // other name server.
  const auto lookup = RunOutput("dig", {"@127.0.0.1", "-p", "5353", "+short", "gui.appliance.test"});
  ASSERT_EQ(lookup.value, "10.99.0.2") << messageOf(lookup.error);
  // The counter has to be seen at 1 first; only then does the 0 after the command show that a
  // reload took place.
  ASSERT_EQ(queriesSinceStart(), 1);

  OutputCapture out;
  EXPECT_EQ(messageOf(shell::dispatch("execute flush dns now")), "<none>");
  EXPECT_EQ(out.text(), kFlushed);
  EXPECT_EQ(queriesSinceStart(), 0);
  // An empty log means the direct call was enough and sudo was not tried.
  EXPECT_EQ(sudoCalls(), "");
}

// The resolver is left stopped, so nothing listens on the control port. The direct call and the
// one through sudo are both refused, and the error of a refused connection is what comes back.
TEST_F(FlushTest, TriesSudoWhenTheDirectReloadFails) {
  OutputCapture out;
  const auto err = shell::dispatch("execute flush dns");
  EXPECT_TRUE(std::regex_match(messageOf(err), kConnectRefused)) << messageOf(err);
  EXPECT_EQ(out.text(), kFlushFailed);
  // One line means one attempt. The -n keeps sudo from asking for a password, which would leave
  // the shell waiting.
  EXPECT_EQ(sudoCalls(), "-n unbound-control reload\n");
}

TEST_F(FlushTest, NeedsNoRootOfItsOwn) {
  startUnbound();
  struct Case {
    std::string name;
    mode_t confMode;
    int want;  // 0: flushed without sudo, 2: failed after trying sudo
  };
  // unbound-control reads the configuration itself to find the control port. With 0600 the other
  // user cannot open it, and because the sudo script does not change the user, the second attempt
  // fails as well: hence 2 and a logged call.
  const Case cases[] = {{"readable configuration", 0644, 0}, {"root-only configuration", 0600, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so the log has to be cleared again for each case.
    fs::remove(kSudoLog);
    ::chmod("/etc/unbound/unbound.conf", c.confMode);
    // The outcome under the other user comes back as one number: 0 and 2 are the two expected
    // results, 1 is success with other output, 3 is an error with other output or another message.
    const int code = RunAsUser(kNobody, [] {
      OutputCapture out;
      const auto err = shell::dispatch("execute flush dns");
      if (!err) return out.text() == kFlushed ? 0 : 1;
      return out.text() == kFlushFailed && messageOf(err).starts_with("unbound-control: : exit status 1: ") ? 2 : 3;
    });
    EXPECT_EQ(code, c.want);
    // Tells a flush that worked directly from one that worked only through sudo, which the number
    // alone would not show.
    EXPECT_EQ(sudoCalls(), c.want == 0 ? "" : "-n unbound-control reload\n");
  }
  ::chmod("/etc/unbound/unbound.conf", 0644);
}

// ---- factory reset ------------------------------------------------------------------

const std::vector<std::string> kRemoved = {"/etc/korvane/.setup-complete", "/etc/korvane/ha.conf",
                                           "/opt/korvane/.env"};
// These lie beside the removed files in the same directories, so a reset that cleared a whole
// directory would be noticed.
const std::vector<std::string> kKept = {"/etc/keepalived/keepalived.conf", "/etc/korvane/.initial-admin-password",
                                        "/etc/netplan/01-korvane.yaml",    "/opt/korvane/.version",
                                        "/etc/korvane/os-version",         "/opt/korvane/docker-compose.yml"};
// Three names carry the korvane_ prefix. portainer_data sits between them and has to survive, so
// the choice cannot rest on position.
const std::string kVolumes = "korvane_pgdata\nkorvane_certs\nportainer_data\nkorvane_redis\n";

// Ends in the prompt without a line feed. Scripted answers are not echoed, so in the captured text
// the next output follows directly behind the colon.
const std::string kResetIntro = HeaderBytes("Factory Reset") +
                                "  \033[31m⚠  ACHTUNG: ALLE Daten werden unwiderruflich gelöscht!\033[0m\n\n"
                                "  Folgendes wird gelöscht:\n"
                                "  \033[2m  • PostgreSQL Datenbank (Domains, Backends, User, WAF-Config)\033[0m\n"
                                "  \033[2m  • SSL-Zertifikate\033[0m\n"
                                "  \033[2m  • .env Konfiguration\033[0m\n"
                                "  \033[2m  • Korvane Setup-Flag\033[0m\n\n"
                                "  \033[33mNach dem Reset läuft der Setup-Wizard beim nächsten Boot.\033[0m\n\n"
                                "  Tippe 'RESET' zur Bestätigung: ";
const std::string kSecondQuestion = QuestionBytes("Wirklich alle Daten löschen?");
// The first line feed closes the line of the second question. The text ends with the reboot
// question, so it fits both answers to it.
const std::string kResetDone = "\n"
                               "  \033[31mAlle Container stoppen...\033[0m ✓\n"
                               "  \033[31mVolumes löschen...\033[0m ✓\n"
                               "  \033[31mKonfiguration löschen...\033[0m ✓\n"
                               "\n  \033[32m✓ Factory Reset abgeschlossen.\033[0m\n"
                               "  Setup-Wizard startet beim nächsten Boot automatisch.\n\n" +
                               QuestionBytes("System jetzt neu starten?");
const std::string kComposeDown = "docker compose -f /opt/korvane/docker-compose.yml down";
const std::string kVolumeList = "docker volume ls -q";

class FactoryResetTest : public ::testing::Test {
 protected:
  // The tests with a table call this again for each case, since the framework runs it only once
  // per test and a finished reset would leave nothing for the next case.
  void SetUp() override {
    for (const auto& path : kRemoved) PutFile(path, "x\n", 0600);
    for (const auto& path : kKept) PutFile(path, "kept\n", 0600);
    SetState("docker/ps", "korvane-api|Up 2 hours|healthy\nkorvane-postgres|Up 2 hours|healthy\n");
    SetState("docker/volumes", kVolumes);
    ClearCalls();
  }

  // With false it checks the opposite for the first list: all of those files must still be there.
  // The second list is checked the same way in both cases.
  static void expectKeptOnly(bool removed) {
    for (const auto& path : kRemoved) {
      SCOPED_TRACE(path);
      EXPECT_EQ(FileExists(path), !removed);
    }
    for (const auto& path : kKept) {
      SCOPED_TRACE(path);
      // Comparing the content also catches a file that was emptied or written anew, which a check
      // for existence would miss.
      EXPECT_EQ(Slurp(path), "kept\n");
    }
  }
};

TEST_F(FactoryResetTest, ConfirmationWordThenQuestion) {
  struct Case {
    std::string name;
    std::string answers;
    bool reset;
    bool reboot;
    std::string wantTail;  // after the intro
  };
  // The answers are read in order: word, second question, reboot. Blanks around the word are
  // dropped, but its case and length count. "j", "ja" and "y" mean yes, and end of input counts as
  // no at each prompt.
  const Case cases[] = {
      {"RESET, yes, reboot", "RESET\nj\nj\n", true, true, kSecondQuestion + kResetDone},
      {"RESET with blanks, yes, no reboot", "  RESET \t\nja\nn\n", true, false, kSecondQuestion + kResetDone},
      {"reboot question at end of input", "RESET\ny\n", true, false, kSecondQuestion + kResetDone},
      {"lower case", "reset\nj\nj\n", false, false, "  Abgebrochen.\n"},
      {"longer word", "RESETS\nj\n", false, false, "  Abgebrochen.\n"},
      {"empty word", "\nj\n", false, false, "  Abgebrochen.\n"},
      {"end of input at the word", "", false, false, "  Abgebrochen.\n"},
      {"second question declined", "RESET\nn\n", false, false, kSecondQuestion + "  Abgebrochen.\n"},
      {"end of input at the question", "RESET\n", false, false, kSecondQuestion + "  Abgebrochen.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    InputScript in(c.answers);
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteFactoryReset({"ignored"})), "<none>");
    EXPECT_EQ(out.text(), kResetIntro + c.wantTail);
    expectKeptOnly(c.reset);
    std::vector<std::string> calls;
    // The names follow the order of the volume list with portainer_data left out. The containers
    // have to go down first, because docker does not remove a volume that a container still uses.
    if (c.reset) calls = {kComposeDown, kVolumeList, "docker volume rm korvane_pgdata korvane_certs korvane_redis"};
    if (c.reboot) calls.push_back("shutdown -r now");
    EXPECT_EQ(SandboxCalls(), calls);
    EXPECT_EQ(Slurp(StatePath("docker/volumes")), c.reset ? "portainer_data\n" : kVolumes);
    // Both sides are truth values: the container list is empty exactly when the reset went
    // through.
    EXPECT_EQ(Slurp(StatePath("docker/ps")).empty(), c.reset);
  }
}

TEST_F(FactoryResetTest, ASecondRunFindsNothingAndStillMarksEveryStep) {
  // There is no SetUp between the two runs, so the second one meets what the first one left
  // behind.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ClearCalls();
    InputScript in("RESET\nj\nn\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteFactoryReset({})), "<none>");
    EXPECT_EQ(out.text(), kResetIntro + kSecondQuestion + kResetDone);
    expectKeptOnly(true);
    std::vector<std::string> calls{kComposeDown, kVolumeList};
    if (run == 1) calls.emplace_back("docker volume rm korvane_pgdata korvane_certs korvane_redis");
    EXPECT_EQ(SandboxCalls(), calls);  // nothing left to remove is no call and no failure
  }
}

// A failing step shows its "✗" and error; without every step done there is no closing
// success and no reboot question.
TEST_F(FactoryResetTest, FailingStepsAreMarkedAndStopTheClosingLines) {
  const std::string stopped = "  \033[31mAlle Container stoppen...\033[0m ✓\n";
  const std::string volumesGone = "  \033[31mVolumes löschen...\033[0m ✓\n";
  const std::string filesGone = "  \033[31mKonfiguration löschen...\033[0m ✓\n";
  const std::string unreachable = "exit status 1: Cannot connect to the Docker daemon";
  struct Case {
    std::string name;
    // Runs after SetUp and breaks one thing in the fresh state.
    std::function<void()> prepare;
    std::string wantSteps;
    std::string wantError;
    bool volumesRemoved;
  };
  // A failed step does not stop the later ones: with compose failing, volumes and files still go.
  // The final error lists the failed steps by their labels, in order and separated by commas.
  const Case cases[] = {
      {"engine unreachable", [] { SetState("fail/docker", "Cannot connect to the Docker daemon\n"); },
       "  \033[31mAlle Container stoppen...\033[0m \033[31m✗ (" + unreachable + ")\033[0m\n" +
           "  \033[31mVolumes löschen...\033[0m \033[31m✗ (" + unreachable + ")\033[0m\n" + filesGone,
       "Factory Reset nicht abgeschlossen: Alle Container stoppen, Volumes löschen fehlgeschlagen", false},
      {"compose fails", [] { SetState("fail/docker.compose", "no such service\n"); },
       "  \033[31mAlle Container stoppen...\033[0m \033[31m✗ (exit status 1: no such service)\033[0m\n" +
           volumesGone + filesGone,
       "Factory Reset nicht abgeschlossen: Alle Container stoppen fehlgeschlagen", true},
      {"volumes cannot be listed", [] { SetState("fail/docker.volume", "permission denied\n"); },
       stopped + "  \033[31mVolumes löschen...\033[0m \033[31m✗ (exit status 1: permission denied)\033[0m\n" +
           filesGone,
       "Factory Reset nicht abgeschlossen: Volumes löschen fehlgeschlagen", false},
      {"a file that cannot be removed",
       [] {
         // The file makes way for a directory that is not empty. unlink refuses a directory even
         // for root, so the step fails without any change to rights.
         std::filesystem::remove("/opt/korvane/.env");
         std::filesystem::create_directories("/opt/korvane/.env/inside");
       },
       stopped + volumesGone +
           "  \033[31mKonfiguration löschen...\033[0m \033[31m✗ (unlink /opt/korvane/.env: Is a directory)\033[0m\n",
       "Factory Reset nicht abgeschlossen: Konfiguration löschen fehlgeschlagen", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.prepare();
    InputScript in("RESET\nj\nj\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteFactoryReset({})), c.wantError);
    // The text ends after the steps. The third answer "j" is supplied but no reboot question
    // appears that could take it.
    EXPECT_EQ(out.text(), kResetIntro + kSecondQuestion + "\n" + c.wantSteps + "\n");
    EXPECT_EQ(Slurp(StatePath("docker/volumes")), c.volumesRemoved ? "portainer_data\n" : kVolumes);
    EXPECT_TRUE(CallsOf("shutdown").empty());
    // SetUp does not clear these markers, so one left behind would make the next case fail too.
    for (const auto state : {"fail/docker", "fail/docker.compose", "fail/docker.volume"}) RemoveState(state);
    // Takes away the directory of the last case, so that SetUp can write a plain file at this path
    // again.
    std::filesystem::remove_all("/opt/korvane/.env");
  }
}

TEST_F(FactoryResetTest, NeedsRoot) {
  EXPECT_EQ(RunAsUser(kNobody, [] {
              InputScript in("RESET\nj\nj\n");
              OutputCapture out;
              // Empty output shows that the refusal comes before the intro and before any answer
              // is read.
              return messageOf(ExecuteFactoryReset({})) == kNotRoot && out.text().empty() ? 0 : 1;
            }),
            0);
  expectKeptOnly(false);
  EXPECT_TRUE(SandboxCalls().empty());
}

}  // namespace
}  // namespace korvane::commands
