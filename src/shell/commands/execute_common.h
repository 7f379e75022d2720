#pragma once
// Output shapes and the power-off call shared by the `execute` commands.

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/fd.h"
#include "core/process.h"

namespace korvane::commands {

using Colour = std::string (*)(std::string_view);

// "  " + coloured text + "\n"; the indent stays uncoloured.
void PrintColouredLine(Colour colour, std::string_view text);

// "  Abgebrochen.\n", the answer to a declined question.
void PrintCancelled();

// A progress line: "  " + coloured text without a line break, later completed by
// " " + a mark and the line break.
class ProgressLine {
 public:
  explicit ProgressLine(std::string_view text, Colour colour);
  explicit ProgressLine(std::string_view text);  // cyan
  void Finish(std::string_view mark);             // " " + mark + "\n"
  void Ok();                                      // green ✓
  void Failed();                                  // red ✗
};

// A directory only we can enter (0700, a random name) in the directory `parentFd`,
// removed with all it holds when the object goes. Nothing is reached through its path
// but child programs, so `parentFd` must be a directory nobody else can change.
class PrivateDir {
 public:
  static Result<PrivateDir> Create(int parentFd, std::string_view parentPath);
  PrivateDir() = default;
  PrivateDir(PrivateDir&& other) noexcept;
  PrivateDir& operator=(PrivateDir&& other) noexcept;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir();

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

 private:
  int parentFd_ = -1;
  std::string name_;
  std::string path_;
  Fd fd_;
};

// True when a SIGTERM or SIGHUP is held back (see ScopedHoldTermination).
bool TerminationPending();

// While it lives, Ctrl+C and Ctrl+\ reach only the children, and SIGTERM and SIGHUP
// wait: they take effect when it goes, after the caller's clean-up has run.
class ScopedHoldTermination {
 public:
  ScopedHoldTermination();
  ~ScopedHoldTermination();
  ScopedHoldTermination(const ScopedHoldTermination&) = delete;
  ScopedHoldTermination& operator=(const ScopedHoldTermination&) = delete;

 private:
  ScopedIgnoreInterrupts ignoreInterrupts_;
  sigset_t savedMask_{};
};

// Runs `shutdown` with the given arguments, its output discarded.
Status RunShutdown(const std::vector<std::string>& args);

}  // namespace korvane::commands
