/*
 * Prints a progress line in two halves around a step, holds termination signals back, tells
 * whether one is waiting, and calls `shutdown`.
 */
#include "shell/commands/execute_common.h"

#include <signal.h>

#include "core/process.h"
#include "shell/commands/common.h"

namespace korvane::commands {
ProgressLine::ProgressLine(std::string_view text, Colour colour) { Print("  " + colour(text)); }

ProgressLine::ProgressLine(std::string_view text) : ProgressLine(text, Label_) {}

void ProgressLine::Finish(std::string_view mark) { Print(" " + std::string(mark) + "\n"); }

void ProgressLine::Ok() { Finish(Ok_("✓")); }

void ProgressLine::Failed() { Finish(Error_("✗")); }

bool TerminationPending() {
  sigset_t pending;
  ::sigemptyset(&pending);
  // A signal stays pending only while it is blocked, so the answer means something only under a
  // mask.
  if (::sigpending(&pending) != 0) return false;
  for (const int sig : kTerminationSignals) {
    if (::sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

// Members go in reverse order: held_ lets a waiting signal through while ignoreInterrupts_ is
// still in force.
ScopedHoldTermination::ScopedHoldTermination() : held_(ScopedSignalMask::kBlock, kTerminationSignals) {}

Status RunShutdown(const std::vector<std::string>& args) { return RunOutput("shutdown", args).error; }

}  // namespace korvane::commands
