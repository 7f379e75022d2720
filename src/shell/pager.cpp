#include "shell/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace korvane::shell {
namespace {

constexpr std::array kQuietSignals{SIGPIPE};

// How less ends when Ctrl+C made it quit (LESS=K).
constexpr std::string_view kInterrupted = "exit status 2";

// The pager of the view being shown, and a termination that came meanwhile.
volatile sig_atomic_t gPagerPid = 0;
volatile sig_atomic_t gEnding = 0;

// A SIGTERM or hang-up while less has the terminal ends less, so that the view's writes
// fail and it returns; the signal is raised again once less is gone.
void endPager(int sig) {
  gEnding = sig;
  if (gPagerPid > 0) ::kill(gPagerPid, SIGTERM);
}

bool utf8(const char* ctype) {
  if (ctype == nullptr) return false;
  const std::string_view name(ctype);
  return name.find("UTF-8") != std::string_view::npos || name.find("utf8") != std::string_view::npos;
}

}  // namespace

bool PagingWanted(bool inputIsTerminal, bool outputIsTerminal, const char* term) {
  return inputIsTerminal && outputIsTerminal && term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

std::vector<std::string> PagerEnvironment(const char* ctype) {
  // An empty LC_ALL counts as unset, so LC_CTYPE decides.
  return {"LESS=FRSXMK", "LESSSECURE=1", "LESSHISTFILE=-", "LC_ALL=",
          "LC_CTYPE=" + std::string(utf8(ctype) ? ctype : "C.UTF-8")};
}

PagedOutput::PagedOutput(bool wanted) {
  if (!wanted) return;
  // 1. The pager, on a pipe of its own.
  std::fflush(stdout);
  Result<FedChild> started = StartFed("less", {}, PagerEnvironment(std::setlocale(LC_CTYPE, nullptr)));
  if (started.error) return;
  // 2. Our standard output kept aside, where no child can reach it; the pipe in its place.
  terminal_ = Fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!terminal_.open()) return;
  quietPipe_.emplace(kQuietSignals, IgnoreSignal());
  if (::dup2(started.value.input(), STDOUT_FILENO) < 0) {
    quietPipe_.reset();
    terminal_.reset();
    return;
  }
  pager_.emplace(std::move(started.value));
  gEnding = 0;
  gPagerPid = pager_->pid();
  ending_.emplace(kTerminationSignals, SignalHandler(endPager), ScopedSignalActions::Ignored::kKeep);
}

PagedOutput::~PagedOutput() { finish(); }

void PagedOutput::finish() {
  if (!terminal_.open()) return;
  std::fflush(stdout);
  // 1. A pipe whose reader has gone reports an error: the operator left the pager.
  pollfd polled{STDOUT_FILENO, POLLOUT, 0};
  leftEarly_ = ::poll(&polled, 1, 0) == 1 && (polled.revents & POLLERR) != 0;
  // 2. Standard output back; the pager's input then ends, and it shows what is left.
  (void)::dup2(terminal_.get(), STDOUT_FILENO);
  terminal_.reset();
  // 3. Ctrl+C reaches less and the view's children at once, so a child may end before less
  //    has let go of the pipe: less's own status tells that case.
  const Status ended = pager_->finish();
  gPagerPid = 0;
  ending_.reset();
  leftEarly_ = leftEarly_ || (ended && ended->message == kInterrupted);
  pager_.reset();
  quietPipe_.reset();
  if (const int sig = gEnding; sig != 0) {
    gEnding = 0;
    ::raise(sig);
  }
}

}  // namespace korvane::shell
