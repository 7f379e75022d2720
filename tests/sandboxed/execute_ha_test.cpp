// execute ha failover on one node whose keepalived really runs (started and stopped
// by the sandbox's systemctl stand-in) with the configuration the wizard writes.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/checks.h"
#include "core/appliance_files.h"
#include "core/process.h"
#include "core/text.h"
#include "fixtures/execute/failover_output.h"
#include "support/execute.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;
namespace fs = std::filesystem;

// Runs the failover command through the shell's dispatcher and checks four things against each
// other: what it prints, the error it returns, the systemctl calls the sandbox recorded, and the
// state of keepalived and its files afterwards. The fixture leaves keepalived stopped with a
// master's configuration and role file; a test starts it itself and then feeds in the answers. The
// files, the process and the call record are shared by the whole sandbox, so these tests must not
// run side by side. Calls made by the tests' own helpers have to be cleared or compared around.
const std::string kConf = "/etc/keepalived/keepalived.conf";
const std::string kRole = "/etc/korvane/ha.conf";
const std::string kPidFile = "/run/keepalived.pid";

// Only role and priority vary, so the master and backup configurations are formatted from
// otherwise equal input.
KeepalivedConfig nodeConfig(const std::string& role, int priority) {
  return {role, "eth0", priority, "10.99.0.2", "10.99.0.3", "vrrp-pass", "10.99.0.100", "24"};
}
const std::string kMasterConf = FormatKeepalivedConf(nodeConfig("MASTER", 200));
const std::string kBackupConf = FormatKeepalivedConf(nodeConfig("BACKUP", 100));
const std::string kMasterRole = FormatRoleFile("master", "10.99.0.2", "10.99.0.3");

// References only bind to the fixture texts, so no second copy exists that could drift from them.
const std::string& kHeader = kFailoverHeader;
const std::string& kNotMaster = kFailoverNotMaster;
const std::string& kAnnounce = kFailoverAnnounce;
const std::string& kDone = kFailoverDone;
const std::string& kFailed = kFailoverFailed;

const std::string kIsActive = "systemctl is-active keepalived";
const std::string kStop = "systemctl stop keepalived";
const std::string kStart = "systemctl start keepalived";

// An unreadable pid file gives an empty string, so before and after can be compared even when
// keepalived never ran.
std::string keepalivedPid() { return TrimSpace(ReadFile(kPidFile).value_or("")); }

// This asks systemctl itself and so adds an is-active call to the record. Use it only after
// SandboxCalls() has been compared, or before the record is cleared.
bool keepalivedActive() { return RunOutput("systemctl", {"is-active", "keepalived"}).value == "active"; }

std::vector<std::string> linesOf(const std::string& text) { return Split(text, '\n'); }

class FailoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)RunOutput("systemctl", {"stop", "keepalived"});
    for (const char* file : {"fail/systemctl.start", "fail/systemctl.stop"}) RemoveState(file);
    prepare(kMasterConf, kMasterRole);
  }
  // A read-only bind mount left by an aborted case would stop the next test from replacing the
  // configuration, so it is removed here. When nothing is mounted, umount fails and that result is
  // ignored.
  void TearDown() override {
    (void)RunOutput("umount", {kConf});
    (void)RunOutput("systemctl", {"stop", "keepalived"});
  }

  // The node's files; an absent role file when `role` is empty and `withRole` is false.
  static void prepare(const std::string& conf, const std::optional<std::string>& role) {
    fs::create_directories("/etc/keepalived");
    // Removing the file first means a new one is created, without the mode an earlier test gave
    // it.
    fs::remove(kConf);
    ASSERT_FALSE(WriteFile(paths::kKeepalivedConf, conf));
    fs::remove(kRole);
    // Only nullopt leaves the role file absent; an empty string would still create an empty file.
    if (role) PutFile(kRole, *role, 0600);
  }
  static void start() {
    const auto run = RunOutput("systemctl", {"start", "keepalived"});
    // A fatal assertion leaves only this helper, not the test that called it. The service log is
    // added to the message because systemctl's error alone may not say why keepalived did not come
    // up.
    ASSERT_TRUE(run.ok() && keepalivedActive())
        << messageOf(run.error) << Slurp(StatePath("services/keepalived.log"));
  }

  struct Run {
    std::string output;
    Status error;
    std::chrono::milliseconds took;
  };
  static Run failover(const std::string& answers) {
    // Clearing here drops the calls made while preparing and starting, so the record afterwards
    // holds the command's own calls.
    ClearCalls();
    InputScript in(answers);
    OutputCapture out;
    const auto begin = std::chrono::steady_clock::now();
    Run r;
    r.error = shell::dispatch("execute ha failover now");
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    r.output = out.text();
    return r;
  }
};

