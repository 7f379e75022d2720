/*
 * Makes a randomly named directory under an open parent and ties its removal to one owner. A
 * non-empty name_ marks that ownership, and parentFd_ is only borrowed, so it must stay open until
 * the destructor has run.
 */
#include "core/private_dir.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/files.h"

namespace korvane {

Result<PrivateDir> PrivateDir::Create(int parentFd, std::string_view parentPath) {
  Result<PrivateDir> r;
  auto name = CreateDirectoryAt(parentFd, ".korvane-", 0700);
  if (!name.ok()) {
    r.error = MakeError(std::string(parentPath) + ": " + name.error->message);
    return r;
  }
  r.value.parentFd_ = parentFd;
  r.value.name_ = name.value;
  r.value.path_ = std::string(parentPath) + "/" + name.value;
  r.value.fd_ = Fd(::openat(parentFd, name.value.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // name_ is already set here, so a failed open still removes the new directory when the result
  // goes.
  if (!r.value.fd_.open()) r.error = MakeError(r.value.path_ + ": " + std::strerror(errno));
  return r;
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept
    : parentFd_(std::exchange(other.parentFd_, -1)),
      name_(std::exchange(other.name_, {})),
      path_(std::exchange(other.path_, {})),
      fd_(std::move(other.fd_)) {}

PrivateDir& PrivateDir::operator=(PrivateDir&& other) noexcept {
  if (this != &other) {
    // Takes over the old directory, which is removed when this block ends.
    PrivateDir gone(std::move(*this));
    parentFd_ = std::exchange(other.parentFd_, -1);
    name_ = std::exchange(other.name_, {});
    path_ = std::exchange(other.path_, {});
    fd_ = std::move(other.fd_);
  }
  return *this;
}

PrivateDir::~PrivateDir() {
  if (name_.empty()) return;
  fd_.reset();
  RemoveTreeAt(parentFd_, name_);
}

}  // namespace korvane
