// A two-node keepalived cluster inside the sandbox: two network namespaces joined by a
// veth link, each node with its own /etc/korvane, /etc/keepalived, /run and stand-in
// state (bind mounts in a private mount namespace per node). Each node's systemctl
// stand-in runs a real keepalived with the wizard's configuration for its role.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/appliance_files.h"
#include "core/files.h"
#include "core/process.h"
#include "core/text.h"
#include "fixtures/execute/failover_output.h"
#include "support/execute.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kLink[] = "lab0";
constexpr char kVip[] = "10.77.0.100";
constexpr char kVipPrefix[] = "24";

struct Node {
  std::string netns;
  std::string address;
  std::string peer;
  std::string role;  // "master" or "backup"
  std::string dir;   // the node's own files
};

const Node kMaster{"lab-master", "10.77.0.1", "10.77.0.2", "master", "/tmp/ha-lab/master"};
const Node kBackup{"lab-backup", "10.77.0.2", "10.77.0.1", "backup", "/tmp/ha-lab/backup"};

// The node's directories that are bound over the appliance's paths.
const std::vector<std::pair<std::string, std::string>> kBinds = {
    {"etc-korvane", "/etc/korvane"}, {"etc-keepalived", "/etc/keepalived"}, {"run", "/run"}};

std::string keepalivedConfOf(const Node& n) {
  const bool master = n.role == "master";
  return FormatKeepalivedConf(
      {master ? "MASTER" : "BACKUP", kLink, master ? 200 : 100, n.address, n.peer, "lab-pass", kVip, kVipPrefix});
}

std::string confPath(const Node& n) { return n.dir + "/etc-keepalived/keepalived.conf"; }
std::string rolePath(const Node& n) { return n.dir + "/etc-korvane/ha.conf"; }

