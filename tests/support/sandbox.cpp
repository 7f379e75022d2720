/*
 * Runs the korvane program and small child functions for the sandbox tests, and reads back what
 * they left behind. A test environment registered at program start ends the whole run when the
 * sandbox variable is not set. Shell sessions go through StartShell and FinishShell, which share
 * three files in one fixed directory, so one session has to be finished before the next starts.
 * Process checks read /proc, and the leader pair hands a process id over through a file.
 */
#include "support/sandbox.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/process.h"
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

// Runs during static initialisation, before main, so linking this object in is enough to arm the
// check. GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] const auto* const kGuard = ::testing::AddGlobalTestEnvironment(new SandboxOnly);

}  // namespace

std::string SandboxState() {
  const char* state = std::getenv("KORVANE_SANDBOX_STATE");
  return state == nullptr ? "" : state;
}

// The order matters: the address comes first because the gateway is reachable only through its
// network, then the old default routes go, since adding one beside an equal one would fail.
// "exact" limits the flush to the zero-length prefix and spares the network's own route.
void RestoreSandboxUplink() {
  const auto env = [](const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return std::string(value == nullptr ? fallback : value);
  };
  const std::string uplink = env("KORVANE_SANDBOX_INTERFACE", "eth0");
  (void)RunCombined("ip", {"addr", "replace", env("KORVANE_SANDBOX_ADDRESS", "10.99.0.2/24"), "dev", uplink});
  (void)RunCombined("ip", {"route", "flush", "exact", "0.0.0.0/0"});
  (void)RunCombined("ip", {"route", "add", "default", "via", env("KORVANE_SANDBOX_GATEWAY", "10.99.0.1"), "dev", uplink});
}

std::vector<std::string> SandboxCalls() {
  const auto log = ReadFile(SandboxState() + "/calls.log");
  std::vector<std::string> lines;
  if (!log) return lines;
  for (auto& line : Split(*log, '\n')) {
    // Splitting text that ends in a line feed leaves an empty last piece, which is no call.
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

int RunAsUser(unsigned uid, int (*fn)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to change first: once the user id is no longer root's, the process may not
    // change its group ids. 126 reports that the switch failed, so `fn` should not return it.
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) std::_Exit(126);
    // _Exit skips the exit handlers and stream flushes inherited from the test program, which
    // would otherwise run a second time in the child.
    std::_Exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

const std::string kSessionDir = "/tmp/korvane-session";

}  // namespace

pid_t StartShell(const std::string& input, const ShellOptions& options) {
  const std::string korvane = std::string(KORVANE_BIN_DIR) + "/korvane";
  std::filesystem::create_directories(kSessionDir);
  const std::string in = kSessionDir + "/in", out = kSessionDir + "/out", err = kSessionDir + "/err";
  EXPECT_FALSE(WriteFile(in, input, 0644).has_value());
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Opened before the user id changes, so the session files need no rights for the other
    // account. Exit codes 120, 121 and 122 tell a failed open, a failed user switch and a failed
    // exec apart.
    const int fdIn = ::open(in.c_str(), O_RDONLY);
    const int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fdIn < 0 || fdOut < 0 || fdErr < 0) std::_Exit(120);
    ::dup2(fdIn, 0);
    ::dup2(fdOut, 1);
    ::dup2(fdErr, 2);
    for (const auto& [name, value] : options.env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::umask(022);
    if (options.uid != 0 && (::setresgid(options.uid, options.uid, options.uid) != 0 ||
                             ::setresuid(options.uid, options.uid, options.uid) != 0)) {
      std::_Exit(121);
    }
    // Runs after the user switch and the redirection, so it acts with the target account's rights
    // and anything it prints lands in the session's files.
    if (options.beforeExec) options.beforeExec();
    ::execl(korvane.c_str(), "korvane", static_cast<char*>(nullptr));
    std::_Exit(122);
  }
  return pid;
}

ShellOutcome FinishShell(pid_t pid, std::chrono::seconds limit) {
  ShellOutcome o;
  int status = 0;
  pid_t done = 0;
  // Short steps first, so a quick session is not held up by the poll.
  auto step = std::chrono::milliseconds(1);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(step);
    // The sleeps are 1, 2, 4, 8, 16, 32 and 64 ms, then 100 ms each, because 128 is cut to 100.
    step = std::min(step * 2, std::chrono::milliseconds(100));
  }
  if (done == pid) {
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // Neither an exit code nor 128 plus a signal can be negative, so -1 cannot be confused with a
    // real ending.
    o.status = -1;
  }
  o.out = ReadFile(kSessionDir + "/out").value_or("");
  o.err = ReadFile(kSessionDir + "/err").value_or("");
  return o;
}

ShellOutcome RunShell(const std::string& input, const ShellOptions& options) {
  return FinishShell(StartShell(input, options), options.limit);
}

bool PollUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Asks once more after the limit, so a condition that came true during the last sleep still
    // counts.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

namespace {
// Whether any process's command line (its arguments, each ended by a NUL) passes `matches`.
bool AnyCommandLine(const std::function<bool(const std::string&)>& matches) {
  for (const auto& pid : ListDirectory("/proc").value_or(std::vector<std::string>{})) {
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read; its command line then counts as empty.
    if (matches(ReadFile("/proc/" + pid + "/cmdline").value_or(""))) return true;
  }
  return false;
}
}  // namespace

bool ProcessRuns(const std::vector<std::string>& commandLine) {
  std::string wanted;
  // The NUL after every word keeps argument borders: "sleep", "5" becomes 8 bytes and differs from
  // the single argument "sleep 5". The count-and-character constructor is needed because a "\0"
  // literal would append nothing.
  for (const auto& word : commandLine) wanted += word + std::string(1, '\0');
  return AnyCommandLine([&](const std::string& line) { return line == wanted; });
}

bool ProgramRuns(const std::string& program) {
  // The closing NUL makes the first argument match as a whole, so "sleep" does not match "sleepy".
  const std::string wanted = program + std::string(1, '\0');
  return AnyCommandLine([&](const std::string& line) { return line.starts_with(wanted); });
}

int RunKorvaneUnderALeader(const std::string& pidFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("KORVANE_SHELL");
    const std::string bin = std::string(KORVANE_BIN_DIR) + "/korvane";
    ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The id is written under another name and then renamed, which is atomic, so the polling reader
  // finds either no file or the complete number.
  if (pid < 0 || WriteFile(pidFile + ".new", std::to_string(pid), 0644) ||
      ::rename((pidFile + ".new").c_str(), pidFile.c_str()) != 0) {
    return 126;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t KorvaneStartedUnderALeader(const std::string& pidFile) {
  pid_t pid = -1;
  PollUntil([&] {
    const auto text = ReadFile(pidFile);
    // std::stol throws on text that is not a number, so this relies on the writer's rename.
    if (text) pid = static_cast<pid_t>(std::stol(*text));
    return text.has_value();
  }, std::chrono::seconds(10));
  return pid;
}

}  // namespace korvane::testing
