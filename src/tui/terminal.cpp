#include "tui/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "tui/command.h"

namespace korvane::tui {
namespace {

// Leaving: plain attributes, a clean screen (consoles without an alternate screen then
// show no leftovers), bracketed paste off, cursor on, main screen back.
constexpr std::string_view kLeaveAlt = "\x1b[0m\x1b[H\x1b[2J\x1b[?2004l\x1b[?25h\x1b[?1049l";
constexpr std::string_view kLeaveInline = "\x1b[0m\x1b[?2004l\x1b[?25h\r\n";
constexpr std::string_view kEnterAlt = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
constexpr std::string_view kEnterInline = "\x1b[?25l\x1b[?2004h";

// What a signal handler needs to give the terminal back; set while raw mode is on.
volatile sig_atomic_t gArmed = 0;
int gInput = -1;
int gOutput = -1;
struct termios gSaved {};
std::string_view gLeave;

std::string SystemError(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

void EmergencyRestoreTerminal() noexcept {
  if (!gArmed) return;
  gArmed = 0;
  const int savedErrno = errno;
  (void)WriteAll(gOutput, gLeave);
  ::tcsetattr(gInput, TCSANOW, &gSaved);
  ::tcflush(gInput, TCIFLUSH);
  errno = savedErrno;
}

Result<std::unique_ptr<Terminal>> Terminal::Open(int input, int output, bool altScreen) {
  Result<std::unique_ptr<Terminal>> result;
  if (gArmed) {
    result.error = MakeError("Terminal wird bereits verwendet");
    return result;
  }
  std::unique_ptr<Terminal> t(new Terminal());
  t->altScreen_ = altScreen;
  t->input_ = input;
  t->output_ = output;
  if (!::isatty(input) || !::isatty(output)) {
    t->opened_ = Fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!t->opened_.open()) {
      result.error = MakeError(SystemError("kein Terminal verfügbar"));
      return result;
    }
    if (!::isatty(input)) t->input_ = t->opened_.get();
    if (!::isatty(output)) t->output_ = t->opened_.get();
  }
  if (::tcgetattr(t->input_, &t->saved_) != 0) {
    result.error = MakeError(SystemError("Terminal"));
    return result;
  }
  if (auto err = t->Enter()) {
    result.error = err;
    return result;
  }
  result.value = std::move(t);
  return result;
}

Status Terminal::Enter() {
  struct termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  // Arm the signal path before the terminal changes, so no moment is left uncovered.
  gInput = input_;
  gOutput = output_;
  gSaved = saved_;
  gLeave = altScreen_ ? kLeaveAlt : kLeaveInline;
  gArmed = 1;
  active_ = true;
  if (::tcsetattr(input_, TCSANOW, &raw) != 0) {
    const Status err = MakeError(SystemError("Terminal"));
    Restore();
    return err;
  }
  return Write(altScreen_ ? kEnterAlt : kEnterInline);
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
  if (!active_) return;
  active_ = false;
  gArmed = 0;
  (void)WriteAll(output_, altScreen_ ? kLeaveAlt : kLeaveInline);
  // TCSAFLUSH drops keys typed but not read, so they never reach the shell.
  ::tcsetattr(input_, TCSAFLUSH, &saved_);
}

Status Terminal::Resume() {
  // The modes from before the start stay the ones to give back: a shell may hand the
  // terminal over in any state after a stop, raw or not.
  return Enter();
}

std::pair<int, int> Terminal::Size() const {
  struct winsize ws {};
  if (::ioctl(output_, TIOCGWINSZ, &ws) != 0 && ::ioctl(input_, TIOCGWINSZ, &ws) != 0) return {80, 24};
  const int columns = ws.ws_col > 0 ? std::min<int>(ws.ws_col, kMaxWindowSize) : 80;
  const int rows = ws.ws_row > 0 ? std::min<int>(ws.ws_row, kMaxWindowSize) : 24;
  return {columns, rows};
}

Status Terminal::Write(std::string_view bytes) const {
  // A non-blocking terminal (shared with another program) is waited for, not given up.
  if (const int err = WriteAll(output_, bytes, WhenFull::kWait)) {
    return MakeError(std::string("Terminal-Ausgabe: ") + std::strerror(err));
  }
  return std::nullopt;
}

}  // namespace korvane::tui
