// set hostname, set timezone, set ntp, set password.

#include "shell/commands/set_host.h"

#include <cstdio>

#include "core/appliance_files.h"
#include "core/hostname.h"
#include "core/outside.h"
#include "core/paths.h"
#include "core/port_owner.h"
#include "core/process.h"
#include "core/secret.h"
#include "core/text.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/commands/http.h"
#include "shell/commands/password_prompt.h"
#include "shell/commands/set.h"

namespace korvane::commands {
namespace {

constexpr std::size_t kMinPasswordBytes = 8;

// "API nicht erreichbar: " is followed by the reason; the password stays unchanged.
// Anyone may bind the API's port while the containers are down: the password goes only
// to root's port proxy or to a process inside a container.
Status sendPassword(const std::string& body) {
  const auto response = HttpPostJSON(outside::ApiUrl(outside::kApiAdminPassword), body, kPasswordRequestTimeout,
                                     CheckPeerIsRootOrContainer);
  std::string failure;
  if (response.error) {
    failure = response.error->message;
  } else if (response.value.status >= 400) {
    failure = "HTTP-Status " + std::to_string(response.value.status);
  } else if (response.value.body.empty()) {
    failure = "leere Antwort (HTTP-Status " + std::to_string(response.value.status) + ")";
  } else {
    PrintColouredLine(Ok_, "✓ Passwort erfolgreich geändert");
    return std::nullopt;
  }
  PrintColouredLine(Warning_, "API nicht erreichbar. Das Passwort wurde nicht geändert.");
  PrintColouredLine(Hint_, "Starte die Korvane Services und versuche es erneut.");
  return MakeError("API nicht erreichbar: " + failure);
}

}  // namespace

// ---- Inner pieces ----------------------------------------------------------------------

Status checkHostname(std::string_view name) {
  const auto fault = HostNameFaultOf(name);
  if (!fault) return std::nullopt;
  switch (*fault) {
    case HostNameFault::kEmpty: return MakeError("Hostname darf nicht leer sein");
    case HostNameFault::kTooLong: return MakeError("Hostname darf maximal 63 Zeichen lang sein");
    case HostNameFault::kBadCharacter: break;
    case HostNameFault::kEdgeHyphen: return MakeError("Hostname darf nicht mit einem Bindestrich beginnen oder enden");
  }
  return MakeError("Ungültiger Hostname: nur Buchstaben, Ziffern und Bindestriche erlaubt");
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

// ---- Commands ----------------------------------------------------------------------------

Status SetHostname(const Args& args) {
  if (args.empty()) return WrongWords();
  if (auto err = RequireRoot()) return err;
  const std::string name = TrimSpace(args[0]);
  if (auto err = checkHostname(name)) return err;

  Print("  Aktuell:  " + Value_(PrintableField(KernelHostName())) + "\n");
  Print("  Neu:      " + Value_(name) + "\n");
  if (!Confirm("Hostname jetzt ändern?")) return PrintCancelled();

  // "--" keeps a name with a leading hyphen a host name rather than an option.
  const auto run = RunCombined("hostnamectl", {"set-hostname", "--", name});
  if (run.error) return Wrap("hostnamectl: ", CombinedRunError(run));
  if (auto err = WriteHostnameFile(name)) return Wrap(std::string(paths::kHostname.path) + ": ", *err);
  // A hosts file that cannot be read stays as it is unreported; one that cannot be written is an error.
  if (auto err = WriteHostsForShell(name)) return Wrap(std::string(paths::kHosts.path) + ": ", *err);

  PrintColouredLine(Ok_, "✓ Hostname geändert. Wirksam ab dem nächsten Login.");
  return std::nullopt;
}

Status SetTimezone(const Args& args) {
  if (args.empty()) {
    const auto run = RunOutput("timedatectl", {"show", "--property=Timezone", "--value"});
    Print("  Aktuelle Zeitzone: " + Value_(run.error ? "" : PrintableField(run.value)) + "\n");
    Print("\n");
    PrintColouredLine(Hint_, "Beispiel: set timezone Europe/Berlin");
    PrintColouredLine(Hint_, "Liste:    timedatectl list-timezones");
    return std::nullopt;
  }
  if (auto err = RequireRoot()) return err;
  const std::string& zone = args[0];
  // The zone is not validated here, so "--" keeps it a zone even when it starts with "-".
  const auto run = RunCombined("timedatectl", {"set-timezone", "--", zone});
  if (run.error) return MakeError("timedatectl: " + run.value);
  PrintColouredLine(Ok_, "✓ Zeitzone gesetzt: " + PrintableField(zone));
  return std::nullopt;
}

Status SetNTP(const Args& args) {
  if (args.size() < 2 || args[0] != "server") return WrongWords();
  if (auto err = RequireRoot()) return err;
  Print("  NTP-Server: " + Value_(PrintableField(args[1])) + "\n");
  PrintColouredLine(Hint_, "Hinweis: Konfiguration über Management GUI → NTP ist persistent.");
  PrintColouredLine(Hint_, "Alternativ: /etc/chrony.conf direkt bearbeiten.");
  return std::nullopt;
}

Status SetPassword(const Args& args) {
  const std::string user = args.empty() ? "admin" : args[0];
  if (user != "admin") return MakeError("Aktuell wird nur 'admin' unterstützt: set password admin");
  Print("  Ändere Passwort für Benutzer: " + Value_(user) + "\n");

  auto first = readPassword("  Neues Passwort: ");
  if (!first) return PrintCancelled();
  const Secret password(std::move(*first));
  if (password.text().empty()) return MakeError("Passwort darf nicht leer sein");
  if (password.text().size() < kMinPasswordBytes) return MakeError("Passwort muss mindestens 8 Zeichen lang sein");

  auto second = readPassword("  Bestätigung:    ");
  if (!second) return PrintCancelled();
  const Secret confirmation(std::move(*second));
  if (confirmation.text() != password.text()) return MakeError("Passwörter stimmen nicht überein");

  auto body = passwordRequestBody(password.text());
  if (!body) return MakeError("Passwort enthält ungültige Zeichen (kein UTF-8-Text)");
  const Secret request(std::move(*body));
  return sendPassword(request.text());
}

}  // namespace korvane::commands
