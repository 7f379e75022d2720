/*
 * Keeps one unconfirmed network change on disk as a manifest plus the old and new file content, so
 * that another process can take it back. StateLock::Acquire comes first, because the methods that
 * write or delete these files belong to the object it returns. After save, either clear forgets
 * the change, or revert rebuilds it from the manifest, restores the file or MTU, clears the state
 * and writes the journal entry itself. RecordPending and RecordKept are left to the caller.
 * PendingNow and HasFailureNote read the directory without the lock. A failed revert leaves a note
 * that clear does not remove and takeFailureNote consumes.
 */
#include "core/network_change.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/files.h"
#include "core/journal.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"

namespace korvane::netchange {
namespace {

constexpr std::string_view kIdentifier = "korvane";
// This file decides whether a change is pending; the two content files mean nothing without it.
constexpr std::string_view kManifest = "pending";
constexpr std::string_view kOldContent = "old";
constexpr std::string_view kNewContent = "new";
constexpr std::string_view kFailureNote = "revert-failed";

// Only the files `set network` writes may be put back.
bool isOurNetplanFile(std::string_view path) {
  // Whole paths are compared, so another spelling of the same file does not match. The path read
  // from the manifest is later written or unlinked, which is why ParsePending asks here first.
  return path == paths::kWizardNetplan.path || path == paths::kGatewayNetplan.path || path == paths::kDnsNetplan.path;
}

// Accepts a number only when it fills the whole text: "1500" passes, while "1500x", " 1500",
// "+1500" and values too large for T fail. `out` may already be changed when trailing characters
// cause the failure, so callers must not use it after false.
template <class T>
bool parseNumber(std::string_view text, T& out, int base = 10) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// A value as the manifest keeps it: one line, nothing a terminal would act on.
std::string oneLine(std::string_view value) { return journal::OneLine(Printable(value)); }

// `reason` and `result` stay empty while nothing is decided, and their journal fields are then
// left out. An error goes into the result and also, flattened to one line, onto the end of the
// message.
void sendEntry(std::string_view event, const PendingChange& change, std::string message,
               std::optional<Reason> reason, std::optional<journal::Result> result, const Status& err) {
  journal::Entry entry{.identifier = kIdentifier, .event = event};
  entry.fields.push_back({"KORVANE_COMMAND", change.command});
  entry.fields.push_back({"KORVANE_CHANGE_TTY", change.tty});
  if (reason) entry.fields.push_back({"KORVANE_REASON", std::string(ReasonWord(*reason))});
  if (result) journal::SetResult(entry, *result, err);
  if (err) message += " – " + journal::OneLine(err->message);
  entry.message = journal::WithCaller(message);
  journal::Send(entry);
}

// The old state in place: the saved file, or no file where there was none.
Status restoreFile(const std::string& path, const std::optional<std::string>& content, bool existed, mode_t mode) {
  if (existed) {
    // Without the saved content the target is left as it is; the error makes revert turn to the
    // new content instead.
    if (!content) return MakeError("gesicherte Datei fehlt");
    return WriteFileExact(path, *content, mode, FileOwner{0, 0});
  }
  // A file that is already gone is the wanted state, so ENOENT counts as success.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return MakeError("unlink " + path + ": " + std::strerror(errno));
  return std::nullopt;
}

// The network made of the files now in place: applied, or at boot only generated for the
// backend that starts after us.
Status activateNetplan(Reason reason) {
  const bool boot = reason == Reason::Boot;
  const auto run = RunCombined("netplan", {boot ? "generate" : "apply"});
  if (run.error) return Wrap(boot ? "netplan generate: " : "netplan apply: ", CombinedRunError(run));
  return std::nullopt;
}

Status setMtu(const std::string& iface, const std::string& mtu) {
  const auto run = RunCombined("ip", {"link", "set", "dev", iface, "mtu", mtu});
  if (run.error) return MakeError("ip link: " + run.value);
  return std::nullopt;
}

}  // namespace

// ---- Manifest -----------------------------------------------------------------------

std::string FormatPending(const PendingChange& change) {
  std::string out;
  // Each value passes through oneLine, because a line feed inside a command would otherwise start
  // a new key when ParsePending splits the text.
  const auto line = [&out](std::string_view key, std::string_view value) {
    out.append(key).append("=").append(oneLine(value)).append("\n");
  };
  line("kind", change.kind == Kind::Netplan ? "netplan" : "mtu");
  line("command", change.command);
  line("tty", change.tty);
  line("deadline", std::to_string(change.deadline));
  line("pid", std::to_string(change.shellPid));
  line("started", change.shellStart);
  if (change.kind == Kind::Netplan) {
    line("file", change.file);
    line("existed", change.existed ? "1" : "0");
    char mode[8];
    // The mask leaves at most four octal digits, which fit the buffer with their terminator. A
    // mode of 0644 is written as "644", and ParsePending reads it back in base 8.
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(change.mode & 07777));
    line("mode", mode);
  } else {
    line("interface", change.interface);
    line("mtu", change.oldMtu);
  }
  return out;
}