// "j" is waiting as input in each case, so a command that went on to ask would go through and show
// up in the output, the calls and the pid. An inactive keepalived is an error, while a node that
// is not master gets a notice and no error. The role line must match exactly: a leading space or
// upper case does not count as master.
TEST_F(FailoverTest, OnlyAnActiveMasterHandsOver) {
  struct Case {
    std::string name;
    bool running;
    std::optional<std::string> role;
    std::string wantError;
    std::string wantOutput;
  };
  const Case cases[] = {
      {"keepalived inactive", false, kMasterRole, "Keepalived ist nicht aktiv. Kein HA-Cluster konfiguriert.", kHeader},
      {"backup role", true, FormatRoleFile("backup", "10.99.0.2", "10.99.0.3"), "<none>", kHeader + kNotMaster},
      {"no role file", true, std::nullopt, "<none>", kHeader + kNotMaster},
      {"indented master line", true, " HA_ROLE=master\nHA_LOCAL_IP=10.99.0.2\n", "<none>", kHeader + kNotMaster},
      {"upper-case role", true, "HA_ROLE=MASTER\n", "<none>", kHeader + kNotMaster},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)RunOutput("systemctl", {"stop", "keepalived"});
    prepare(kMasterConf, c.role);
    if (c.running) start();
    const std::string pid = keepalivedPid();
    const auto r = failover("j\n");
    EXPECT_EQ(messageOf(r.error), c.wantError);
    EXPECT_EQ(r.output, c.wantOutput);
    EXPECT_EQ(SandboxCalls(), std::vector<std::string>{kIsActive});
    EXPECT_EQ(Slurp(kConf), kMasterConf);
    EXPECT_EQ(keepalivedPid(), pid);  // not restarted
  }
}

TEST_F(FailoverTest, DecliningChangesNothing) {
  start();
  const std::string pid = keepalivedPid();
  // No, an empty line and end of input all decline. Keepalived is started once for the three
  // rounds, so the same pid must survive them all.
  for (const std::string answers : {"n\n", "\n", ""}) {
    SCOPED_TRACE(answers);
    const auto r = failover(answers);
    EXPECT_EQ(messageOf(r.error), "<none>");
    EXPECT_EQ(r.output, kHeader + kAnnounce + "  Abgebrochen.\n");
    EXPECT_EQ(SandboxCalls(), std::vector<std::string>{kIsActive});
    EXPECT_EQ(Slurp(kConf), kMasterConf);
    EXPECT_EQ(keepalivedPid(), pid);
  }
}

TEST_F(FailoverTest, DemotesTheMasterAndRestartsKeepalived) {
  ASSERT_EQ(::chmod(kConf.c_str(), 0644), 0);  // an older, looser file
  start();
  const std::string before = keepalivedPid();
  const auto r = failover("j\n");
  EXPECT_EQ(messageOf(r.error), "<none>");
  EXPECT_EQ(r.output, kHeader + kAnnounce + kDone);
  EXPECT_EQ(SandboxCalls(), (std::vector<std::string>{kIsActive, kStop, kStart}));
  // Keepalived stays stopped for a pause before it is started again. Only the lower bound is
  // checked, so a slow machine cannot fail the test.
  EXPECT_GE(r.took, std::chrono::seconds(2));

  const auto lines = linesOf(Slurp(kConf));
  ASSERT_EQ(lines.size(), 29u);  // 28 lines, each ended by a line feed
  EXPECT_EQ(lines[7], "    state BACKUP");
  // The priority falls from 200 to 90, below the 100 this file gives a backup, so in VRRP's
  // election such a peer now ranks higher.
  EXPECT_EQ(lines[10], "    priority 90");
  EXPECT_EQ(lines[1], "    router_id KORVANE_MASTER");  // only the two texts change
  EXPECT_EQ(Slurp(kConf), DemoteKeepalivedConf(kMasterConf));
  EXPECT_EQ(modeOf(kConf), 0600u);  // it holds the VRRP password
  EXPECT_EQ(Slurp(kRole), kMasterRole);  // still names this node master
  EXPECT_TRUE(keepalivedActive());
  EXPECT_NE(keepalivedPid(), before);

  // A second run passes the master check again, restarts keepalived and leaves the file as it is.
  const std::string demoted = Slurp(kConf);
  const std::string second = keepalivedPid();
  const auto again = failover("j\n");
  EXPECT_EQ(messageOf(again.error), "<none>");
  EXPECT_EQ(again.output, kHeader + kAnnounce + kDone);
  EXPECT_EQ(SandboxCalls(), (std::vector<std::string>{kIsActive, kStop, kStart}));
  EXPECT_EQ(Slurp(kConf), demoted);
  EXPECT_TRUE(keepalivedActive());
  EXPECT_NE(keepalivedPid(), second);
}

// The role file says master while the configuration says BACKUP with priority 100. The command
// goes by the role file and restarts keepalived, but the file stays byte for byte the same: 100 is
// not lowered to 90.
TEST_F(FailoverTest, ABackupsPriorityIsNotTouched) {
  prepare(kBackupConf, kMasterRole);
  start();
  const auto r = failover("j\n");
  EXPECT_EQ(messageOf(r.error), "<none>");
  EXPECT_EQ(r.output, kHeader + kAnnounce + kDone);
  EXPECT_EQ(Slurp(kConf), kBackupConf);
}

