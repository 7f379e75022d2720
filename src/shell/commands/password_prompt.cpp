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

#include "core/line_reader.h"
#include "core/secret.h"
#include "core/text.h"
#include "shell/commands/common.h"

namespace korvane::commands {
namespace {

// Signals that end or interrupt a prompt; while the echo is off they are blocked except
// inside ppoll, so none can slip in between checking for one and waiting for input.
constexpr std::array kPromptSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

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
    sigset_t block;
    ::sigemptyset(&block);
    for (int sig : kPromptSignals) ::sigaddset(&block, sig);
    ::sigprocmask(SIG_BLOCK, &block, &callerMask_);
    gPromptSignal = 0;
    catchSignals();
    if (!quiet()) {
      releaseSignals();
      ::sigprocmask(SIG_SETMASK, &callerMask_, nullptr);
      return;
    }
    active_ = true;
  }

  ~SilentTerminal() {
    if (!active_) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    releaseSignals();
    ::sigprocmask(SIG_SETMASK, &callerMask_, nullptr);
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
      if (::ppoll(&input, 1, nullptr, &callerMask_) < 0) {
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

  std::size_t indexOf(int sig) const {
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
      if (kPromptSignals[i] == sig) return i;
    }
    return 0;
  }

  // Echo off; canonical input and signal keys on, so the line can be edited and
  // Ctrl+C works whatever mode the terminal was left in.
  bool quiet() {
    termios settings = saved_;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    settings.c_lflag |= ICANON | ISIG;
    return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
  }

  // A signal the caller ignores stays ignored; only Ctrl+C is always ours, as it cancels.
  void catchSignals() {
    struct sigaction ours {};
    ours.sa_handler = notePromptSignal;
    ::sigemptyset(&ours.sa_mask);
    ours.sa_flags = 0;  // no SA_RESTART: ppoll must return
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
      ::sigaction(kPromptSignals[i], nullptr, &callerActions_[i]);
      const bool ignored = (callerActions_[i].sa_flags & SA_SIGINFO) == 0 && callerActions_[i].sa_handler == SIG_IGN;
      caught_[i] = kPromptSignals[i] == SIGINT || !ignored;
      if (caught_[i]) ::sigaction(kPromptSignals[i], &ours, nullptr);
    }
  }

  void releaseSignals() {
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
      if (caught_[i]) ::sigaction(kPromptSignals[i], &callerActions_[i], nullptr);
    }
  }

  // Ctrl+Z: the terminal echoes while we are stopped; on return the prompt starts over
  // (the terminal dropped the half-typed line).
  void suspend(std::string_view prompt) {
    const std::size_t i = indexOf(SIGTSTP);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &callerActions_[i], &ours);
    sigset_t stop;
    ::sigemptyset(&stop);
    ::sigaddset(&stop, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
    quiet();
    Print("\n");
    Print(prompt);
  }

  int fd_;
  bool active_ = false;
  termios saved_{};
  sigset_t callerMask_{};
  std::array<struct sigaction, kPromptSignals.size()> callerActions_{};
  std::array<bool, kPromptSignals.size()> caught_{};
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
