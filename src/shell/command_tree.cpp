#include "shell/command_tree.h"

#include <algorithm>
#include <exception>
#include <span>

#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_ha.h"
#include "shell/commands/execute_power.h"
#include "shell/commands/set.h"
#include "shell/commands/set_network.h"
#include "shell/commands/show.h"
#include "shell/shell.h"

namespace korvane::shell {
namespace {

using namespace korvane::commands;

// A word Tab offers below a command, handed to it like any other word.
// What the operator reads when a command ended by an exception instead of an error.
constexpr std::string_view kInternalError = "Interner Fehler";

constexpr CommandNode arg(std::string_view word, HelpEntry help = {}) { return {.word = word, .help = help}; }

// The tree is constant data, so the shell's start builds nothing for it. Each verb's
// lists stand before the verb; a list's order is the order of help, options and Tab.

// ---- show ---------------------------------------------------------------------------

constexpr CommandNode kShowSystem[] = {
    {.word = "status", .byDefault = true, .run = showSystemStatus, .help = {"", "Systemstatus (Version, Uptime, RAM, Disk)"}},
    {.word = "version", .run = showSystemVersion, .help = {"", "OS + App Versionen"}},
    {.word = "performance", .run = showPerformance, .help = {"", "CPU, RAM, Load, Top-Prozesse"}},
};
constexpr CommandNode kShowNetwork[] = {
    {.word = "interfaces", .byDefault = true, .run = showNetworkInterfaces, .help = {"", "Netzwerk-Interfaces mit IPs"}},
    {.word = "routes", .run = showNetworkRoutes, .help = {"", "Routing-Tabelle"}},
    {.word = "arp", .run = showNetworkARP, .help = {"", "ARP-Cache"}},
};
constexpr CommandNode kShowHAWords[] = {arg("status", {"", "HA-Cluster Status und VIP"})};
constexpr CommandNode kShowServiceWords[] = {
    arg("status", {"", "Container + native Services"}), arg("api"), arg("ui"), arg("waf"), arg("haproxy"),
    arg("angie"), arg("crowdsec"), arg("postgres"), arg("redis"),
};
constexpr CommandNode kShowFirewallWords[] = {arg("rules", {"", "nftables Regeln"}), arg("status")};
constexpr CommandNode kShowDNSWords[] = {arg("status", {"", "Unbound DNS Status"}), arg("cache")};
constexpr CommandNode kShowLogWords[] = {
    arg("system", {"[N]", "Systemlog (letzte N Zeilen)"}), arg("korvane", {"[N]", "Korvane API Log"}),
    arg("waf"), arg("haproxy"), arg("angie"), arg("crowdsec"),
};
constexpr CommandNode kShowCertificateWords[] = {arg("status", {"", "SSL-Zertifikat Ablaufdaten"})};

constexpr CommandNode kShow[] = {
    {.word = "system", .unknown = "unbekannter Unterbefehl: %p %s", .children = kShowSystem},
    {.word = "network", .unknown = "unbekannter Unterbefehl: %p %s", .children = kShowNetwork},
    {.word = "ha", .run = ShowHA, .children = kShowHAWords},
    {.word = "service", .run = ShowService, .children = kShowServiceWords},
    {.word = "firewall", .run = ShowFirewall, .children = kShowFirewallWords},
    {.word = "dns", .run = ShowDNS, .children = kShowDNSWords},
    {.word = "log", .run = ShowLog, .children = kShowLogWords},
    {.word = "certificate", .run = ShowCertificate, .children = kShowCertificateWords},
};

// ---- set ----------------------------------------------------------------------------

constexpr CommandNode kSetNetworkOptions[] = {
    {.word = "address", .run = setAddress, .help = {"<ip/pfx>", "IP-Adresse setzen"}},
    {.word = "gateway", .run = setGateway, .help = {"<gw>", "Gateway setzen"}},
    {.word = "dns", .run = setDNS, .help = {"<ip> [ip2]", "DNS-Server setzen"}},
    {.word = "dhcp", .run = setDHCP, .help = {"", "Interface auf DHCP umstellen"}},
    {.word = "mtu", .run = setMTU},
};
constexpr CommandNode kSetNetwork[] = {
    {.word = "<if>", .live = LiveWords::kInterfaces, .unknown = "unbekannte Option: %s. Optionen: %o",
     .children = kSetNetworkOptions},
};
constexpr CommandNode kSetTimezoneWords[] = {
    arg("Europe/Berlin"), arg("Europe/Vienna"), arg("Europe/Zurich"), arg("UTC"), arg("America/New_York"),
    arg("America/Los_Angeles"), arg("Asia/Tokyo"),
};
constexpr CommandNode kSetNTPWords[] = {arg("server")};
constexpr CommandNode kSetPasswordWords[] = {arg("admin", {"", "Admin-Passwort ändern"})};

constexpr CommandNode kSet[] = {
    {.word = "hostname", .run = SetHostname, .help = {"<name>", "Hostname setzen"}},
    {.word = "network", .minWords = 2, .usage = "set network <interface> <address|gateway|dns|dhcp> [wert]",
     .check = checkSetNetwork, .children = kSetNetwork},
    {.word = "timezone", .run = SetTimezone, .help = {"<tz>", "Zeitzone setzen (z.B. Europe/Berlin)"},
     .children = kSetTimezoneWords},
    {.word = "ntp", .run = SetNTP, .children = kSetNTPWords},
    {.word = "password", .run = SetPassword, .children = kSetPasswordWords},
};

// ---- execute ------------------------------------------------------------------------

constexpr CommandNode kExecuteUpdate[] = {
    {.word = "os", .run = executeUpdateOS, .help = {"", "Betriebssystem-Update (APT)"}},
    {.word = "app", .run = executeUpdateApp, .help = {"", "App-Update (Container)"}},
};
constexpr CommandNode kExecuteSystem[] = {
    {.word = "update", .unknown = "unbekannte Option: %s. Optionen: %o", .children = kExecuteUpdate},
};
constexpr CommandNode kExecuteHA[] = {
    {.word = "failover", .run = executeHAFailover, .help = {"", "Manuellen HA-Failover auslösen"}},
};
constexpr CommandNode kExecuteBackupWords[] = {arg("config", {"", "Konfigurations-Backup erstellen"})};
constexpr CommandNode kExecuteRestoreWords[] = {arg("config")};
constexpr CommandNode kExecuteFlush[] = {{.word = "dns", .run = executeFlushDNS, .help = {"", "DNS-Cache leeren"}}};

constexpr CommandNode kExecute[] = {
    {.word = "reboot", .run = ExecuteReboot, .help = {"", "System neu starten"}},
    {.word = "shutdown", .run = ExecuteShutdown, .help = {"", "System herunterfahren"}},
    {.word = "system", .listedAs = "system update", .usage = "execute system update <os|app>",
     .children = kExecuteSystem},
    {.word = "ha", .usage = "execute ha failover", .unknown = "unbekannte HA-Operation: %s", .children = kExecuteHA},
    {.word = "backup", .run = ExecuteBackup, .children = kExecuteBackupWords},
    {.word = "restore", .run = ExecuteRestore, .children = kExecuteRestoreWords},
    {.word = "flush", .usage = "execute flush dns", .unknown = "unbekanntes Ziel: %s. Optionen: %o",
     .children = kExecuteFlush},
    {.word = "factory-reset", .run = ExecuteFactoryReset, .help = {"", "Auf Werkszustand zurücksetzen"}},
};

// ---- diagnose -----------------------------------------------------------------------

constexpr CommandNode kDiagnoseTCPDumpWords[] = {
    {.word = "<if>", .live = LiveWords::kInterfaces, .help = {"[filter]", "Paket-Capture"}},
    arg("any"),
    arg("lo"),
};

constexpr CommandNode kDiagnose[] = {
    {.word = "ping", .run = DiagnosePing, .help = {"<host>", "ICMP Ping"}},
    {.word = "traceroute", .run = DiagnoseTraceroute, .help = {"<host>", "Traceroute"}},
    {.word = "nslookup", .run = DiagnoseNSLookup, .help = {"<domain>", "DNS-Abfrage"}},
    {.word = "port", .run = DiagnosePort, .help = {"<ip> <port>", "TCP-Port testen"}},
    {.word = "tcpdump", .run = DiagnoseTCPDump, .children = kDiagnoseTCPDumpWords},
    {.word = "top", .run = DiagnoseTop, .help = {"", "Prozess-Monitor"}},
    {.word = "netstat", .run = DiagnoseNetstat, .help = {"", "Netzwerk-Verbindungen"}},
    {.word = "speed", .run = DiagnoseSpeed},
};

// ---- The first word -----------------------------------------------------------------

constexpr CommandNode kHelpWords[] = {{.word = "<verb>", .live = LiveWords::kVerbs}};
constexpr std::string_view kShOffers[] = {"system", "network", "service", "ha"};
constexpr std::string_view kDiagOffers[] = {"ping", "tcpdump"};

// Tab offers the first words in this order; `ex` and `logout` only dispatch.
constexpr CommandNode kFirstWords[] = {
    {.word = "show", .usageLine = true, .unknown = "unbekanntes show-Ziel: %s\n  Optionen: %o", .children = kShow},
    {.word = "set", .usageLine = true, .unknown = "unbekanntes set-Ziel: %s\n  Optionen: %o", .children = kSet},
    {.word = "execute", .usageLine = true, .unknown = "unbekannte execute-Operation: %s\n  Optionen: %o",
     .children = kExecute},
    {.word = "diagnose", .usageLine = true, .unknown = "unbekannte diagnose-Operation: %s\n  Optionen: %o",
     .children = kDiagnose},
    {.word = "sh", .aliasOf = "show", .offers = kShOffers, .offersLeaves = true},
    {.word = "diag", .aliasOf = "diagnose", .offers = kDiagOffers},
    {.word = "help", .run = showHelp, .children = kHelpWords},
    {.word = "exit", .run = exitShell, .help = {"", "Shell beenden"}},
    {.word = "quit", .aliasOf = "exit"},
    {.word = "?", .aliasOf = "help"},
    {.word = "ex", .aliasOf = "execute", .offered = false},
    {.word = "logout", .aliasOf = "exit", .offered = false},
};

constexpr CommandNode kTree{.children = kFirstWords};

// ---- Routing ------------------------------------------------------------------------

// The child a typed word selects: its own word, an alias's target, else the parameter.
const CommandNode* childFor(const CommandNode& node, std::string_view word) {
  if (const CommandNode* named = node.child(word)) {
    return named->aliasOf.empty() ? named : node.child(named->aliasOf);
  }
  const auto parameter = std::find_if(node.children.begin(), node.children.end(),
                                      [](const CommandNode& child) { return child.live != LiveWords::kNone; });
  return parameter == node.children.end() ? nullptr : &*parameter;
}

// The nodes from the verb down to the one being routed, with the parameters they took.
struct Walk {
  std::vector<const CommandNode*> path;
  Args parameters;
  Invoker invoke;
};

std::string pathText(const Walk& walk) {
  std::string text;
  for (const CommandNode* node : walk.path) text += (text.empty() ? "" : " ") + std::string(node->word);
  return text;
}

// The children's fixed words, as an option list names them or by their bare words.
std::string childWords(const CommandNode& node, std::string_view separator, bool listed) {
  std::string words;
  for (const CommandNode& child : node.children) {
    if (!child.aliasOf.empty() || child.live != LiveWords::kNone) continue;
    if (!words.empty()) words += separator;
    words += listed && !child.listedAs.empty() ? child.listedAs : child.word;
  }
  return words;
}

// The format with %s, %p and %o filled in one pass, so a word's own "%" stays as typed.
std::string unknownText(const Walk& walk, std::string_view word) {
  return FillPlaceholders(walk.path.back()->unknown, [&](char letter) -> std::optional<std::string> {
    if (letter == 's') return std::string(word);
    if (letter == 'p') return pathText(walk);
    if (letter == 'o') return childWords(*walk.path.back(), ", ", true);
    return std::nullopt;
  });
}

// The nearest usage up the path; a verb's own is its usage line.
Error usageError(const Walk& walk) {
  for (auto it = walk.path.rbegin(); it != walk.path.rend(); ++it) {
    if (!(*it)->usage.empty()) return Error{"usage: " + std::string((*it)->usage)};
  }
  return Error{"usage: " + usageLine(walk.path.front()->word)};
}

// The nodes along a path of canonical words; empty when a word is not there.
std::vector<const CommandNode*> nodesAt(std::string_view path) {
  std::vector<const CommandNode*> nodes;
  const CommandNode* node = &commandTree();
  for (const std::string& word : Split(path, ' ')) {
    node = node->child(word);
    if (node == nullptr || !node->aliasOf.empty()) return {};
    nodes.push_back(node);
  }
  return nodes;
}

const CommandNode* defaultChild(const CommandNode& node) {
  const auto it = std::find_if(node.children.begin(), node.children.end(),
                               [](const CommandNode& child) { return child.byDefault; });
  return it == node.children.end() ? nullptr : &*it;
}

Status route(Walk& walk, std::span<const std::string> words) {
  const CommandNode& node = *walk.path.back();
  if (node.run != nullptr) {
    Args handed = walk.parameters;
    handed.insert(handed.end(), words.begin(), words.end());
    return walk.invoke(node.run, handed);
  }
  if (words.size() < node.minWords) return usageError(walk);
  if (node.check != nullptr) {
    if (auto err = walk.invoke(node.check, Args(words.begin(), words.end()))) return err;
  }
  if (words.empty()) {
    if (node.usageLine) return showContextHelp(node.word);
    const CommandNode* fallback = defaultChild(node);
    if (fallback == nullptr) return usageError(walk);
    walk.path.push_back(fallback);
    return route(walk, words);
  }
  const CommandNode* next = childFor(node, words.front());
  if (next == nullptr && node.unknown.empty()) return usageError(walk);
  if (next == nullptr) return MakeError(unknownText(walk, words.front()));
  if (next->live != LiveWords::kNone) walk.parameters.push_back(words.front());
  walk.path.push_back(next);
  return route(walk, words.subspan(1));
}

// A node's line with its path (parameters by placeholder), then the lines below it.
void collectHelpRows(const CommandNode& node, const std::string& path, std::vector<HelpRow>& rows) {
  const std::string here = path.empty() ? std::string(node.word) : path + " " + std::string(node.word);
  if (!node.help.description.empty()) {
    rows.push_back({node.help.suffix.empty() ? here : here + " " + std::string(node.help.suffix),
                    node.help.description});
  }
  for (const CommandNode& child : node.children) collectHelpRows(child, here, rows);
}

}  // namespace

const CommandNode* CommandNode::child(std::string_view name) const {
  const auto it = std::find_if(children.begin(), children.end(), [&](const CommandNode& c) { return c.word == name; });
  return it == children.end() ? nullptr : &*it;
}

const CommandNode& commandTree() { return kTree; }

Status callHandler(Handler handler, const Args& words) { return handler(words); }

namespace {

Status dispatchWords(std::string_view line, Invoker invoke) {
  const Args words = tokenize(line);
  if (words.empty()) return std::nullopt;
  const CommandNode* first = childFor(commandTree(), words.front());
  if (first == nullptr) {
    Print(unknownCommand(words.front()));
    return std::nullopt;
  }
  Walk walk{{first}, {}, invoke};
  return route(walk, std::span<const std::string>(words).subspan(1));
}

}  // namespace

Status dispatch(std::string_view line, Invoker invoke) {
  // An exception ends the command that threw it with a red error, never the session.
  try {
    return dispatchWords(line, invoke);
  } catch (const std::exception& e) {
    return MakeError(std::string(kInternalError) + ": " + e.what());
  } catch (...) {
    return MakeError(std::string(kInternalError));
  }
}

const CommandNode* findNode(std::string_view path) {
  const std::vector<const CommandNode*> nodes = nodesAt(path);
  return nodes.empty() ? nullptr : nodes.back();
}

Status dispatchBelow(std::string_view path, const Args& words, Invoker invoke) {
  Walk walk{nodesAt(path), {}, invoke};
  if (walk.path.empty()) return MakeError("unbekannter Befehl: " + std::string(path));
  return route(walk, words);
}

std::string usageLine(std::string_view verb) {
  const CommandNode* node = commandTree().child(verb);
  if (node == nullptr || !node->usageLine) return "";
  return std::string(verb) + " <" + childWords(*node, "|", false) + ">";
}

std::vector<HelpRow> helpRows() {
  std::vector<HelpRow> rows;
  for (const CommandNode& first : commandTree().children) {
    if (!first.aliasOf.empty()) continue;
    std::vector<HelpRow> group;
    collectHelpRows(first, "", group);
    if (group.empty()) continue;
    // An empty line between the verbs' groups.
    if (!rows.empty()) rows.push_back({"", ""});
    rows.insert(rows.end(), group.begin(), group.end());
  }
  return rows;
}

}  // namespace korvane::shell