// Keys may come in any order, unknown ones are skipped, and the last of a repeated key wins. An
// optional key that is missing leaves the default of PendingChange, while a line without "=" or a
// malformed number rejects the whole manifest.
std::optional<PendingChange> ParsePending(std::string_view text) {
  PendingChange change;
  bool kind = false, deadline = false, file = false, mtu = false;
  for (const std::string& line : Split(text, '\n')) {
    if (line.empty()) continue;
    // The split is at the first "=", so a value may contain more of them: "command=a=b" gives the
    // key "command" and the value "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string_view key = std::string_view(line).substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "kind") {
      if (value != "netplan" && value != "mtu") return std::nullopt;
      change.kind = value == "netplan" ? Kind::Netplan : Kind::Mtu;
      kind = true;
    } else if (key == "command") {
      change.command = value;
    } else if (key == "tty") {
      change.tty = value;
    } else if (key == "deadline") {
      if (!parseNumber(value, change.deadline)) return std::nullopt;
      deadline = true;
    } else if (key == "pid") {
      if (!parseNumber(value, change.shellPid)) return std::nullopt;
    } else if (key == "started") {
      change.shellStart = value;
    } else if (key == "file") {
      if (!isOurNetplanFile(value)) return std::nullopt;
      change.file = value;
      file = true;
    } else if (key == "existed") {
      change.existed = value == "1";
    } else if (key == "mode") {
      unsigned mode = 0;
      if (!parseNumber(value, mode, 8) || mode > 07777) return std::nullopt;
      change.mode = static_cast<mode_t>(mode);
    } else if (key == "interface") {
      change.interface = value;
    } else if (key == "mtu") {
      // The number is parsed just to check it; the text itself is kept, since setMtu hands it to
      // `ip` as a word.
      unsigned number = 0;
      if (!parseNumber(value, number)) return std::nullopt;
      change.oldMtu = value;
      mtu = true;
    }
  }
  // Which keys are required depends on the kind, and the kind may come last, so completeness is
  // checked after the loop.
  if (!kind || !deadline) return std::nullopt;
  if (change.kind == Kind::Netplan && !file) return std::nullopt;
  if (change.kind == Kind::Mtu && (!mtu || change.interface.empty())) return std::nullopt;
  return change;
}

std::string_view ReasonWord(Reason reason) {
  switch (reason) {
    case Reason::Declined: return "declined";
    case Reason::TimedOut: return "timeout";
    case Reason::SessionLost: return "session-lost";
    case Reason::Boot: return "boot";
    case Reason::ApplyFailed: return "apply-failed";
  }
  return "";
}

std::string_view ReasonText(Reason reason) {
  switch (reason) {
    case Reason::Declined: return "abgelehnt";
    case Reason::TimedOut: return "keine Bestätigung";
    case Reason::SessionLost: return "Sitzung verloren";
    case Reason::Boot: return "beim Systemstart";
    case Reason::ApplyFailed: return "Anwenden fehlgeschlagen";
  }
  return "";
}

// Wall-clock time, because the deadline is stored in a file and must mean the same to another
// process or after a reboot. Setting the clock therefore moves the time that is left.
long long NowSeconds() { return static_cast<long long>(std::time(nullptr)); }

long long SecondsLeft(long long deadline) {
  const long long left = deadline - NowSeconds();
  return left < 0 ? 0 : left;
}