// All three cases expect the same calls, because the start is attempted whatever failed before it.
// They differ in the file: a failed stop leaves it as it was, while a failed start comes after the
// rewrite and finds it already demoted.
TEST_F(FailoverTest, AFailedStepIsReportedNotHiddenBehindSuccess) {
  struct Case {
    std::string name;
    std::string failFile;   // stand-in state that makes one systemctl verb fail
    bool readOnlyConf;      // the configuration cannot be written back
    std::string wantError;
    std::vector<std::string> calls;
    std::string wantConf;
    bool activeAfter;
  };
  const Case cases[] = {
      // The start is tried all the same, so a half-stopped keepalived runs again.
      {"stop fails", "fail/systemctl.stop", false, "systemctl stop keepalived: exit status 1: Failed to stop.",
       {kIsActive, kStop, kStart}, kMasterConf, true},
      {"start fails", "fail/systemctl.start", false,
       "systemctl start keepalived: exit status 1: Failed to start.", {kIsActive, kStop, kStart},
       DemoteKeepalivedConf(kMasterConf), false},
      {"configuration read-only", "", true,
       "Keepalived-Konfiguration: open /etc/keepalived/keepalived.conf: Read-only file system",
       {kIsActive, kStop, kStart}, kMasterConf, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)RunOutput("systemctl", {"stop", "keepalived"});
    prepare(kMasterConf, kMasterRole);
    start();
    // The marker is set after start(), which would otherwise fail too. The message is chosen by
    // the case's name, so renaming "stop fails" changes the expected error.
    if (!c.failFile.empty()) SetState(c.failFile, c.name == "stop fails" ? "Failed to stop.\n" : "Failed to start.\n");
    if (c.readOnlyConf) {
      // Root ignores file modes, so only a read-only mount makes the write fail. The file is bound
      // onto itself first, then that mount is remounted read-only.
      ASSERT_TRUE(RunOutput("mount", {"--bind", kConf, kConf}).ok());
      ASSERT_TRUE(RunOutput("mount", {"-o", "remount,ro,bind", kConf}).ok());
    }
    const auto r = failover("j\n");
    // Marker and mount go before the checks and the next round, which has to stop keepalived and
    // replace the file again.
    if (!c.failFile.empty()) RemoveState(c.failFile);
    if (c.readOnlyConf) (void)RunOutput("umount", {kConf});
    EXPECT_EQ(messageOf(r.error), c.wantError);
    EXPECT_EQ(r.output, kHeader + kAnnounce + kFailed);
    EXPECT_EQ(SandboxCalls(), c.calls);
    EXPECT_EQ(Slurp(kConf), c.wantConf);
    EXPECT_EQ(keepalivedActive(), c.activeAfter);
  }
}

// A hang-up in the pause, with keepalived stopped: the shell waits until keepalived has
// been started again, then ends as the signal asks.
TEST_F(FailoverTest, AHangUpDuringThePauseStillStartsKeepalived) {
  start();
  ClearCalls();
  const pid_t shell = StartShell("execute ha failover\nj\n");
  const auto calls = [] { return SandboxCalls(); };
  // Two recorded calls mean the stop has been issued. The exact comparison that follows makes sure
  // the start has not, so the signal falls between them.
  ASSERT_TRUE(PollUntil([&] { return calls().size() >= 2; }, std::chrono::seconds(20)));
  ASSERT_EQ(calls(), (std::vector<std::string>{kIsActive, kStop}));
  ASSERT_EQ(::kill(shell, SIGHUP), 0);
  const ShellOutcome o = FinishShell(shell, std::chrono::seconds(60));
  // SIGHUP is 1, so the expected status is 129.
  EXPECT_EQ(o.status, 128 + SIGHUP);
  EXPECT_EQ(SandboxCalls(), (std::vector<std::string>{kIsActive, kStop, kStart}));
  EXPECT_TRUE(keepalivedActive());
  EXPECT_EQ(Slurp(kConf), DemoteKeepalivedConf(kMasterConf));
  // Ended before the result: no success is shown for a session that was hung up.
  EXPECT_EQ(o.out.find("✓"), std::string::npos);
}

// Keepalived runs as master and "j" is ready, so only the missing root rights can end the command.
// The empty record shows that this is decided before even the is-active query.
TEST_F(FailoverTest, NeedsRoot) {
  start();
  ClearCalls();
  EXPECT_EQ(RunAsUser(kNobody, [] {
              InputScript in("j\n");
              OutputCapture out;
              return messageOf(shell::dispatch("execute ha failover")) == kNotRoot && out.text().empty() ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(SandboxCalls().empty());
  EXPECT_EQ(Slurp(kConf), kMasterConf);
}

}  // namespace
}  // namespace korvane::commands
