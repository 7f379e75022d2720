/*
 * Opens a pseudo-terminal pair and holds both ends in one object, so a test can drive a program on
 * the slave while it acts as the person at the master. Typed bytes and size changes go in through
 * the master, and what the program prints comes back through it into one growing string. WaitFor
 * and Drain both append to that string, but only a successful WaitFor moves the search position,
 * so text that Drain collected can still be matched later. Check ok() before using the rest.
 */
#pragma once
// A pseudo-terminal for tests of the event loop: the loop runs on the slave side, the
// test types and reads on the master side. No real terminal is touched.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace korvane::tui::testing {

class Pty {
 public:
  Pty(int cols, int rows) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    // On failure both ends are set to -1, so ok() is false and the destructor closes nothing.
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) master = slave = -1;
    // Non-blocking, so neither a read without data nor a write into a full queue can hang the
    // test. The existing flags are fetched first because F_SETFL replaces them all.
    if (master >= 0) ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master >= 0 && slave >= 0; }

  void Resize(int cols, int rows) const {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master, TIOCSWINSZ, &ws);
  }

  // A non-blocking write may take only part of the bytes, so the rest goes round again. A write
  // that fails or takes nothing ends the call with the remainder unsent.
  void Type(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads what the program wrote until `needle` shows up (true) or the time is over.
  bool WaitFor(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (output.find(needle, searchFrom_) == std::string::npos) {
      // Recomputed each round, so output that keeps arriving without the needle cannot stretch the
      // timeout. Less than a millisecond left truncates to 0 and counts as over.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p {master, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) output.append(buf, static_cast<std::size_t>(n));
      // End of file or EIO means no more output can come, so what has been collected decides at
      // once instead of waiting for the deadline.
      if (n == 0 || (n < 0 && errno == EIO)) return output.find(needle, searchFrom_) != std::string::npos;
    }
    // The next wait starts behind this match. With "ab> cd> " and the needle "> ", the first call
    // finds 2 and stores 4, the second finds 6 and stores 8.
    searchFrom_ = output.find(needle, searchFrom_) + needle.size();
    return true;
  }

  // Reads whatever else arrives until the output stays quiet for `idle`.
  void Drain(std::chrono::milliseconds idle = std::chrono::milliseconds(50)) {
    char buf[4096];
    struct pollfd p {master, POLLIN, 0};
    // Each chunk starts the quiet period afresh, so a program that never pauses for `idle` keeps
    // this loop running.
    while (::poll(&p, 1, static_cast<int>(idle.count())) > 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      output.append(buf, static_cast<std::size_t>(n));
    }
  }

  struct termios Modes() const {
    struct termios t {};
    ::tcgetattr(slave, &t);
    return t;
  }

  // The destructor closes any end that is not negative, so a test that closes one itself must set
  // it to -1 here.
  int master = -1;
  int slave = -1;
  std::string output;

 private:
  std::size_t searchFrom_ = 0;
};

inline bool Cooked(const struct termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

// Compares the four flag words only; control characters and line speeds are not looked at.
inline bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

}  // namespace korvane::tui::testing
