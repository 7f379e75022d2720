#pragma once
// Helpers for tests that run inside the appliance sandbox (scripts/sandbox).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"

namespace korvane::testing {

// The sandbox's state directory (stand-in answers and the call log).
std::string SandboxState();

// Lines the stand-ins appended to the call log so far.
std::vector<std::string> SandboxCalls();

// Gives the sandbox's uplink back its address and its one default route, whatever a
// test (or netplan/settle) did to them.
void RestoreSandboxUplink();

// The user id of nobody, for checks of what another account can do.
inline constexpr unsigned kNobody = 65534;

inline std::string StatePath(const std::string& relative) { return SandboxState() + "/" + relative; }

// Writes a stand-in's state file, creating its directory.
inline void SetState(const std::string& relative, const std::string& content) {
  const std::filesystem::path path = StatePath(relative);
  std::filesystem::create_directories(path.parent_path());
  ASSERT_FALSE(WriteFile(path.string(), content, 0644)) << path;
}

inline void RemoveState(const std::string& relative) { std::filesystem::remove(StatePath(relative)); }

// Forgets the calls logged so far.
inline void ClearCalls() { (void)WriteFile(StatePath("calls.log"), "", 0644); }

// Writes a file with its parents, replacing what was there (mode included).
inline void PutFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::remove(path);
  ASSERT_FALSE(WriteFile(path, content, mode)) << path;
  ::chmod(path.c_str(), mode);
}

// Runs `fn` in a child process under the given user id; returns the child's exit code.
int RunAsUser(unsigned uid, int (*fn)());

// One run of the korvane program, with what it wrote on each stream.
struct ShellOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct ShellOptions {
  std::vector<std::pair<std::string, std::optional<std::string>>> env{};  // nullopt: unset
  unsigned uid = 0;
  std::function<void()> beforeExec{};  // in the child, last before korvane starts (what it inherits)
  std::chrono::seconds limit{120};     // then it is killed, and the outcome's status is -1
};

// Runs korvane with `input` on standard input (a file, read to its end like a pipe).
ShellOutcome RunShell(const std::string& input, const ShellOptions& options = {});

// The same in two steps, for a test that acts on the running shell: its process id.
pid_t StartShell(const std::string& input, const ShellOptions& options = {});
// Waits for it at most `limit`; status is the exit code, 128 + a signal that ended it,
// or -1 when it had to be killed.
ShellOutcome FinishShell(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120));

// Polls `done` every 100 ms until it is true or `limit` has passed; its last answer.
bool PollUntil(const std::function<bool()>& done, std::chrono::seconds limit);

// Whether a process runs with exactly this command line (the sandbox's PID namespace
// holds only the test's own).
bool ProcessRuns(const std::vector<std::string>& commandLine);
// Whether a process runs whose first argument is `program`, whatever follows it.
bool ProgramRuns(const std::string& program);

// Runs the built korvane as a child of the calling process (a PtySession's child, which
// leads the terminal's session), as a login shell would start it: its end then hangs
// up nobody, so what it leaves running stays. Its process id goes into `pidFile`, which
// must not exist yet; the result is its exit code, or 128 + the signal that ended it.
int RunKorvaneUnderALeader(const std::string& pidFile);

// The process id that RunKorvaneUnderALeader wrote, once it is there (within ten seconds); -1 if not.
pid_t KorvaneStartedUnderALeader(const std::string& pidFile);

// While alive, file descriptor 1 goes to a file: what children attached to our
// terminal print, as opposed to what the commands print through the sink.
class TerminalCapture {
 public:
  TerminalCapture() : path_("/tmp/terminal-capture-" + std::to_string(::getpid())) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~TerminalCapture() {
    restore();
    std::filesystem::remove(path_);
  }
  TerminalCapture(const TerminalCapture&) = delete;
  TerminalCapture& operator=(const TerminalCapture&) = delete;

  std::string text() {
    restore();
    return ReadFile(path_).value_or("");
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::string path_;
  int saved_ = -1;
};

}  // namespace korvane::testing
