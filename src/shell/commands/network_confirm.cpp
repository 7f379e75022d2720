/*
 * Makes a network change provisional: the old state is saved and a systemd timer armed before the
 * change is applied, and only a yes within the countdown makes it stay. ApplyConfirmed runs that
 * first part under one StateLock, gives the lock up while waitForAnswer holds the prompt, and then
 * keep or takeBack acquires it again. The timer may therefore revert in between, and both endings
 * have to cope with a change that is already gone. The pending record behind the lock is the state
 * shared with the timer and other sessions.
 */
#include "shell/commands/network_confirm.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "core/files.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/signals.h"
#include "core/text.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"

namespace korvane::commands {
namespace {

using netchange::Kind;
using netchange::PendingChange;
using netchange::Reason;
using netchange::StateLock;
using Clock = std::chrono::steady_clock;

std::string terminalName() {
  // Null when standard input is no terminal; the "-" put in its place matches no console in
  // IsApplianceConsole.
  const char* name = ::ttyname(STDIN_FILENO);
  return name == nullptr ? "-" : name;
}

std::string unitName(std::string_view suffix) { return std::string(paths::kNetworkRevertUnit) + std::string(suffix); }

// The timer that reverts the change when nobody answers, even without this shell.
Status armRevertTimer() {
  // A timer left from an earlier change would make systemd-run refuse the name.
  (void)RunCombined("systemctl", {"stop", unitName(".timer")});
  // AccuracySec is set because systemd's default lets a timer fire up to a minute late. --collect
  // and RemainAfterElapse=no unload the units after use, even failed ones, so that the fixed unit
  // name is free for the next change.
  const auto run = RunCombined("systemd-run", {"--quiet", "--collect", "--unit=" + std::string(paths::kNetworkRevertUnit),
                                               "--description=Korvane: unbestätigte Netzwerk-Änderung zurücknehmen",
                                               "--on-active=" + std::to_string(netchange::kConfirmSeconds),
                                               "--timer-property=AccuracySec=1s",
                                               "--timer-property=RemainAfterElapse=no",
                                               std::string(paths::kNetworkRevertProgram), "timer"});
  if (run.error) return Wrap("systemd-run: ", CombinedRunError(run));
  return std::nullopt;
}

// Best effort: with the manifest gone, a timer that still fires finds nothing to do.
void disarmRevertTimer() { (void)RunCombined("systemctl", {"stop", unitName(".timer")}); }

// The state the change replaces, read now.
Result<PendingChange> describeChange(const NetworkEdit& edit, std::string& oldContent) {
  Result<PendingChange> r;
  PendingChange& change = r.value;
  change.kind = edit.kind;
  change.command = RunningCommandText().empty() ? "set network" : RunningCommandText();
  change.tty = terminalName();
  change.deadline = netchange::NowSeconds() + netchange::kConfirmSeconds;
  change.shellPid = ::getpid();
  // A PID can be reused once this shell has exited; together with the start time it still names
  // one process.
  change.shellStart = netchange::ProcessStartTime(change.shellPid);
  if (edit.kind == Kind::Netplan) {
    change.file = edit.path;
    struct stat st {};
    // A netplan file that does not exist yet is no error: `existed` stays false and oldContent
    // empty, which records that there was no earlier file.
    change.existed = ::lstat(edit.path.c_str(), &st) == 0;
    if (change.existed) {
      const auto content = ReadFile(edit.path);
      if (!content) {
        r.error = MakeError(edit.path + ": nicht lesbar, die Änderung ließe sich nicht zurücknehmen");
        return r;
      }
      oldContent = *content;
      // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100600
      // becomes 0600.
      change.mode = st.st_mode & 07777;
    }
  } else {
    change.interface = edit.iface;
    // Kept as the text sysfs gives. An empty line counts as unreadable and stops the change before
    // anything is saved or applied.
    change.oldMtu = ReadFileFirstLine(std::string(paths::kSysClassNet) + "/" + edit.iface + "/mtu");
    if (change.oldMtu.empty()) r.error = MakeError("MTU von " + edit.iface + " nicht lesbar");
  }
  return r;
}

// A change this long past its deadline lost its timer.
constexpr long long kOverdueSeconds = 30;

std::string refusal(const PendingChange& change) {
  return "Eine Netzwerk-Änderung wartet noch auf Bestätigung: " + Printable(change.command) + " (Terminal " +
         Printable(change.tty) + ", automatische Rücknahme in " + std::to_string(netchange::SecondsLeft(change.deadline)) +
         " s)";
}

// ---- The question with its countdown ----------------------------------------------

enum class Answer { kKeep, kDecline, kInterrupt, kEndOfInput, kTimeout, kHangup };

// The handler does nothing but store the number, in a type that is safe to write from a signal
// handler; waitForAnswer reads it after ppoll is interrupted.
volatile sig_atomic_t gSignal = 0;
void noteSignal(int sig) { gSignal = sig; }

std::string countdownText(long long seconds) { return "Automatische Rücknahme in " + std::to_string(seconds) + " s"; }

// The countdown line sits two lines above the question; the cursor returns to the answer.
void redrawCountdown(long long seconds) {
  // ESC 7 saves the cursor and ESC 8 restores it, so a half-typed answer stays in place. The erase
  // to the end of the line is needed when the text shrinks, as from "100 s" to "99 s".
  Print("\0337\033[2A\r  " + Hint_(countdownText(seconds)) + "\033[K\0338");
}

// Anything else is a no, the empty line included, in keeping with the capital N of the prompt.
bool isYes(std::string_view line) {
  const std::string answer = ToLowerASCII(TrimSpaceView(line));
  return answer == "j" || answer == "ja" || answer == "y" || answer == "yes";
}

Answer waitForAnswer(Clock::time_point deadline) {
  // 1. Ctrl+C, a hang-up and a stop end the wait, not the shell.
  constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};
  // Blocked before the handlers go in and let through only inside ppoll, so a signal arriving
  // between the deadline check and the wait stays pending and then interrupts ppoll instead of
  // being lost.
  const ScopedSignalMask held(ScopedSignalMask::kBlock, kSignals);
  const ScopedSignalActions caught(kSignals, SignalHandler(noteSignal));
  // Starts from the shell's earlier mask, so other signals it blocks stay blocked during the wait.
  sigset_t waitMask = held.previous();
  for (const int sig : kSignals) ::sigdelset(&waitMask, sig);
  gSignal = 0;

