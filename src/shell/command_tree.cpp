#include "shell/command_tree.h"

#include <algorithm>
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
CommandNode arg(std::string_view word, HelpEntry help = {}) { return {.word = word, .help = help}; }

CommandNode showTree() {
  return {.word = "show", .usageLine = true, .unknown = "unbekanntes show-Ziel: %s\n  Optionen: %o", .children = {
      {.word = "system", .unknown = "unbekannter Unterbefehl: %p %s", .children = {
          {.word = "status", .byDefault = true, .run = showSystemStatus,
           .help = {"", "Systemstatus (Version, Uptime, RAM, Disk)"}},
          {.word = "version", .run = showSystemVersion, .help = {"", "OS + App Versionen"}},
          {.word = "performance", .run = showPerformance, .help = {"", "CPU, RAM, Load, Top-Prozesse"}},
      }},
      {.word = "network", .unknown = "unbekannter Unterbefehl: %p %s", .children = {
          {.word = "interfaces", .byDefault = true, .run = showNetworkInterfaces,
           .help = {"", "Netzwerk-Interfaces mit IPs"}},
          {.word = "routes", .run = showNetworkRoutes, .help = {"", "Routing-Tabelle"}},
          {.word = "arp", .run = showNetworkARP, .help = {"", "ARP-Cache"}},
      }},
      {.word = "ha", .run = ShowHA, .children = {arg("status", {"", "HA-Cluster Status und VIP"})}},
      {.word = "service", .run = ShowService, .children = {
          arg("status", {"", "Container + native Services"}), arg("api"), arg("ui"), arg("waf"), arg("haproxy"),
          arg("angie"), arg("crowdsec"), arg("postgres"), arg("redis"),
      }},
      {.word = "firewall", .run = ShowFirewall, .children = {arg("rules", {"", "nftables Regeln"}), arg("status")}},
      {.word = "dns", .run = ShowDNS, .children = {arg("status", {"", "Unbound DNS Status"}), arg("cache")}},
      {.word = "log", .run = ShowLog, .children = {
          arg("system", {"[N]", "Systemlog (letzte N Zeilen)"}), arg("korvane", {"[N]", "Korvane API Log"}),
          arg("waf"), arg("haproxy"), arg("angie"), arg("crowdsec"),
      }},
      {.word = "certificate", .run = ShowCertificate,
       .children = {arg("status", {"", "SSL-Zertifikat Ablaufdaten"})}},
  }};
}

CommandNode setTree() {
  return {.word = "set", .usageLine = true, .unknown = "unbekanntes set-Ziel: %s\n  Optionen: %o", .children = {
      {.word = "hostname", .run = SetHostname, .help = {"<name>", "Hostname setzen"}},
      {.word = "network", .minWords = 2, .usage = "set network <interface> <address|gateway|dns|dhcp> [wert]",
       .check = checkSetNetwork, .children = {
          {.word = "<if>", .live = LiveWords::kInterfaces, .unknown = "unbekannte Option: %s. Optionen: %o",
           .children = {
              {.word = "address", .run = setAddress, .help = {"<ip/pfx>", "IP-Adresse setzen"}},
              {.word = "gateway", .run = setGateway, .help = {"<gw>", "Gateway setzen"}},
              {.word = "dns", .run = setDNS, .help = {"<ip> [ip2]", "DNS-Server setzen"}},
              {.word = "dhcp", .run = setDHCP, .help = {"", "Interface auf DHCP umstellen"}},
              {.word = "mtu", .run = setMTU},
          }},
      }},
      {.word = "timezone", .run = SetTimezone, .help = {"<tz>", "Zeitzone setzen (z.B. Europe/Berlin)"}, .children = {
          arg("Europe/Berlin"), arg("Europe/Vienna"), arg("Europe/Zurich"), arg("UTC"), arg("America/New_York"),
          arg("America/Los_Angeles"), arg("Asia/Tokyo"),
      }},
      {.word = "ntp", .run = SetNTP, .children = {arg("server")}},
      {.word = "password", .run = SetPassword, .children = {arg("admin", {"", "Admin-Passwort ändern"})}},
  }};
}

CommandNode executeTree() {
  return {.word = "execute", .usageLine = true, .unknown = "unbekannte execute-Operation: %s\n  Optionen: %o",
          .children = {
      {.word = "reboot", .run = ExecuteReboot, .help = {"", "System neu starten"}},
      {.word = "shutdown", .run = ExecuteShutdown, .help = {"", "System herunterfahren"}},
      {.word = "system", .listedAs = "system update", .usage = "execute system update <os|app>", .children = {
          {.word = "update", .unknown = "unbekannte Option: %s. Optionen: %o", .children = {
              {.word = "os", .run = executeUpdateOS, .help = {"", "Betriebssystem-Update (APT)"}},
              {.word = "app", .run = executeUpdateApp, .help = {"", "App-Update (Container)"}},
          }},
      }},
      {.word = "ha", .usage = "execute ha failover", .unknown = "unbekannte HA-Operation: %s", .children = {
          {.word = "failover", .run = executeHAFailover, .help = {"", "Manuellen HA-Failover auslösen"}},
      }},
      {.word = "backup", .run = ExecuteBackup, .children = {arg("config", {"", "Konfigurations-Backup erstellen"})}},
      {.word = "restore", .run = ExecuteRestore, .children = {arg("config")}},
      {.word = "flush", .usage = "execute flush dns", .unknown = "unbekanntes Ziel: %s. Optionen: %o", .children = {
          {.word = "dns", .run = executeFlushDNS, .help = {"", "DNS-Cache leeren"}},
      }},
      {.word = "factory-reset", .run = ExecuteFactoryReset, .help = {"", "Auf Werkszustand zurücksetzen"}},
  }};
}