void run(const std::vector<std::string>& args) {
  const auto r = RunOutput(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  ASSERT_TRUE(r.ok()) << Join(args, " ") << ": " << messageOf(r.error);
}

// Runs `fn` in a child that has entered the node: its network namespace, and a mount
// namespace of its own in which the node's directories cover the appliance's paths.
// Daemons the child starts stay in both namespaces after it ends.
int inNode(const Node& n, const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int netns = ::open(("/run/netns/" + n.netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (netns < 0 || ::setns(netns, CLONE_NEWNET) != 0) ::_exit(120);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(121);
    // Children get a cleaned environment, so the stand-ins read the sandbox's settings
    // from /run, which becomes the node's own: there they name the node's state.
    const std::string settings = ReadFile("/run/korvane-sandbox.env").value_or("");
    for (const auto& [from, to] : kBinds) {
      if (::mount((n.dir + "/" + from).c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(122);
    }
    const std::string nodeSettings = settings + "export KORVANE_SANDBOX_STATE=" + n.dir + "/state\n";
    if (WriteFile("/run/korvane-sandbox.env", nodeSettings, 0644)) ::_exit(123);
    ::setenv("KORVANE_SANDBOX_STATE", (n.dir + "/state").c_str(), 1);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int systemctlInNode(const Node& n, const std::string& verb) {
  return inNode(n, [verb] { return RunOutput("systemctl", {verb, "keepalived"}).ok() ? 0 : 1; });
}

bool holdsVip(const Node& n) {
  const auto r = RunOutput("ip", {"-n", n.netns, "-4", "-o", "addr", "show", "dev", kLink});
  return r.value.find(std::string(kVip) + "/" + kVipPrefix) != std::string::npos;
}

// Polls until the VIP sits on `holder` and not on `other`; false after `limit`.
bool vipMovesTo(const Node& holder, const Node& other, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (holdsVip(holder) && !holdsVip(other)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string logOf(const Node& n) { return Slurp(n.dir + "/state/services/keepalived.log"); }

class HALab : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all("/tmp/ha-lab");
    for (const auto& [from, to] : kBinds) fs::create_directories(to);
    run({"ip", "netns", "add", kMaster.netns});
    run({"ip", "netns", "add", kBackup.netns});
    run({"ip", "link", "add", "name", kLink, "netns", kMaster.netns, "type", "veth", "peer", "name", kLink, "netns",
         kBackup.netns});
    for (const Node* n : {&kMaster, &kBackup}) {
      run({"ip", "-n", n->netns, "link", "set", "lo", "up"});
      run({"ip", "-n", n->netns, "addr", "add", n->address + "/24", "dev", kLink});
      run({"ip", "-n", n->netns, "link", "set", kLink, "up"});
      prepareNode(*n);
    }
  }

  void TearDown() override {
    for (const Node* n : {&kMaster, &kBackup}) {
      (void)systemctlInNode(*n, "stop");
      (void)RunOutput("ip", {"netns", "delete", n->netns});
    }
  }

  // What the wizard leaves on a cluster node, and an empty stand-in state.
  static void prepareNode(const Node& n) {
    for (const auto& [from, to] : kBinds) fs::create_directories(n.dir + "/" + from);
    for (const char* sub : {"units", "enabled", "fail", "services"}) fs::create_directories(n.dir + "/state/" + sub);
    fs::copy_file("/run/korvane-sandbox.env", n.dir + "/run/korvane-sandbox.env");
    PutFile(confPath(n), keepalivedConfOf(n), 0600);
    PutFile(rolePath(n), FormatRoleFile(n.role, n.address, n.peer), 0600);
    PutFile(n.dir + "/etc-korvane/.setup-complete", "");
  }
};

TEST_F(HALab, FailoverHandsTheVipToTheBackup) {
  // The master takes the address first; then the backup joins and leaves it there.
  ASSERT_EQ(systemctlInNode(kMaster, "start"), 0) << logOf(kMaster);
  ASSERT_TRUE(vipMovesTo(kMaster, kBackup, 10s)) << logOf(kMaster);
  ASSERT_EQ(systemctlInNode(kBackup, "start"), 0) << logOf(kBackup);
  std::this_thread::sleep_for(4s);  // longer than the backup's master-down interval
  ASSERT_TRUE(holdsVip(kMaster) && !holdsVip(kBackup)) << logOf(kBackup);

  // The failover on the master, answered with yes; its output comes back through a file.
  const std::string outFile = kMaster.dir + "/failover.out";
  const int code = inNode(kMaster, [&outFile] {
    InputScript in("j\n");
    OutputCapture out;
    const auto err = shell::dispatch("execute ha failover");
    (void)WriteFile(outFile, out.text() + "\n--error--\n" + messageOf(err), 0600);
    return 0;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(Slurp(outFile), kFailoverHeader + kFailoverAnnounce + kFailoverDone + "\n--error--\n<none>");

  EXPECT_TRUE(vipMovesTo(kBackup, kMaster, 5s)) << logOf(kMaster) << logOf(kBackup);
  const auto lines = Split(Slurp(confPath(kMaster)), '\n');
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[7], "    state BACKUP");
  EXPECT_EQ(lines[10], "    priority 90");
  EXPECT_EQ(Slurp(rolePath(kMaster)), FormatRoleFile("master", kMaster.address, kMaster.peer));
  EXPECT_EQ(Slurp(confPath(kBackup)), keepalivedConfOf(kBackup));

  // Both keepalived run on, and the demoted master does not take the address back.
  EXPECT_EQ(inNode(kMaster, [] { return RunOutput("systemctl", {"is-active", "keepalived"}).ok() ? 0 : 1; }), 0);
  EXPECT_EQ(inNode(kBackup, [] { return RunOutput("systemctl", {"is-active", "keepalived"}).ok() ? 0 : 1; }), 0);
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(holdsVip(kBackup) && !holdsVip(kMaster)) << logOf(kMaster) << logOf(kBackup);
}

TEST_F(HALab, TheBackupNodeRefusesTheFailover) {
  ASSERT_EQ(systemctlInNode(kMaster, "start"), 0) << logOf(kMaster);
  ASSERT_TRUE(vipMovesTo(kMaster, kBackup, 10s)) << logOf(kMaster);
  ASSERT_EQ(systemctlInNode(kBackup, "start"), 0) << logOf(kBackup);

  const std::string outFile = kBackup.dir + "/failover.out";
  const int code = inNode(kBackup, [&outFile] {
    InputScript in("j\n");
    OutputCapture out;
    const auto err = shell::dispatch("execute ha failover");
    (void)WriteFile(outFile, out.text() + "\n--error--\n" + messageOf(err), 0600);
    return 0;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(Slurp(outFile), kFailoverHeader + kFailoverNotMaster + "\n--error--\n<none>");
  EXPECT_EQ(Slurp(confPath(kBackup)), keepalivedConfOf(kBackup));
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(holdsVip(kMaster) && !holdsVip(kBackup)) << logOf(kBackup);
}

}  // namespace
}  // namespace korvane::commands
