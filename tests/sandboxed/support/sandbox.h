#pragma once
// Helpers for tests that run inside the appliance sandbox (scripts/sandbox).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"

namespace korvane::testing {

// The sandbox's state directory (stand-in answers and the call log).
std::string SandboxState();

// Lines the stand-ins appended to the call log so far.
std::vector<std::string> SandboxCalls();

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
};

// Runs korvane with `input` on standard input (a file, read to its end like a pipe).
ShellOutcome RunShell(const std::string& input, const ShellOptions& options = {});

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
