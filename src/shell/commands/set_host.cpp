// set hostname, set timezone, set ntp, set password.

#include "shell/commands/set_host.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "core/appliance_files.h"
#include "core/files.h"
#include "core/outside.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/secret.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/http.h"
#include "shell/commands/set.h"
#include "shell/commands/set_lines.h"

namespace korvane::commands {
namespace {

constexpr std::size_t kMinPasswordBytes = 8;
constexpr std::size_t kMaxPasswordLineBytes = 65536;

std::string kernelHostname() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

Status cancelled() {
  Print("  Abgebrochen.\n");
  return std::nullopt;
}

// ---- Password entry ------------------------------------------------------------------

// Signals that end or interrupt a prompt; while the echo is off they are blocked except
// inside ppoll, so none can slip in between checking for one and waiting for input.
constexpr std::array kPromptSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

volatile sig_atomic_t gPromptSignal = 0;

// A terminating signal outranks Ctrl+C and Ctrl+Z arriving in the same instant.
void notePromptSignal(int sig) {
  const bool terminating = sig != SIGINT && sig != SIGTSTP;
  if (gPromptSignal == 0 || terminating) gPromptSignal = sig;
}

// Appends one byte; a full buffer moves to a larger one and the old one is wiped, so
// growing leaves no copy of the password behind in freed memory.
void appendWiping(std::string& text, char c) {
  if (text.size() == text.capacity()) {
    std::string larger;
    larger.reserve(std::max<std::size_t>(64, text.capacity() * 2));
    larger.assign(text);
    Wipe(text);
    text.swap(larger);
  }
  text.push_back(c);
}

// The terminal with its echo off for as long as the object lives; the caller's terminal
// settings, signal actions and signal mask come back in the destructor.
class SilentTerminal {
 public:
  explicit SilentTerminal(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    sigset_t block;
    ::sigemptyset(&block);
    for (int sig : kPromptSignals) ::sigaddset(&block, sig);
    ::sigprocmask(SIG_BLOCK, &block, &callerMask_);
    gPromptSignal = 0;
    catchSignals();
    if (!quiet()) {
      releaseSignals();
      ::sigprocmask(SIG_SETMASK, &callerMask_, nullptr);
      return;
    }
    active_ = true;
  }

  ~SilentTerminal() {
    if (!active_) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    releaseSignals();
    ::sigprocmask(SIG_SETMASK, &callerMask_, nullptr);
    // Now that the terminal echoes again, a SIGTERM, SIGHUP or SIGQUIT goes its old way.
    if (endingSignal_ != 0) ::raise(endingSignal_);
  }

  SilentTerminal(const SilentTerminal&) = delete;
  SilentTerminal& operator=(const SilentTerminal&) = delete;

  bool active() const { return active_; }

  // One line without its line feed; absent when a signal ended the prompt.
  std::optional<std::string> readLine(std::string_view prompt) {
    std::string line;
    bool tooLong = false;
    while (true) {
      pollfd input{fd_, POLLIN, 0};
      if (::ppoll(&input, 1, nullptr, &callerMask_) < 0) {
        if (errno != EINTR) break;
        const int sig = gPromptSignal;
        gPromptSignal = 0;
        if (sig == SIGTSTP) {
          suspend(prompt);
          continue;
        }
        if (sig == SIGINT) return std::nullopt;
        if (sig != 0) {
          endingSignal_ = sig;
          return std::nullopt;
        }
        continue;
      }
      char buf[512];
      const ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;  // end of input, or the terminal is gone
      bool complete = false;
      for (ssize_t i = 0; i < got && !complete; ++i) {
        complete = buf[i] == '\n';
        if (!complete && line.size() >= kMaxPasswordLineBytes) tooLong = true;
        if (!complete && !tooLong) appendWiping(line, buf[i]);
      }
      ::explicit_bzero(buf, sizeof buf);
      if (complete) break;
    }
    if (tooLong) Wipe(line);
    return line;
  }

 private:
  std::size_t indexOf(int sig) const {
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
      if (kPromptSignals[i] == sig) return i;
    }
    return 0;
  }

