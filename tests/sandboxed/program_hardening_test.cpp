// Both programs as the operator starts them, on a pseudo-terminal inside the sandbox:
// no core file while they hold passwords, and the wizard at a bogus window size.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/text.h"
#include "support/pty.h"
#include "support/sandbox.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using tui::testing::Pty;

const std::string kKorvane = std::string(KORVANE_BIN_DIR) + "/korvane";
const std::string kSetup = std::string(KORVANE_BIN_DIR) + "/korvane-setup";

// A program with the pty's slave as its terminal; ended and waited for by the caller.
pid_t Start(const Pty& pty, std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) ::posix_spawn_file_actions_adddup2(&actions, pty.slave, fd);
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  return pid;
}

int Wait(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(25ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// The fields after `label` on its line of a /proc file.
std::vector<std::string> ProcFields(pid_t pid, const std::string& file, const std::string& label) {
  for (const auto& line : Split(ReadFile("/proc/" + std::to_string(pid) + "/" + file).value_or(""), '\n')) {
    if (line.starts_with(label)) return Fields(line.substr(label.size()));
  }
  return {};
}

TEST(ProgramHardening, NoCoreFileWhileTheProgramsRun) {
  struct Case {
    std::string name;
    std::vector<std::string> command;
    std::string ready;  // shown once the program is up
    std::string quit;   // typed to end it
    std::string uid;
  };
  const Case cases[] = {
      {"korvane as root", {kKorvane}, "Tippe 'help'", "exit\r", "0"},
      {"korvane as another user",
       {"env", "HOME=/tmp", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kKorvane},
       "Tippe 'help'", "exit\r", "65534"},
      {"korvane-setup", {kSetup}, "Willkommen", "\x03", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(100, 30);
    ASSERT_TRUE(pty.ok());
    const pid_t pid = Start(pty, c.command);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(pty.WaitFor(c.ready)) << pty.output;

    const auto core = ProcFields(pid, "limits", "Max core file size");
    ASSERT_GE(core.size(), 2u);
    EXPECT_EQ(core[0], "0");  // soft
    EXPECT_EQ(core[1], "0");  // hard: a child cannot raise it either
    EXPECT_EQ(ProcFields(pid, "status", "Uid:").at(0), c.uid);
    if (c.uid != "0") {
      // The kernel hands the /proc entries of a process that is not dumpable to root.
      struct stat st {};
      ASSERT_EQ(::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u);
    }
    pty.Type(c.quit);
    EXPECT_EQ(Wait(pid), 0);
  }
}

// 65535×65535 is what a broken serial console may report: the wizard lays out at most
// 1000×1000, keeps a small memory figure, and shows a normal screen once the size is sane.
TEST(ProgramHardening, WizardAtABogusWindowSize) {
  Pty pty(65535, 65535);
  ASSERT_TRUE(pty.ok());
  const pid_t pid = Start(pty, {kSetup});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pty.WaitFor("Willkommen", 20s)) << pty.output.substr(0, 400);
  pty.Drain(200ms);
  const auto peak = ProcFields(pid, "status", "VmHWM:");
  ASSERT_FALSE(peak.empty());
  EXPECT_LT(std::stoll(peak[0]), 64 * 1024) << "peak memory in kB";  // was 1.5 GB and bad_alloc

  pty.Resize(80, 24);
  ::kill(pid, SIGWINCH);
  EXPECT_TRUE(pty.WaitFor("Willkommen")) << pty.output.substr(pty.output.size() > 400 ? pty.output.size() - 400 : 0);
  pty.Type("\x03");
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(pty.output.find("Fehler"), std::string::npos);
}

}  // namespace
}  // namespace korvane