// An unreadable or broken manifest also gives nothing, so an empty result does not prove that the
// file is absent.
std::optional<PendingChange> PendingNow() {
  const auto text = ReadFile(std::string(paths::kNetworkChangeDir.path) + "/" + std::string(kManifest));
  if (!text) return std::nullopt;
  return ParsePending(*text);
}

bool HasFailureNote() { return FileExists(std::string(paths::kNetworkChangeDir.path) + "/" + std::string(kFailureNote)); }

std::string ProcessStartTime(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // The command name may hold blanks and brackets: the fields start after its last ")".
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return "";
  const std::vector<std::string> fields = Fields(std::string_view(stat).substr(close + 1));
  // State is field 3 of the whole line, the start time field 22.
  constexpr std::size_t kStartTime = 22 - 3;
  // After the bracket, index 0 is field 3, so field 22 sits at index 19 and at least 20 fields are
  // needed.
  return fields.size() > kStartTime ? fields[kStartTime] : "";
}

// ProcessStartTime gives an empty string for a process that is gone. Without the check for an
// empty shellStart, a manifest lacking that value would match a dead session.
bool SessionRuns(const PendingChange& change) {
  return change.shellPid > 0 && !change.shellStart.empty() && ProcessStartTime(change.shellPid) == change.shellStart;
}

// ---- The locked directory -------------------------------------------------------------

Result<StateLock> StateLock::Acquire() {
  // The result starts with an empty descriptor; the early returns set the error and leave it so.
  Result<StateLock> r{StateLock(Fd()), std::nullopt};
  // 1. The directories, created when missing and refused when another account could change them.
  if (auto err = MakeDirs(paths::kStateDir)) {
    r.error = err;
    return r;
  }
  bool refused = false;
  if (auto parent = OpenGuardedDirectory(paths::kStateDir.path, 0, refused); !parent.ok()) {
    r.error = parent.error;
    return r;
  }
  const std::string dir(paths::kNetworkChangeDir.path);
  // An existing directory is fine here, because the guarded open below examines it whoever created
  // it.
  if (::mkdir(dir.c_str(), paths::kNetworkChangeDir.mode) != 0 && errno != EEXIST) {
    r.error = MakeError("mkdir " + dir + ": " + std::strerror(errno));
    return r;
  }
  // Owner, mode and lock are all applied through this descriptor, so they concern the same
  // directory even if the path is renamed meanwhile.
  auto opened = OpenGuardedDirectory(dir, 0, refused);
  if (!opened.ok()) {
    r.error = opened.error;
    return r;
  }
  // 2. Root's alone, whoever made it.
  if (::fchown(opened.value.get(), 0, 0) != 0 || ::fchmod(opened.value.get(), paths::kNetworkChangeDir.mode) != 0) {
    r.error = MakeError(dir + ": " + std::strerror(errno));
    return r;
  }
  // 3. One holder at a time; a revert that runs netplan holds it for seconds.
  while (::flock(opened.value.get(), LOCK_EX) != 0) {
    // A signal can interrupt the wait; that is no failure, so the lock is asked for again.
    if (errno != EINTR) {
      r.error = MakeError("flock " + dir + ": " + std::strerror(errno));
      return r;
    }
  }
  // The lock hangs on the open directory, so moving the descriptor into the object keeps it held.
  r.value = StateLock(std::move(opened.value));
  return r;
}

std::string StateLock::pathOf(std::string_view name) const {
  return std::string(paths::kNetworkChangeDir.path) + "/" + std::string(name);
}

std::optional<PendingChange> StateLock::pending() const {
  const auto text = ReadFile(pathOf(kManifest));
  if (!text) return std::nullopt;
  return ParsePending(*text);
}

// A failed content write returns before the manifest is touched. An absent old file and an empty
// one look alike in `oldContent`; the manifest's `existed` tells them apart on revert.
Status StateLock::save(const PendingChange& change, std::string_view oldContent, std::string_view newContent) const {
  constexpr mode_t kPrivate = 0600;
  if (auto err = WriteFileExact(pathOf(kOldContent), oldContent, kPrivate, FileOwner{0, 0})) return err;
  if (auto err = WriteFileExact(pathOf(kNewContent), newContent, kPrivate, FileOwner{0, 0})) return err;
  return WriteFileExact(pathOf(kManifest), FormatPending(change), kPrivate, FileOwner{0, 0});
}

