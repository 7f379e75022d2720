#pragma once
// Passwords in memory: no core dump or same-user ptrace can read them, and the bytes
// we own are overwritten once they have been used.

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
