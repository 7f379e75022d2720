#pragma once
// A child process of the test on a fresh pseudo-terminal of 80 x 24, as the shell would
// run on a console: the test types on the master side and reads what the child shows.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace korvane::testing {

class PtySession {
 public:
  // fn runs in the child (TERM=xterm, no core file), which ends with fn's return value.
  explicit PtySession(const std::function<int()>& fn) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    std::fflush(nullptr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      const rlimit noCore{0, 0};  // a SIGQUIT leaves no core file behind
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::setenv("TERM", "xterm", 1);
      std::_Exit(fn());
    }
    EXPECT_GT(pid_, 0);
  }
  ~PtySession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  pid_t pid() const { return pid_; }
  // Everything the terminal has shown so far.
  const std::string& seen() const { return seen_; }

  // Reads the terminal until `text` has appeared after `from`, or the time is up.
  bool waitFor(std::string_view text, std::chrono::milliseconds limit, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen_.find(text, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(left)) return false;
    }
    return true;
  }

  // waitFor from the end of the previous waitNext's match, so the same text is found
  // again only when it shows again.
  bool waitNext(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!waitFor(text, limit, next_)) return false;
    next_ = seen_.find(text, next_) + text.size();
    return true;
  }

  void send(std::string_view bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

  // Whether the terminal echoes what is typed now.
  bool echoing() const {
    termios t{};
    return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
  }

  // Occurrences of `text` in what the terminal has shown so far.
  std::size_t count(std::string_view text) const {
    std::size_t n = 0;
    for (std::size_t pos = seen_.find(text); pos != std::string::npos; pos = seen_.find(text, pos + 1)) ++n;
    return n;
  }

  // Whether the child has ended within `limit`, polled every 100 ms; it stays unreaped
  // for wait().
  bool endsWithin(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      readSome(std::chrono::milliseconds(100));
    }
  }

  // The child's exit code, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Reads what is left and reaps the child; its wait status.
  int finish() {
    while (readSome(std::chrono::seconds(10))) {
    }
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    return status;
  }

 private:
  bool readSome(std::chrono::milliseconds limit) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO once the child and all its children closed the terminal
    seen_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
  std::size_t next_ = 0;
};

}  // namespace korvane::testing
