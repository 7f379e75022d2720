#pragma once
// The progress line, the held termination and the power-off call shared by the
// `execute` commands.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "core/signals.h"
#include "shell/commands/common.h"  // Colour

namespace korvane::commands {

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

// True when a SIGTERM or SIGHUP is held back (see ScopedHoldTermination).
bool TerminationPending();

// While it lives, Ctrl+C and Ctrl+\ reach only the children, and SIGTERM and SIGHUP
// wait: they take effect when it goes, after the caller's clean-up has run. A child
// that runs meanwhile gets a few seconds to end, then it is ended (core/process.h).
class ScopedHoldTermination {
 public:
  ScopedHoldTermination();
  ScopedHoldTermination(const ScopedHoldTermination&) = delete;
  ScopedHoldTermination& operator=(const ScopedHoldTermination&) = delete;

 private:
  ScopedIgnoreInterrupts ignoreInterrupts_;
  ScopedSignalMask held_;
};

// Runs `shutdown` with the given arguments, its output discarded.
Status RunShutdown(const std::vector<std::string>& args);

}  // namespace korvane::commands
