#include "core/fd.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

void Fd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int Fd::close() noexcept {
  if (fd_ < 0) return EBADF;
  return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

int WriteAll(int fd, std::string_view bytes, WhenFull whenFull) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && whenFull == WhenFull::kWait) {
      struct pollfd p {fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace korvane
