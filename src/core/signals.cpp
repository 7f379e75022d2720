/*
 * Changes signal masks and actions in constructors and puts the saved state back in destructors,
 * so nested scopes have to end in reverse order. ScopedSignalActions keeps what it replaced in a
 * fixed table that previous() searches, and ScopedIgnoreInterrupts is that scope with SIG_IGN.
 * ResetChildSignal stands apart: its change to SIGCHLD is not undone.
 */
#include "core/signals.h"

#include <cstdlib>

namespace korvane {
namespace {

sigset_t setOf(std::span<const int> signals) {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int sig : signals) ::sigaddset(&set, sig);
  return set;
}

constexpr int kInterrupts[] = {SIGINT, SIGQUIT};

}  // namespace

ScopedSignalMask::ScopedSignalMask(Change change, std::span<const int> signals) {
  const sigset_t set = setOf(signals);
  ::sigprocmask(change, &set, &previous_);
}

ScopedSignalMask::~ScopedSignalMask() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

ScopedSignalActions::ScopedSignalActions(std::span<const int> signals, const struct sigaction& action,
                                         Ignored ignored) {
  if (signals.size() > kMaxSignals) std::abort();  // a fixed table, so a handler can read it
  for (const int sig : signals) {
    // The entry is counted before the test for an ignored signal, so previous() also answers for a
    // signal left as it was.
    Held& held = held_[count_++];
    held.sig = sig;
    ::sigaction(sig, nullptr, &held.previous);
    // sa_handler and sa_sigaction may share storage, so the handler is compared only when
    // SA_SIGINFO is clear.
    const bool callerIgnores = (held.previous.sa_flags & SA_SIGINFO) == 0 && held.previous.sa_handler == SIG_IGN;
    if (ignored == Ignored::kKeep && callerIgnores) continue;
    ::sigaction(sig, &action, nullptr);
    held.installed = true;
  }
}

ScopedSignalActions::~ScopedSignalActions() {
  // Undone backwards, so a signal listed twice ends with the action it had before the first entry.
  for (std::size_t i = count_; i-- > 0;) {
    if (held_[i].installed) ::sigaction(held_[i].sig, &held_[i].previous, nullptr);
  }
}

const struct sigaction* ScopedSignalActions::previous(int sig) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (held_[i].sig == sig) return &held_[i].previous;
  }
  return nullptr;
}

struct sigaction SignalHandler(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return action;
}

struct sigaction SignalInfoHandler(void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = flags | SA_SIGINFO;
  return action;
}

struct sigaction IgnoreSignal() { return SignalHandler(SIG_IGN); }

void ResetChildSignal() {
  const struct sigaction defaults = SignalHandler(SIG_DFL);
  ::sigaction(SIGCHLD, &defaults, nullptr);
  // A blocked SIGCHLD is inherited across exec just as an ignored one is, so the mask is cleared
  // too.
  const int child[] = {SIGCHLD};
  const sigset_t set = setOf(child);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

ScopedIgnoreInterrupts::ScopedIgnoreInterrupts() : ignored_(kInterrupts, IgnoreSignal()) {}

}  // namespace korvane