  // 2. The countdown line and the question; then one redraw a second.
  const auto secondsLeft = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Rounds up, so that 0 means the deadline has passed: 119001 ms gives 120, and 1 ms still
    // gives 1.
    return left <= 0 ? 0LL : (left + 999) / 1000;
  };
  long long shown = secondsLeft();
  Print("  " + Hint_(countdownText(shown)) + "\n");
  Print("\n" + Warning_("Änderung behalten?") + " [j/N]: ");
  while (true) {
    const long long left = secondsLeft();
    // Checked before the poll: a line typed but not yet read when the deadline passes no longer
    // counts.
    if (left <= 0) return Answer::kTimeout;
    if (left != shown) {
      redrawCountdown(left);
      shown = left;
    }
    // Wake at the next whole second of the countdown.
    const auto untilTick = deadline - Clock::now() - std::chrono::seconds(left - 1);
    // With 119.4 s left, `left` is 120 and the wait is 119.4 - 119 = 0.4 s, after which the
    // display moves to 119.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(untilTick).count();
    const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const timespec now{0, 0};
    // ppoll rejects a negative timeout, so a tick that has just passed polls with zero instead.
    const int ready = ::ppoll(&input, 1, ns > 0 ? &wait : &now, &waitMask);
    if (ready < 0 && errno == EINTR) return gSignal == SIGINT ? Answer::kInterrupt : Answer::kHangup;
    // Zero is the tick: the loop's top then redraws the line or ends the wait.
    if (ready <= 0) continue;
    // Woken without readable input, for example by POLLHUP alone: the terminal is gone.
    if ((input.revents & POLLIN) == 0) return Answer::kHangup;
    const auto line = ReadLine();
    if (!line) return Answer::kEndOfInput;
    return isYes(*line) ? Answer::kKeep : Answer::kDecline;
  }
}

// ---- Keeping and taking back ----------------------------------------------------------

Status keep() {
  auto lock = StateLock::Acquire();
  if (!lock.ok()) return Wrap("Netzwerk-Änderung: ", *lock.error);
  const auto change = lock.value.pending();
  // No record, or one of another shell, means this shell's change has already been reverted;
  // clearing now would drop someone else's pending change.
  if (!change || change->shellPid != ::getpid()) {
    // The timer came first.
    PrintColouredLine(Warning_, "Zeit abgelaufen – die Änderung wurde bereits zurückgenommen");
    NoteCancelled();
    return std::nullopt;
  }
  // The record goes before the timer. In the other order, a crash between the two would leave a
  // change pending with no timer to revert it.
  lock.value.clear();
  disarmRevertTimer();
  netchange::RecordKept(*change);
  PrintColouredLine(Ok_, "✓ Änderung behalten");
  return std::nullopt;
}

std::string_view revertedText(Reason reason) {
  switch (reason) {
    case Reason::TimedOut: return "Keine Bestätigung – Änderung zurückgenommen, vorherige Einstellung wieder aktiv";
    case Reason::ApplyFailed: return "Änderung zurückgenommen, vorherige Einstellung wieder aktiv";
    default: return "Änderung zurückgenommen – vorherige Einstellung wieder aktiv";
  }
}

// Acquires the lock itself, so callers come without it; ApplyConfirmed, which still holds it when
// `apply` fails, calls revert directly.
Status takeBack(Reason reason) {
  auto lock = StateLock::Acquire();
  if (!lock.ok()) return Wrap("Netzwerk-Änderung: ", *lock.error);
  const auto outcome = lock.value.revert(reason);
  disarmRevertTimer();
  // Shown here, so the next start need not show it again.
  if (outcome.error) {
    (void)lock.value.takeFailureNote();
    return outcome.error;
  }
  // No error and nothing reverted means the timer was faster, hence the timeout text whatever the
  // reason passed in.
  PrintColouredLine(Warning_, outcome.reverted ? revertedText(reason) : revertedText(Reason::TimedOut));
  return std::nullopt;
}

}  // namespace