  // Echo off; canonical input and signal keys on, so the line can be edited and
  // Ctrl+C works whatever mode the terminal was left in.
  bool quiet() {
    termios settings = saved_;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    settings.c_lflag |= ICANON | ISIG;
    return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
  }

  // A signal the caller ignores stays ignored; only Ctrl+C is always ours, as it cancels.
  void catchSignals() {
    struct sigaction ours {};
    ours.sa_handler = notePromptSignal;
    ::sigemptyset(&ours.sa_mask);
    ours.sa_flags = 0;  // no SA_RESTART: ppoll must return
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
      ::sigaction(kPromptSignals[i], nullptr, &callerActions_[i]);
      const bool ignored = (callerActions_[i].sa_flags & SA_SIGINFO) == 0 && callerActions_[i].sa_handler == SIG_IGN;
      caught_[i] = kPromptSignals[i] == SIGINT || !ignored;
      if (caught_[i]) ::sigaction(kPromptSignals[i], &ours, nullptr);
    }
  }

  void releaseSignals() {
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
      if (caught_[i]) ::sigaction(kPromptSignals[i], &callerActions_[i], nullptr);
    }
  }

  // Ctrl+Z: the terminal echoes while we are stopped; on return the prompt starts over
  // (the terminal dropped the half-typed line).
  void suspend(std::string_view prompt) {
    const std::size_t i = indexOf(SIGTSTP);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &callerActions_[i], &ours);
    sigset_t stop;
    ::sigemptyset(&stop);
    ::sigaddset(&stop, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
    quiet();
    Print("\n");
    Print(prompt);
  }

  int fd_;
  bool active_ = false;
  termios saved_{};
  sigset_t callerMask_{};
  std::array<struct sigaction, kPromptSignals.size()> callerActions_{};
  std::array<bool, kPromptSignals.size()> caught_{};
  int endingSignal_ = 0;
};

// "API nicht erreichbar: " is followed by the reason; the password stays unchanged.
Status sendPassword(const std::string& body) {
  const auto response = HttpPostJSON(outside::ApiUrl(outside::kApiAdminPassword), body, kPasswordRequestTimeout);
  std::string failure;
  if (response.error) {
    failure = response.error->message;
  } else if (response.value.status >= 400) {
    failure = "HTTP-Status " + std::to_string(response.value.status);
  } else if (response.value.body.empty()) {
    failure = "leere Antwort (HTTP-Status " + std::to_string(response.value.status) + ")";
  } else {
    GreenLine("✓ Passwort erfolgreich geändert");
    return std::nullopt;
  }
  YellowLine("API nicht erreichbar. Das Passwort wurde nicht geändert.");
  DimLine("Starte die Korvane Services und versuche es erneut.");
  return MakeError("API nicht erreichbar: " + failure);
}

}  // namespace

// ---- Inner pieces ----------------------------------------------------------------------

Status checkHostname(std::string_view name) {
  if (name.empty()) return MakeError("Hostname darf nicht leer sein");
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-') {
      return MakeError("Ungültiger Hostname: nur Buchstaben, Ziffern und Bindestriche erlaubt");
    }
  }
  return std::nullopt;
}

// Written by hand rather than through a JSON library, so the one buffer that holds the
// password is sized once and never copied behind our back.
std::optional<std::string> passwordRequestBody(std::string_view password) {
  if (!IsValidUTF8(password)) return std::nullopt;
  constexpr std::string_view kHead = "{\"new_password\":\"";
  constexpr std::string_view kTail = "\"}";
  std::string body;
  body.reserve(kHead.size() + 6 * password.size() + kTail.size());
  body.append(kHead);
  for (const char c : password) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': body.append("\\\""); break;
      case '\\': body.append("\\\\"); break;
      case '\b': body.append("\\b"); break;
      case '\f': body.append("\\f"); break;
      case '\n': body.append("\\n"); break;
      case '\r': body.append("\\r"); break;
      case '\t': body.append("\\t"); break;
      default:
        if (byte < 0x20) {
          char escape[7];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          body.append(escape);
        } else {
          body.push_back(c);
        }
    }
  }
  body.append(kTail);
  return body;
}

