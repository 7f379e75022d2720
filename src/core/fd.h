#pragma once
// File descriptors: the one owner that closes them, and the one loop that writes all
// of a buffer through partial writes and interruptions.

#include <cstddef>
#include <string_view>
#include <utility>

namespace korvane {

// Owns one file descriptor and closes it when dropped; -1 owns nothing.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const noexcept { return fd_; }
  bool open() const noexcept { return fd_ >= 0; }
  // Closes the descriptor now, ignoring a failed close.
  void reset() noexcept;
  // Closes the descriptor now; 0, or the errno of a failed close (the descriptor is
  // gone either way). For writers that must know the data arrived.
  int close() noexcept;

 private:
  int fd_ = -1;
};

// What to do when a non-blocking descriptor cannot take more bytes yet.
enum class WhenFull {
  kFail,  // stop with EAGAIN
  kWait,  // wait with poll until it can, then go on
};

// Writes every byte of `bytes`, going on after partial writes and EINTR. Returns 0, or
// the errno that stopped it (EIO when write() took nothing). Allocates nothing and
// takes no lock, so a signal handler may call it.
int WriteAll(int fd, std::string_view bytes, WhenFull whenFull = WhenFull::kFail) noexcept;

}  // namespace korvane