bool IsApplianceConsole(std::string_view tty, std::string_view activeConsoles) {
  if (tty == "/dev/console") return true;
  constexpr std::string_view kVt = "/dev/tty";
  // "/dev/tty1" passes; "/dev/ttyS0" fails on the "S" and is left to the kernel's list below; a
  // bare "/dev/tty" is ruled out by the length check.
  if (tty.starts_with(kVt) && tty.size() > kVt.size() &&
      tty.substr(kVt.size()).find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  for (const std::string& name : Fields(activeConsoles)) {
    if (tty == "/dev/" + name) return true;
  }
  return false;
}

bool ChangesNeedConfirmation() {
  if (::isatty(STDIN_FILENO) != 1) return false;
  // If the console list comes back empty, VTs and /dev/console are still recognised, but a serial
  // console is asked to confirm.
  return !IsApplianceConsole(terminalName(), ReadFileFirstLine(paths::kActiveConsoles));
}

Status RefuseWhilePending() {
  const auto change = netchange::PendingNow();
  if (!change) return std::nullopt;
  // With a deadline of 1000, a call at 1030 is still refused and one at 1031 takes the change
  // back; the margin gives the timer room to do it first.
  if (netchange::NowSeconds() - change->deadline <= kOverdueSeconds) return MakeError(refusal(*change));
  // Its timer never came (a crash before it was armed): the revert it promised happens now.
  if (auto err = takeBack(Reason::TimedOut)) return err;
  return std::nullopt;
}

Status ApplyConfirmed(const NetworkEdit& edit, const std::function<Status()>& apply) {
  // Taken before any work, so the time `apply` needs counts against the countdown, and the prompt
  // runs out before the timer, which is armed later.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(netchange::kConfirmSeconds);
  {
    // 1. Under the lock: nothing else waits, the old state is saved, the timer armed.
    auto lock = StateLock::Acquire();
    if (!lock.ok()) return Wrap("Netzwerk-Änderung: ", *lock.error);
    // Checked again under the lock, because another session may have started a change since any
    // earlier RefuseWhilePending.
    if (const auto other = lock.value.pending()) return MakeError(refusal(*other));
    std::string oldContent;
    auto change = describeChange(edit, oldContent);
    if (change.error) return change.error;
    // A failed save is cleared too, so that no partial record blocks later changes as pending.
    if (auto err = lock.value.save(change.value, oldContent, edit.content)) {
      lock.value.clear();
      return Wrap("Netzwerk-Änderung: ", *err);
    }
    if (auto err = armRevertTimer()) {
      lock.value.clear();
      return Wrap("Automatische Rücknahme nicht möglich, nichts geändert: ", *err);
    }
    netchange::RecordPending(change.value);

    // 2. The change itself, as ever; one that fails is taken back at once.
    if (auto err = apply()) {
      const auto outcome = lock.value.revert(Reason::ApplyFailed);
      disarmRevertTimer();
      // Both messages are reported, since the old setting may not be back.
      if (outcome.error) return MakeError(err->message + "; " + outcome.error->message);
      PrintColouredLine(Warning_, revertedText(Reason::ApplyFailed));
      return err;
    }
  }

  // 3. The operator's answer, or the countdown's end.
  const Answer answer = waitForAnswer(deadline);
  switch (answer) {
    case Answer::kKeep: return keep();
    // Ends the question's line, which no Enter has ended here; after a decline the operator's own
    // Enter did.
    case Answer::kTimeout: Print("\n"); break;
    case Answer::kInterrupt:
    case Answer::kEndOfInput: Print("\n"); break;
    case Answer::kDecline:
    case Answer::kHangup: break;
  }
  NoteCancelled();
  // Ctrl+C and end of input count as Declined, like a typed no.
  const Reason reason = answer == Answer::kTimeout  ? Reason::TimedOut
                        : answer == Answer::kHangup ? Reason::SessionLost
                                                    : Reason::Declined;
  return takeBack(reason);
}

void PrintRevertFailure() {
  // Looks without the lock first, so an ordinary start does not wait for it. The note is then
  // taken under the lock and may be gone by then if another shell showed it.
  if (!netchange::HasFailureNote()) return;
  auto lock = StateLock::Acquire();
  if (!lock.ok()) return;
  const auto note = lock.value.takeFailureNote();
  if (!note) return;
  Print(ColouredLine(Error_, "Automatische Rücknahme einer Netzwerk-Änderung fehlgeschlagen:") +
        ColouredLine(Error_, Printable(*note)) +
        ColouredLine(Hint_, "Details: journalctl SYSLOG_IDENTIFIER=korvane KORVANE_EVENT=network-change-reverted") + "\n");
}

}  // namespace korvane::commands
