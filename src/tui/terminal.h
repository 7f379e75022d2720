#pragma once
// The terminal the loop runs on: raw mode, the alternate screen, the hidden cursor and
// bracketed paste, and their undoing on every way out. A normal end, an error and a
// C++ exception undo them through the destructor; a crash signal undoes them from
// its handler (write and tcsetattr are async-signal-safe) before the crash goes on.

#include <memory>
#include <string_view>
#include <utility>

#include <termios.h>

#include "core/error.h"
#include "core/fd.h"

namespace korvane::tui {

class Terminal {
 public:
  // Takes over the terminal on `input`/`output`, falling back to /dev/tty for a
  // descriptor that is no terminal. Only one terminal is taken over at a time.
  static Result<std::unique_ptr<Terminal>> Open(int input, int output, bool altScreen);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int input() const { return input_; }
  // Columns and rows, each at most kMaxWindowSize; a terminal that reports no size (a
  // serial line) counts as 80x24.
  std::pair<int, int> Size() const;
  Status Write(std::string_view bytes) const;

  // Gives the terminal back as it was: attributes, screen, cursor, input mode.
  void Restore();
  // Takes it over again after a stop (Ctrl+Z from outside, SIGSTOP).
  Status Resume();

 private:
  Terminal() = default;
  Status Enter();

  int input_ = -1;
  int output_ = -1;
  Fd opened_;  // /dev/tty when we opened it
  bool altScreen_ = false;
  bool active_ = false;
  struct termios saved_ {};
};

// Undoes raw mode and the screen changes of the terminal in use, if any; callable
// from a signal handler.
void EmergencyRestoreTerminal() noexcept;

}  // namespace korvane::tui
