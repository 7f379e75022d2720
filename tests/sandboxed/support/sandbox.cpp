/*
 * Guards and helpers for tests that change the system they run on. A global gtest environment ends
 * the process before the first test unless the sandbox variable is set; the same variable names
 * the directory from which the call log is read. A separate helper runs a function under another
 * user id in a child process.
 */
#include "sandboxed/support/sandbox.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/text.h"

namespace korvane::testing {
namespace {

// These tests write /etc and run programs that change the network: refuse to start
// anywhere but inside the sandbox.
class SandboxOnly : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("KORVANE_SANDBOX_STATE") == nullptr) {
      std::fputs("refusing to run outside the appliance sandbox: use scripts/sandbox -- <test>\n", stderr);
      std::_Exit(2);
    }
  }
};

[[maybe_unused]] const auto* const kGuard = ::testing::AddGlobalTestEnvironment(new SandboxOnly);

}  // namespace

std::string SandboxState() {
  const char* state = std::getenv("KORVANE_SANDBOX_STATE");
  return state == nullptr ? "" : state;
}

std::vector<std::string> SandboxCalls() {
  const auto log = ReadFile(SandboxState() + "/calls.log");
  std::vector<std::string> lines;
  if (!log) return lines;
  for (auto& line : Split(*log, '\n')) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

int RunAsUser(unsigned uid, int (*fn)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The groups are changed first: once the user id is no longer root's, the process may not
    // change them.
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) std::_Exit(126);
    // _Exit skips exit handlers and buffered output inherited from the parent, which would
    // otherwise run or appear twice.
    std::_Exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus its number, as a shell does: signal 9 becomes 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace korvane::testing
