#include "shell/shell.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"
#include "shell/commands/execute.h"
#include "shell/commands/set.h"
#include "shell/commands/show.h"
#include "shell/completer.h"
#include "shell/history.h"
#include "shell/line_editor.h"

namespace korvane::shell {
namespace {

using namespace korvane::commands;

constexpr std::string_view kPrompt = "\001\033[1;32m\002Korvane\001\033[0m\002# ";

// Five lines; the last one carries no line feed because the tagline follows it.
constexpr std::string_view kArt =
    " _  __\n"
    "| |/ /___  _ ____   ____ _ _ __   ___\n"
    "| ' // _ \\| '__\\ \\ / / _` | '_ \\ / _ \\\n"
    "| . \\ (_) | |   \\ V / (_| | | | |  __/\n"
    "|_|\\_\\___/|_|    \\_/ \\__,_|_| |_|\\___|";

struct HelpRow {
  std::string_view command;  // empty: an empty line
  std::string_view description;
};

constexpr std::array<HelpRow, 40> kHelpRows{{
    {"show system status", "Systemstatus (Version, Uptime, RAM, Disk)"},
    {"show system version", "OS + App Versionen"},
    {"show system performance", "CPU, RAM, Load, Top-Prozesse"},
    {"show network interfaces", "Netzwerk-Interfaces mit IPs"},
    {"show network routes", "Routing-Tabelle"},
    {"show network arp", "ARP-Cache"},
    {"show ha status", "HA-Cluster Status und VIP"},
    {"show service status", "Container + native Services"},
    {"show firewall rules", "nftables Regeln"},
    {"show dns status", "Unbound DNS Status"},
    {"show log system [N]", "Systemlog (letzte N Zeilen)"},
    {"show log korvane [N]", "Korvane API Log"},
    {"show certificate status", "SSL-Zertifikat Ablaufdaten"},
    {"", ""},
    {"set hostname <name>", "Hostname setzen"},
    {"set network <if> address <ip/pfx>", "IP-Adresse setzen"},
    {"set network <if> gateway <gw>", "Gateway setzen"},
    {"set network <if> dns <ip> [ip2]", "DNS-Server setzen"},
    {"set network <if> dhcp", "Interface auf DHCP umstellen"},
    {"set timezone <tz>", "Zeitzone setzen (z.B. Europe/Berlin)"},
    {"set password admin", "Admin-Passwort ändern"},
    {"", ""},
    {"execute reboot", "System neu starten"},
    {"execute shutdown", "System herunterfahren"},
    {"execute system update os", "Betriebssystem-Update (APT)"},
    {"execute system update app", "App-Update (Container)"},
    {"execute ha failover", "Manuellen HA-Failover auslösen"},
    {"execute backup config", "Konfigurations-Backup erstellen"},
    {"execute flush dns", "DNS-Cache leeren"},
    {"execute factory-reset", "Auf Werkszustand zurücksetzen"},
    {"", ""},
    {"diagnose ping <host>", "ICMP Ping"},
    {"diagnose traceroute <host>", "Traceroute"},
    {"diagnose nslookup <domain>", "DNS-Abfrage"},
    {"diagnose port <ip> <port>", "TCP-Port testen"},
    {"diagnose tcpdump <if> [filter]", "Paket-Capture"},
    {"diagnose top", "Prozess-Monitor"},
    {"diagnose netstat", "Netzwerk-Verbindungen"},
    {"", ""},
    {"exit", "Shell beenden"},
}};

struct Usage {
  std::string_view verb;
  std::string_view line;
};

constexpr std::array<Usage, 4> kUsages{{
    {"show", "show <system|network|ha|service|firewall|dns|log|certificate>"},
    {"set", "set <hostname|network|timezone|ntp|password>"},
    {"execute", "execute <reboot|shutdown|system|ha|backup|restore|flush|factory-reset>"},
    {"diagnose", "diagnose <ping|traceroute|nslookup|port|tcpdump|top|netstat|speed>"},
}};

constexpr std::array<Route, 8> kShow{{
    {"system", ShowSystem},
    {"network", ShowNetwork},
    {"ha", ShowHA},
    {"service", ShowService},
    {"firewall", ShowFirewall},
    {"dns", ShowDNS},
    {"log", ShowLog},
    {"certificate", ShowCertificate},
}};

constexpr std::array<Route, 5> kSet{{
    {"hostname", SetHostname},
    {"network", SetNetwork},
    {"timezone", SetTimezone},
    {"ntp", SetNTP},
    {"password", SetPassword},
}};

Status executeSystemUpdate(const Args& words) { return executeSystem(words, ExecuteUpdate); }

constexpr std::array<Route, 8> kExecute{{
    {"reboot", ExecuteReboot},
    {"shutdown", ExecuteShutdown},
    {"system", executeSystemUpdate},
    {"ha", ExecuteHA},
    {"backup", ExecuteBackup},
    {"restore", ExecuteRestore},
    {"flush", ExecuteFlush},
    {"factory-reset", ExecuteFactoryReset},
}};

constexpr std::array<Route, 8> kDiagnose{{
    {"ping", DiagnosePing},
    {"traceroute", DiagnoseTraceroute},
    {"nslookup", DiagnoseNSLookup},
    {"port", DiagnosePort},
    {"tcpdump", DiagnoseTCPDump},
    {"top", DiagnoseTop},
    {"netstat", DiagnoseNetstat},
    {"speed", DiagnoseSpeed},
}};

const RouteTable kShowTable{
    "show", kShow,
    "unbekanntes show-Ziel: %s\n  Optionen: system, network, ha, service, firewall, dns, log, certificate"};
const RouteTable kSetTable{
    "set", kSet, "unbekanntes set-Ziel: %s\n  Optionen: hostname, network, timezone, ntp, password"};
const RouteTable kExecuteTable{
    "execute", kExecute,
    "unbekannte execute-Operation: %s\n  Optionen: reboot, shutdown, system update, ha, backup, "
    "restore, flush, factory-reset"};
const RouteTable kDiagnoseTable{
    "diagnose", kDiagnose,
    "unbekannte diagnose-Operation: %s\n  Optionen: ping, traceroute, nslookup, port, tcpdump, "
    "top, netstat, speed"};

// Ends the process at once: no goodbye, nothing restored.
[[noreturn]] Status exitShell(const Args&) {
  Print("\n");
  std::exit(0);
}

constexpr std::array<VerbWord, 12> kVerbs{{
    {"show", Verb::kShow},
    {"sh", Verb::kShow},
    {"set", Verb::kSet},
    {"execute", Verb::kExecute},
    {"ex", Verb::kExecute},
    {"diagnose", Verb::kDiagnose},
    {"diag", Verb::kDiagnose},
    {"help", Verb::kHelp},
    {"?", Verb::kHelp},
    {"exit", Verb::kExit},
    {"quit", Verb::kExit},
    {"logout", Verb::kExit},
}};

const Commands kRealCommands{kShowTable, kSetTable, kExecuteTable, kDiagnoseTable, exitShell};

template <class Entry>
const Entry* find(std::span<const Entry> entries, std::string_view word) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.word == word; });
  return it == entries.end() ? nullptr : &*it;
}

