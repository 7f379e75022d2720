// The password prompt: one line from the terminal with its echo off, signals and
// Ctrl+Z handled so that the terminal always echoes again afterwards.

#include "shell/commands/password_prompt.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "core/line_reader.h"
#include "core/secret.h"
#include "core/signals.h"
#include "core/text.h"
#include "shell/commands/common.h"

namespace korvane::commands {
namespace {

// Signals that end or interrupt a prompt; while the echo is off they are blocked except
// inside ppoll, so none can slip in between checking for one and waiting for input.
constexpr std::array kPromptSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr std::array kCancelSignal{SIGINT};
constexpr std::array kEndingSignals{SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr std::array kStopSignal{SIGTSTP};

volatile sig_atomic_t gPromptSignal = 0;

// A terminating signal outranks Ctrl+C and Ctrl+Z arriving in the same instant.
void notePromptSignal(int sig) {
  const bool terminating = sig != SIGINT && sig != SIGTSTP;
  if (gPromptSignal == 0 || terminating) gPromptSignal = sig;
}

// The terminal with its echo off for as long as the object lives; the caller's terminal
// settings, signal actions and signal mask come back in the destructor.
class SilentTerminal {
 public:
  explicit SilentTerminal(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    blocked_.emplace(ScopedSignalMask::kBlock, kPromptSignals);
    gPromptSignal = 0;
    // A signal the caller ignores stays ignored; only Ctrl+C is always ours, as it cancels.
    const struct sigaction ours = SignalHandler(notePromptSignal);  // no SA_RESTART: ppoll must return
    cancel_.emplace(kCancelSignal, ours);
    ending_.emplace(kEndingSignals, ours, ScopedSignalActions::Ignored::kKeep);
    if (!quiet()) {
      release();
      return;
    }
    active_ = true;
  }

  ~SilentTerminal() {
    if (!active_) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    release();
    // Now that the terminal echoes again, a SIGTERM, SIGHUP or SIGQUIT goes its old way.
    if (endingSignal_ != 0) ::raise(endingSignal_);
  }

  SilentTerminal(const SilentTerminal&) = delete;
  SilentTerminal& operator=(const SilentTerminal&) = delete;

  bool active() const { return active_; }

  // One line without its line feed; absent when a signal ended the prompt. A line over
  // kMaxLineBytes, and end of input, give the empty text.
  std::optional<std::string> readLine(std::string_view prompt) {
    LineRead read = ReadLineFrom([this, prompt] { return nextByte(prompt); }, kMaxLineBytes, true);
    ::explicit_bzero(buf_, sizeof buf_);
    got_ = pos_ = 0;
    if (read.end == LineEnd::kStopped) return std::nullopt;
    return std::move(read.line);
  }

 private:
  // Signals a read can end with besides end of input.
  static constexpr int kCancelled = -2;  // Ctrl+C
  static constexpr int kEnding = -3;     // SIGTERM, SIGHUP or SIGQUIT, raised again later

  // The next byte the terminal gives, waiting in ppoll so that only there a signal can
  // arrive; Ctrl+Z suspends and the prompt starts over.
  int nextByte(std::string_view prompt) {
    while (pos_ == got_) {
      pollfd input{fd_, POLLIN, 0};
      if (::ppoll(&input, 1, nullptr, &blocked_->previous()) < 0) {
        if (errno != EINTR) return kSourceEnd;
        const int sig = gPromptSignal;
        gPromptSignal = 0;
        if (sig == SIGTSTP) {
          suspend(prompt);
          continue;
        }
        if (sig == SIGINT) return kCancelled;
        if (sig != 0) {
          endingSignal_ = sig;
          return kEnding;
        }
        continue;
      }
      ::explicit_bzero(buf_, sizeof buf_);
      const ssize_t got = ::read(fd_, buf_, sizeof buf_);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return kSourceEnd;  // end of input, or the terminal is gone
      got_ = static_cast<std::size_t>(got);
      pos_ = 0;
    }
    return static_cast<unsigned char>(buf_[pos_++]);
  }

  // Echo off; canonical input and signal keys on, so the line can be edited and
  // Ctrl+C works whatever mode the terminal was left in.
  bool quiet() {
    termios settings = saved_;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    settings.c_lflag |= ICANON | ISIG;
    return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
  }

  // The caller's signal actions, then its mask.
  void release() {
    ending_.reset();
    cancel_.reset();
    blocked_.reset();
  }

  // Ctrl+Z: the terminal echoes while we are stopped; on return the prompt starts over
  // (the terminal dropped the half-typed line).
  void suspend(std::string_view prompt) {
    ::tcsetattr(fd_, TCSANOW, &saved_);
    {
      const ScopedSignalActions callers(kStopSignal, *ending_->previous(SIGTSTP));
      ::raise(SIGTSTP);
      const ScopedSignalMask stop(ScopedSignalMask::kUnblock, kStopSignal);
    }
    quiet();
    Print("\n");
    Print(prompt);
  }

  int fd_;
  bool active_ = false;
  termios saved_{};
  // Undone in reverse by release(): the actions, then the mask.
  std::optional<ScopedSignalMask> blocked_;
  std::optional<ScopedSignalActions> cancel_;
  std::optional<ScopedSignalActions> ending_;
  int endingSignal_ = 0;
  char buf_[512] = {};
  std::size_t got_ = 0;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> readPassword(std::string_view prompt) {
  SilentTerminal terminal(STDIN_FILENO);
  Print(prompt);
  if (!terminal.active()) return ReadInput("");
  auto line = terminal.readLine(prompt);
  Print("\n");
  if (!line) return std::nullopt;
  const Secret raw(std::move(*line));
  return TrimSpace(raw.text());
}

}  // namespace korvane::commands
