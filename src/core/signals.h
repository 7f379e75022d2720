#pragma once
// Scopes that change how this process takes signals, each undone when it ends: a mask
// that blocks (or lets through) a set, and actions installed for a set. Masks and
// actions are process-wide: nest scopes strictly and keep them on one thread.

#include <signal.h>

#include <array>
#include <cstddef>
#include <span>

namespace korvane {

// Blocks (or unblocks) the signals while it lives; the caller's mask comes back when it
// goes, so a blocked signal that arrived meanwhile is delivered then.
class ScopedSignalMask {
 public:
  enum Change : int { kBlock = SIG_BLOCK, kUnblock = SIG_UNBLOCK };

  ScopedSignalMask(Change change, std::span<const int> signals);
  ~ScopedSignalMask();
  ScopedSignalMask(const ScopedSignalMask&) = delete;
  ScopedSignalMask& operator=(const ScopedSignalMask&) = delete;

  // The caller's mask: what a wait (ppoll) uses to let the blocked signals in.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_{};
};

// One action for each of the signals while it lives; the previous actions come back when
// it goes.
class ScopedSignalActions {
 public:
  static constexpr std::size_t kMaxSignals = 8;
  // kKeep: a signal the caller ignores stays ignored and gets no action of ours.
  enum class Ignored { kReplace, kKeep };

  ScopedSignalActions(std::span<const int> signals, const struct sigaction& action,
                      Ignored ignored = Ignored::kReplace);
  ~ScopedSignalActions();
  ScopedSignalActions(const ScopedSignalActions&) = delete;
  ScopedSignalActions& operator=(const ScopedSignalActions&) = delete;

  // The action the signal had before; null for a signal not in the set. Safe to call
  // from a signal handler.
  const struct sigaction* previous(int sig) const;

 private:
  struct Held {
    int sig = 0;
    bool installed = false;
    struct sigaction previous {};
  };
  std::array<Held, kMaxSignals> held_{};
  std::size_t count_ = 0;
};

// The actions the scopes install: a handler (flags as sigaction takes them, nothing
// masked while it runs), a handler with the signal's details, and ignoring.
struct sigaction SignalHandler(void (*handler)(int), int flags = 0);
struct sigaction SignalInfoHandler(void (*handler)(int, siginfo_t*, void*), int flags);
struct sigaction IgnoreSignal();

// The requests to end that a command may hold back while it cleans up (blocked, never
// ignored); a wait for a child watches them (core/process.h).
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP};

// SIGCHLD back to its default action: an ignored one, inherited from whoever started
// us, would make the kernel reap every child before we could wait for it.
void ResetChildSignal();

// Ignores SIGINT and SIGQUIT while it lives, so Ctrl+C at the terminal reaches only the
// foreground child.
class ScopedIgnoreInterrupts {
 public:
  ScopedIgnoreInterrupts();

 private:
  ScopedSignalActions ignored_;
};

}  // namespace korvane
