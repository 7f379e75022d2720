#pragma once
// Small helpers that tests of every kind share: a verdict as text, a file's mode, and
// standard input without a terminal.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/error.h"

namespace korvane::testing {

// The message of an error, or "<none>" when there is none.
inline std::string messageOf(const Status& status) { return status ? status->message : "<none>"; }

// The permission bits of a file (links followed), or 07777 when it cannot be read.
inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// While alive, standard input comes from /dev/null, so the password entry takes its
// no-terminal way and reads the InputScript even when the tests run in a terminal.
class NoTerminal {
 public:
  NoTerminal() : saved_(::dup(STDIN_FILENO)) {
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }
  ~NoTerminal() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  NoTerminal(const NoTerminal&) = delete;
  NoTerminal& operator=(const NoTerminal&) = delete;

 private:
  int saved_;
};

}  // namespace korvane::testing
