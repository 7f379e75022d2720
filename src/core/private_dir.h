#pragma once
// A private working directory that removes itself.

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/fd.h"

namespace korvane {

// A directory only we can enter (0700, a random name) in the directory `parentFd`,
// removed with all it holds when the object goes (unless kept). Nothing is reached through its path
// but child programs, so `parentFd` must be a directory nobody else can change.
class PrivateDir {
 public:
  static Result<PrivateDir> Create(int parentFd, std::string_view parentPath);
  PrivateDir() = default;
  PrivateDir(PrivateDir&& other) noexcept;
  PrivateDir& operator=(PrivateDir&& other) noexcept;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir();

  int fd() const { return fd_.get(); }
  // Leaves the directory and what it holds in place when the object goes.
  void Keep() { name_.clear(); }
  const std::string& path() const { return path_; }

 private:
  int parentFd_ = -1;
  std::string name_;
  std::string path_;
  Fd fd_;
};

}  // namespace korvane
