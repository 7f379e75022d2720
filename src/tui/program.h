#pragma once
// The event loop. One thread (the caller's) owns the model: keys, window sizes, timer
// ticks and the results of background work arrive as messages, Update changes the
// model, View draws it afresh, and only the cells that changed reach the terminal.

#include <chrono>

#include <unistd.h>

#include "core/error.h"
#include "core/glyphs.h"
#include "tui/command.h"

namespace korvane::tui {

struct ProgramOptions {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  bool altScreen = false;
  // How long the input must stay quiet before a held Esc counts as the Esc key.
  std::chrono::milliseconds escTimeout{50};
  // Catch SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT and the crash
  // signals while the loop runs (the previous handlers are back afterwards).
  bool catchSignals = true;
  // What the frames may ask the terminal to draw (DetectGlyphProfile).
  GlyphProfile glyphs = GlyphProfile::Unicode;
};

struct RunOutcome {
  Status error;    // the loop failed
  int signal = 0;  // SIGTERM, SIGHUP or SIGQUIT ended it; the caller should die of it
};

// Runs the loop until a quit command, Ctrl+C from outside (SIGINT), a terminating
// signal or an error. The terminal is given back before this returns.
RunOutcome Run(Model& model, const ProgramOptions& options = {});

}  // namespace korvane::tui
