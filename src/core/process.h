#pragma once
// Running child programs. Every child is started with posix_spawn, never through a
// shell unless the caller asks for `bash -c` with a fixed command line, and every
// child is waited for before the function returns.

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/fd.h"
#include "core/signals.h"  // ScopedIgnoreInterrupts, which every attached run holds

namespace korvane {

// Every child starts in "/" with the environment below, whatever ours holds, with only
// the standard streams open. A wait for a child watches SIGTERM and SIGHUP while the
// caller holds them back (blocked): once one has come, the child gets five seconds to
// end, then SIGTERM, then SIGKILL, so a hung child cannot keep us from ending.

// The environment a child gets: of `environment`, only PATH, TERM, the locale, TZ, the
// window size and the proxy variables; then HOME, USER and LOGNAME of the effective user.
std::vector<std::string> ChildEnvironment(char* const* environment);

// Captured run: stdin reads end of input, stdout and stderr are read concurrently
// and kept in full. `value` is stdout trimmed at both ends, also on failure.
// The error reads "<reason>: <stderr trimmed>", where reason is "exit status N",
// "signal: <name>" or the start error.
Result<std::string> RunOutput(std::string_view program, const std::vector<std::string>& args);

// RunOutput("bash", {"-c", commandLine}); only for fixed command lines.
Result<std::string> RunOutputShell(std::string_view commandLine);

// Like RunOutput, but the child's stdout goes straight to outFd (an open file of the
// caller's), so output of any size never passes through memory.
Status RunToFile(std::string_view program, const std::vector<std::string>& args, int outFd);

// Captured run with stdout and stderr interleaved into one stream (stdin reads end
// of input). `value` is the combined output trimmed at both ends, also on failure;
// the error is the bare reason ("exit status N", "signal: ...", start error).
Result<std::string> RunCombined(std::string_view program, const std::vector<std::string>& args);

// A failed combined run as callers report it: "<combined output>: <reason>".
inline Error CombinedRunError(const Result<std::string>& run) {
  return MakeError(run.value + ": " + (run.error ? run.error->message : std::string()));
}

// True when the run's error says Ctrl+C (SIGINT) ended the child.
bool EndedByInterrupt(const Status& error);

// Attached run: the child uses our stdin, stdout and stderr. While it runs, we ignore
// SIGINT and SIGQUIT and the child gets their default handling, so Ctrl+C ends only
// the child. SIGTERM and SIGHUP are held: the child is sent SIGTERM at once (SIGKILL
// five seconds later), and the signal takes effect when the function returns, or when
// a caller that holds it as well lets it go. Our previous handlers are back then.
Status RunInteractive(std::string_view program, const std::vector<std::string>& args);

// RunInteractive("bash", {"-c", commandLine}); only for fixed command lines.
Status RunInteractiveShell(std::string_view commandLine);

// A child that reads on its standard input what we write to input(), and shares our
// standard output and error (a pager). Dropping it finishes it.
class FedChild {
 public:
  FedChild() = default;
  FedChild(pid_t pid, Fd input, std::string program);
  FedChild(FedChild&& other) noexcept;
  FedChild& operator=(FedChild&&) = delete;
  ~FedChild();

  int input() const { return input_.get(); }
  pid_t pid() const { return pid_; }
  // Closes the input, so the child reads to its end, and waits for the child.
  Status finish();

 private:
  pid_t pid_ = -1;
  Fd input_;
  std::string program_;
};

// Starts a FedChild; `environment` ("NAME=value") replaces or joins the usual variables.
// It writes to `output`, our standard output unless another descriptor is given.
Result<FedChild> StartFed(std::string_view program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment, int output = 1);

}  // namespace korvane