// Once the manifest is gone, leftover content files are ignored and the next save replaces them.
// The sync makes the removal last, so a crash does not bring the change back at boot.
void StateLock::clear() const {
  for (const std::string_view name : {kManifest, kOldContent, kNewContent}) ::unlinkat(dir_.get(), std::string(name).c_str(), 0);
  ::fsync(dir_.get());
}

StateLock::Outcome StateLock::revert(Reason reason) const {
  Outcome outcome;
  const std::optional<PendingChange> change = pending();
  if (!change) {
    // A manifest we cannot read must not block every later change.
    if (FileExists(pathOf(kManifest))) clear();
    return outcome;
  }
  // Set before the outcome is known: it says that the change no longer waits, even when restoring
  // fails.
  outcome.reverted = true;
  if (change->kind == Kind::Mtu) {
    // The kernel forgets a live MTU at boot: the old one is back by itself.
    if (reason != Reason::Boot) outcome.error = setMtu(change->interface, change->oldMtu);
  } else {
    // 1. The old file and its network; 2. if that fails, the new one again, which worked.
    const auto oldContent = ReadFile(pathOf(kOldContent));
    outcome.error = restoreFile(change->file, oldContent, change->existed, change->mode);
    if (!outcome.error) outcome.error = activateNetplan(reason);
    if (outcome.error) {
      const auto newContent = ReadFile(pathOf(kNewContent));
      // A file that did not exist before has no earlier mode, so the new content goes back with
      // 0600.
      Status back = restoreFile(change->file, newContent, newContent.has_value(), change->existed ? change->mode : 0600);
      if (!back) back = activateNetplan(reason);
      // The error stays set even when the new content is back in place, because the requested
      // revert still failed.
      outcome.error->message += back ? "; die neue Einstellung ließ sich auch nicht wiederherstellen: " + back->message
                                     : "; die neue Einstellung bleibt aktiv";
    }
  }
  if (outcome.error) outcome.error = Wrap("Rücknahme fehlgeschlagen: ", *outcome.error);
  // Cleared after a failure too, so the timer or the boot unit does not repeat it. The note is
  // written afterwards, and `change` is still in memory for the journal.
  clear();
  if (outcome.error) {
    (void)WriteFileExact(pathOf(kFailureNote), change->command + ": " + journal::OneLine(outcome.error->message) + "\n",
                         0600, FileOwner{0, 0});
  }
  RecordReverted(*change, reason, outcome.error);
  return outcome;
}

std::optional<std::string> StateLock::takeFailureNote() const {
  const auto note = ReadFile(pathOf(kFailureNote));
  if (!note) return std::nullopt;
  ::unlinkat(dir_.get(), std::string(kFailureNote).c_str(), 0);
  // Trimming drops the line feed that revert put at the end of the note.
  return TrimSpace(*note);
}

// ---- Journal --------------------------------------------------------------------------

void RecordPending(const PendingChange& change) {
  // No reason and no result are passed, as the change is still undecided.
  sendEntry("network-change-pending", change,
            "Netzwerk-Änderung wartet auf Bestätigung (" + std::to_string(kConfirmSeconds) + " s): " + change.command,
            std::nullopt, std::nullopt, std::nullopt);
}

void RecordKept(const PendingChange& change) {
  sendEntry("network-change-kept", change, "Netzwerk-Änderung behalten: " + change.command, std::nullopt,
            journal::Result::Ok, std::nullopt);
}

void RecordReverted(const PendingChange& change, Reason reason, const Status& err) {
  // The wording follows the error: a timeout that reverts well reads "Netzwerk-Änderung
  // zurückgenommen (keine Bestätigung): " and then the command.
  const std::string what = err ? "Rücknahme der Netzwerk-Änderung fehlgeschlagen (" : "Netzwerk-Änderung zurückgenommen (";
  sendEntry("network-change-reverted", change, what + std::string(ReasonText(reason)) + "): " + change.command, reason,
            err ? journal::Result::Failed : journal::Result::Ok, err);
}

}  // namespace korvane::netchange
