#include "shell/commands/execute_common.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/files.h"
#include "core/process.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"

namespace korvane::commands {

void PrintColouredLine(Colour colour, std::string_view text) { Print("  " + colour(text) + "\n"); }

void PrintCancelled() {
  Print("  Abgebrochen.\n");
  NoteCancelled();
}

ProgressLine::ProgressLine(std::string_view text, Colour colour) { Print("  " + colour(text)); }

ProgressLine::ProgressLine(std::string_view text) : ProgressLine(text, Label_) {}

void ProgressLine::Finish(std::string_view mark) { Print(" " + std::string(mark) + "\n"); }

void ProgressLine::Ok() { Finish(Ok_("✓")); }

void ProgressLine::Failed() { Finish(Error_("✗")); }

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

bool TerminationPending() {
  sigset_t pending;
  ::sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return false;
  return ::sigismember(&pending, SIGTERM) == 1 || ::sigismember(&pending, SIGHUP) == 1;
}

ScopedHoldTermination::ScopedHoldTermination() {
  sigset_t held;
  ::sigemptyset(&held);
  ::sigaddset(&held, SIGTERM);
  ::sigaddset(&held, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &held, &savedMask_);
}

ScopedHoldTermination::~ScopedHoldTermination() { ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr); }

Status RunShutdown(const std::vector<std::string>& args) { return RunOutput("shutdown", args).error; }

}  // namespace korvane::commands
