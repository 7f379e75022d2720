#include "shell/commands/execute_common.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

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

Result<PrivateDir> PrivateDir::Create(std::string_view parent) {
  std::string path = std::string(parent) + "/.korvane-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) {
    return {PrivateDir(), MakeError(std::string(parent) + ": " + std::strerror(errno))};
  }
  PrivateDir dir;
  dir.path_ = std::move(path);
  return {std::move(dir), std::nullopt};
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateDir& PrivateDir::operator=(PrivateDir&& other) noexcept {
  if (this != &other) {
    PrivateDir gone(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

PrivateDir::~PrivateDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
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
