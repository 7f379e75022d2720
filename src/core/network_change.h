#pragma once
// A network change made from a remote terminal waits for its confirmation: what it
// replaced is saved in a root-only directory, and whoever comes first (the operator's
// answer, the transient timer, the boot unit) keeps it or puts the old state back. One
// lock on that directory orders them, so a change is reverted once or kept once.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/fd.h"

namespace korvane::netchange {

// The seconds between the change and its automatic revert.
inline constexpr int kConfirmSeconds = 120;

enum class Kind { Netplan, Mtu };

// The saved state of the one change that waits.
struct PendingChange {
  Kind kind = Kind::Netplan;
  std::string command{};    // the words as typed
  std::string tty{};        // the terminal it came from
  long long deadline = 0;  // when the timer reverts it, in seconds since the epoch
  pid_t shellPid = 0;     // the session that waits for the answer
  std::string shellStart{};  // its start time, so a reused process id is not taken for it
  std::string file{};       // netplan: the file the change writes (one of ours)
  bool existed = false;   // netplan: whether that file was there before
  mode_t mode = 0600;     // netplan: its mode before
  std::string interface{};  // mtu: the link
  std::string oldMtu{};     // mtu: its MTU before
};

// The manifest: one "key=value" line each; a value never holds a line feed.
std::string FormatPending(const PendingChange& change);
// Nothing for a manifest that is broken or names a file that is not one of ours.
std::optional<PendingChange> ParsePending(std::string_view text);

// Why a change was taken back: KORVANE_REASON and the operator's words for it.
enum class Reason { Declined, TimedOut, SessionLost, Boot, ApplyFailed };
std::string_view ReasonWord(Reason reason);
std::string_view ReasonText(Reason reason);

// "97 s" left until `deadline`, never below 0.
long long SecondsLeft(long long deadline);
long long NowSeconds();

// The process's start time as the kernel counts it (clock ticks since boot); empty when
// it does not run.
std::string ProcessStartTime(pid_t pid);
// Whether the session that made the change still runs.
bool SessionRuns(const PendingChange& change);

// The change that waits, read without the lock (the manifest is replaced whole); nothing
// when none waits or the directory does not exist yet.
std::optional<PendingChange> PendingNow();
// Whether a failed revert waits to be shown.
bool HasFailureNote();

// The state directory, opened, checked and locked while the object lives.
class StateLock {
 public:
  // Creates the directory when missing; waits for another holder of the lock.
  static Result<StateLock> Acquire();

  // The change that waits, if any.
  std::optional<PendingChange> pending() const;
  // Saves the replaced state, the new content and, last, the manifest.
  Status save(const PendingChange& change, std::string_view oldContent, std::string_view newContent) const;
  // Forgets the change: the manifest first, so nobody reverts it any more.
  void clear() const;

  // Puts the old state back: the saved file and `netplan apply` (at boot `netplan
  // generate`, before the network starts), or the old MTU. When the old state does not
  // apply, the new one goes back in, so the appliance keeps a network it had; the error
  // is noted for the shell's next start. Nothing pending: nothing happens.
  struct Outcome {
    bool reverted = false;  // a change was pending and is gone now
    Status error;
  };
  Outcome revert(Reason reason) const;

  // A failed revert the shell has not shown yet; taken once.
  std::optional<std::string> takeFailureNote() const;

 private:
  explicit StateLock(Fd dir) : dir_(std::move(dir)) {}
  std::string pathOf(std::string_view name) const;
  Fd dir_;
};

// The journal entries of the change: network-change-pending, -kept and -reverted.
void RecordPending(const PendingChange& change);
void RecordKept(const PendingChange& change);
void RecordReverted(const PendingChange& change, Reason reason, const Status& err);

}  // namespace korvane::netchange