CommandNode diagnoseTree() {
  return {.word = "diagnose", .usageLine = true,
          .unknown = "unbekannte diagnose-Operation: %s\n  Optionen: %o", .children = {
      {.word = "ping", .run = DiagnosePing, .help = {"<host>", "ICMP Ping"}},
      {.word = "traceroute", .run = DiagnoseTraceroute, .help = {"<host>", "Traceroute"}},
      {.word = "nslookup", .run = DiagnoseNSLookup, .help = {"<domain>", "DNS-Abfrage"}},
      {.word = "port", .run = DiagnosePort, .help = {"<ip> <port>", "TCP-Port testen"}},
      {.word = "tcpdump", .run = DiagnoseTCPDump, .children = {
          {.word = "<if>", .live = LiveWords::kInterfaces, .help = {"[filter]", "Paket-Capture"}},
          arg("any"), arg("lo"),
      }},
      {.word = "top", .run = DiagnoseTop, .help = {"", "Prozess-Monitor"}},
      {.word = "netstat", .run = DiagnoseNetstat, .help = {"", "Netzwerk-Verbindungen"}},
      {.word = "speed", .run = DiagnoseSpeed},
  }};
}

// `help` offers the verbs that have a usage line.
CommandNode helpNode(const std::vector<CommandNode>& verbs) {
  CommandNode help{.word = "help", .run = showHelp};
  for (const CommandNode& verb : verbs) {
    if (verb.usageLine) help.children.push_back(arg(verb.word));
  }
  return help;
}

// Tab offers the root's words in this order; `ex` and `logout` only dispatch.
CommandNode buildCommandTree() {
  CommandNode root{.children = {showTree(), setTree(), executeTree(), diagnoseTree()}};
  root.children.push_back({.word = "sh", .aliasOf = "show", .offers = {"system", "network", "service", "ha"},
                           .offersLeaves = true});
  root.children.push_back({.word = "diag", .aliasOf = "diagnose", .offers = {"ping", "tcpdump"}});
  root.children.push_back(helpNode(root.children));
  root.children.push_back({.word = "exit", .run = exitShell, .help = {"", "Shell beenden"}});
  root.children.push_back({.word = "quit", .aliasOf = "exit"});
  root.children.push_back({.word = "?", .aliasOf = "help"});
  root.children.push_back({.word = "ex", .aliasOf = "execute", .offered = false});
  root.children.push_back({.word = "logout", .aliasOf = "exit", .offered = false});
  return root;
}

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
  const std::string_view format = walk.path.back()->unknown;
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char next = i + 1 < format.size() ? format[i + 1] : '\0';
    if (format[i] == '%' && (next == 's' || next == 'p' || next == 'o')) {
      out += next == 's' ? std::string(word) : next == 'p' ? pathText(walk) : childWords(*walk.path.back(), ", ", true);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// The nearest usage up the path; a verb's own is its usage line.
Error usageError(const Walk& walk) {
  for (auto it = walk.path.rbegin(); it != walk.path.rend(); ++it) {
    if (!(*it)->usage.empty()) return Error{"usage: " + std::string((*it)->usage)};
  }
  return Error{"usage: " + usageLine(walk.path.front()->word)};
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

}  // namespace

const CommandNode* CommandNode::child(std::string_view name) const {
  const auto it = std::find_if(children.begin(), children.end(), [&](const CommandNode& c) { return c.word == name; });
  return it == children.end() ? nullptr : &*it;
}

const CommandNode& commandTree() {
  static const CommandNode tree = buildCommandTree();
  return tree;
}

namespace {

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

}  // namespace

Status callHandler(Handler handler, const Args& words) { return handler(words); }

Status dispatch(std::string_view line, Invoker invoke) {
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

namespace {

void collectHelpRows(const CommandNode& node, const std::string& path, std::vector<HelpRow>& rows) {
  const std::string here = path.empty() ? std::string(node.word) : path + " " + std::string(node.word);
  if (!node.help.description.empty()) {
    rows.push_back({node.help.suffix.empty() ? here : here + " " + std::string(node.help.suffix),
                    node.help.description});
  }
  for (const CommandNode& child : node.children) collectHelpRows(child, here, rows);
}

}  // namespace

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
