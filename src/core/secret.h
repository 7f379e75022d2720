#pragma once
// Passwords in memory: no core dump or same-user ptrace can read them, and the bytes
// we own are overwritten once they have been used.

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "core/error.h"

namespace korvane {

// Turns core dumps off for this process (PR_SET_DUMPABLE 0, which also keeps other
// processes of the same user from reading its memory) and for its children
// (RLIMIT_CORE 0, soft and hard). Call first thing in main.
Status DisableCoreDumps();

// True when this process is not dumpable and its core size limit is 0.
bool CoreDumpsDisabled();

// Overwrites every byte the string holds, its spare capacity included, and empties it.
void Wipe(std::string& text);

// Makes room for `size` elements without leaving a copy in freed memory: a buffer that
// is too small moves to a larger one (at least `minimum`, else twice as large) and the
// old one is wiped. Works for std::string and std::vector of characters.
template <class Buffer>
void ReserveWiping(Buffer& buffer, std::size_t size, std::size_t minimum) {
  if (size <= buffer.capacity()) return;
  Buffer larger;
  larger.reserve(std::max({size, buffer.capacity() * 2, minimum}));
  larger.assign(buffer.begin(), buffer.end());
  if (buffer.capacity() > 0) ::explicit_bzero(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
  buffer.swap(larger);
}

// Appends one byte to a password being read, growing through ReserveWiping.
void AppendWiping(std::string& text, char c);

// Holds a password and wipes its bytes when it goes away.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string&& text) : text_(std::move(text)) { Wipe(text); }
  ~Secret() { Wipe(text_); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace korvane