std::optional<std::string> readPassword(std::string_view prompt) {
  SilentTerminal terminal(STDIN_FILENO);
  Print(prompt);
  if (!terminal.active()) return ReadInput("");
  auto line = terminal.readLine(prompt);
  Print("\n");
  if (!line) return std::nullopt;
  const Secret raw(std::move(*line));
  return TrimSpace(raw.text());
}

// ---- Commands ----------------------------------------------------------------------------

Status SetHostname(const Args& args) {
  if (args.empty()) return MakeError("usage: set hostname <name>");
  if (auto err = RequireRoot()) return err;
  const std::string name = TrimSpace(args[0]);
  if (auto err = checkHostname(name)) return err;

  Print("  Aktuell:  " + Cyan_(PrintableField(kernelHostname())) + "\n");
  Print("  Neu:      " + Cyan_(name) + "\n");
  if (!Confirm("Hostname jetzt ändern?")) return cancelled();

  // "--" keeps a name with a leading hyphen a host name rather than an option.
  const auto run = RunCombined("hostnamectl", {"set-hostname", "--", name});
  if (run.error) return Wrap("hostnamectl: ", CombinedRunError(run));
  if (auto err = WriteHostnameFile(name)) return Wrap(std::string(paths::kHostname.path) + ": ", *err);
  // A hosts file that cannot be read stays as it is unreported; one that cannot be written is an error.
  if (const auto hosts = ReadFile(paths::kHosts.path)) {
    if (auto err = WriteFile(paths::kHosts, RewriteHostsForShell(*hosts, name))) {
      return Wrap(std::string(paths::kHosts.path) + ": ", *err);
    }
  }

  GreenLine("✓ Hostname geändert. Wirksam ab dem nächsten Login.");
  return std::nullopt;
}

Status SetTimezone(const Args& args) {
  if (args.empty()) {
    const auto run = RunOutput("timedatectl", {"show", "--property=Timezone", "--value"});
    Print("  Aktuelle Zeitzone: " + Cyan_(run.error ? "" : PrintableField(run.value)) + "\n");
    Print("\n");
    DimLine("Beispiel: set timezone Europe/Berlin");
    DimLine("Liste:    timedatectl list-timezones");
    return std::nullopt;
  }
  if (auto err = RequireRoot()) return err;
  const std::string& zone = args[0];
  // The zone is not validated here, so "--" keeps it a zone even when it starts with "-".
  const auto run = RunCombined("timedatectl", {"set-timezone", "--", zone});
  if (run.error) return MakeError("timedatectl: " + run.value);
  GreenLine("✓ Zeitzone gesetzt: " + zone);
  return std::nullopt;
}

Status SetNTP(const Args& args) {
  if (args.size() < 2 || args[0] != "server") return MakeError("usage: set ntp server <ip-oder-hostname>");
  if (auto err = RequireRoot()) return err;
  Print("  NTP-Server: " + Cyan_(args[1]) + "\n");
  DimLine("Hinweis: Konfiguration über Management GUI → NTP ist persistent.");
  DimLine("Alternativ: /etc/chrony.conf direkt bearbeiten.");
  return std::nullopt;
}

Status SetPassword(const Args& args) {
  const std::string user = args.empty() ? "admin" : args[0];
  if (user != "admin") return MakeError("Aktuell wird nur 'admin' unterstützt: set password admin");
  Print("  Ändere Passwort für Benutzer: " + Cyan_(user) + "\n");

  auto first = readPassword("  Neues Passwort: ");
  if (!first) return cancelled();
  const Secret password(std::move(*first));
  if (password.text().empty()) return MakeError("Passwort darf nicht leer sein");
  if (password.text().size() < kMinPasswordBytes) return MakeError("Passwort muss mindestens 8 Zeichen lang sein");

  auto second = readPassword("  Bestätigung:    ");
  if (!second) return cancelled();
  const Secret confirmation(std::move(*second));
  if (confirmation.text() != password.text()) return MakeError("Passwörter stimmen nicht überein");

  auto body = passwordRequestBody(password.text());
  if (!body) return MakeError("Passwort enthält ungültige Zeichen (kein UTF-8-Text)");
  const Secret request(std::move(*body));
  return sendPassword(request.text());
}

}  // namespace korvane::commands