Args rest(const Args& words) { return Args(words.begin() + 1, words.end()); }

}  // namespace

std::string Banner(const std::string& osVersion, const std::string& appVersion) {
  std::string out = "\n\033[34m\033[1m" + std::string(kArt) + "\033[0m" +
                    Dim_("   Reverse Proxy · WAF · Load Balancer") + "\n\n";
  if (!osVersion.empty()) {
    out += "  Korvane OS v" + PrintableField(osVersion);
    if (!appVersion.empty()) out += "  │  App v" + PrintableField(appVersion);
    out += "\n";
  }
  out += Dim_("  Tippe 'help' für verfügbare Befehle. 'exit' zum Beenden.\n") + "\n";
  return out;
}

// ---- Tokenizer --------------------------------------------------------------------

std::vector<std::string> tokenize(std::string_view line) {
  // Quotes, blanks and "#" are ASCII, which never occurs inside a multi-byte sequence,
  // so a byte-wise pass over the repaired text equals a pass over its characters.
  const std::string text = SanitizeUTF8(line);
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word.push_back(c);
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if (c != '#') {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// ---- Dispatch ---------------------------------------------------------------------

std::span<const VerbWord> verbWords() { return kVerbs; }
const Commands& realCommands() { return kRealCommands; }
const RouteTable& showRoutes() { return kShowTable; }
const RouteTable& setRoutes() { return kSetTable; }
const RouteTable& executeRoutes() { return kExecuteTable; }
const RouteTable& diagnoseRoutes() { return kDiagnoseTable; }

Status dispatch(std::string_view line) { return dispatch(line, kRealCommands); }

Status dispatch(std::string_view line, const Commands& commands) {
  const Args words = tokenize(line);
  if (words.empty()) return std::nullopt;
  const VerbWord* verb = find(std::span<const VerbWord>(kVerbs), words.front());
  if (verb == nullptr) {
    Print(unknownCommand(words.front()));
    return std::nullopt;
  }
  const Args after = rest(words);
  switch (verb->verb) {
    case Verb::kShow:
      return routeWords(commands.show, after);
    case Verb::kSet:
      return routeWords(commands.set, after);
    case Verb::kExecute:
      return routeWords(commands.execute, after);
    case Verb::kDiagnose:
      return routeWords(commands.diagnose, after);
    case Verb::kHelp:
      return showHelp(after);
    case Verb::kExit:
      return commands.exit(after);
  }
  return std::nullopt;
}

Status routeWords(const RouteTable& table, const Args& words) {
  if (words.empty()) return showHelp({std::string(table.verb)});
  if (const Route* target = find(table.routes, words.front())) return target->handler(rest(words));
  return MakeError(ReplaceAll(table.unknownFormat, "%s", words.front()));
}

Status dispatchShow(const Args& words) { return routeWords(kShowTable, words); }
Status dispatchSet(const Args& words) { return routeWords(kSetTable, words); }
Status dispatchExecute(const Args& words) { return routeWords(kExecuteTable, words); }
Status dispatchDiagnose(const Args& words) { return routeWords(kDiagnoseTable, words); }

Status executeSystem(const Args& words, Handler update) {
  if (words.size() < 2 || words.front() != "update") {
    return MakeError("usage: execute system update <os|app>");
  }
  return update(rest(words));
}

// ---- Help -------------------------------------------------------------------------

std::string fullHelp() {
  std::string rule = "  ";
  for (int i = 0; i < 54; ++i) rule += "─";
  std::string out = Bold_("\n  Korvane Shell — Befehlsreferenz") + "\n" + Dim_(rule) + "\n\n";
  for (const HelpRow& row : kHelpRows) {
    if (row.command.empty()) {
      out += "\n";
      continue;
    }
    // The field counts the colour sequence too, as the console formats do.
    out += "  " + PadRight(Cyan_(row.command), 40) + " " + Dim_(row.description) + "\n";
  }
  out += "\n" + Dim_("  Tab: Auto-Vervollständigung  ↑↓: Verlauf  Ctrl+R: Suche") + "\n\n";
  return out;
}

std::string contextHelp(std::string_view word) {
  for (const Usage& usage : kUsages) {
    if (usage.verb == word) return "\n  " + Cyan_(usage.line) + "\n\n";
  }
  return "";
}

Status showHelp(const Args& words) {
  if (words.empty()) {
    Print(fullHelp());
    return std::nullopt;
  }
  return showContextHelp(words.front());
}

Status showContextHelp(std::string_view word) {
  const std::string text = contextHelp(word);
  if (!text.empty()) Print(text);
  return std::nullopt;
}

std::string unknownCommand(std::string_view word) {
  return "\n  Unbekannter Befehl: " + Yellow_(word) + "\n" +
         Dim_("  Tippe 'help' für verfügbare Befehle oder '?' für Kontext-Hilfe.") + "\n\n";
}

std::string errorText(const Error& error) {
  // The message may carry a child's output: filtered before our colour goes round it.
  return "\n  " + Error_(Printable(error.message)) + "\n\n";
}

// ---- Session ----------------------------------------------------------------------

std::string historyPath(bool root, const char* home) {
  if (root) return std::string(paths::kRootHistory);
  return std::string(home == nullptr ? "" : home) + std::string(paths::kUserHistoryName);
}

mode_t historyMode(bool root) { return root ? paths::kRootHistoryMode : paths::kUserHistoryMode; }

void Run() {
  SetOutputGlyphs(GlyphProfileFor(STDOUT_FILENO), GlyphProfileFor(STDERR_FILENO));
  Print(Banner(ReadFileFirstLine(paths::kOsVersion), ReadFileFirstLine(paths::kAppVersion)));

  const bool root = IsRoot();
  if (root) (void)MakeDirs(paths::kLogDir);
  EditorSettings settings;
  settings.prompt = std::string(kPrompt);
  settings.historyPath = historyPath(root, std::getenv("HOME"));
  settings.historyMode = historyMode(root);
  settings.historyLimit = kHistoryLimit;
  settings.completion = buildCompleter();
  settings.interruptPrompt = "^C";
  settings.eofPrompt = "exit";

  Result<std::unique_ptr<LineEditor>> editor = LineEditor::Create(std::move(settings));
  if (!editor.ok()) {
    PrintError("Readline Fehler: " + editor.error->message + "\n");
    std::exit(1);
  }

  while (true) {
    const ReadResult read = editor.value->Read();
    if (read.end != ReadEnd::kLine) break;
    const std::string line = TrimSpace(read.line);
    if (line.empty()) continue;
    Status err;
    {
      // Ctrl+C during a command ends the command's children, never the session.
      ScopedIgnoreInterrupts interruptsGoToChildren;
      err = dispatch(line);
    }
    if (err) PrintError(errorText(*err));
  }

  Print(Dim_("\n  Auf Wiedersehen.\n") + "\n");
  editor.value->Close();
}

}  // namespace korvane::shell
