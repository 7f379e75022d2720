/*
 * Turns off core dumps for the process and overwrites string buffers in place, growing them only
 * through ReserveWiping so that no outgrown copy stays behind.
 */
#include "core/secret.h"

#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace korvane {

Status DisableCoreDumps() {
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) return MakeError(std::string("setrlimit: ") + std::strerror(errno));
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return MakeError(std::string("prctl: ") + std::strerror(errno));
  return std::nullopt;
}

bool CoreDumpsDisabled() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_CORE, &limit) != 0) return false;
  return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && limit.rlim_cur == 0 && limit.rlim_max == 0;
}

void Wipe(std::string& text) {
  // The whole buffer: a moved-from short string keeps its old bytes behind the new end.
  ::explicit_bzero(text.data(), text.capacity());
  text.clear();
}

void AppendWiping(std::string& text, char c) {
  // Room is made first so that push_back never reallocates, which would free the old buffer
  // unwiped; once the string's built-in space is full, the sizes asked for run 64, 128, 256.
  ReserveWiping(text, text.size() + 1, 64);
  text.push_back(c);
}

}  // namespace korvane
