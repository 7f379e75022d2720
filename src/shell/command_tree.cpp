/*
 * Keeps the shell's words as nested constant arrays and derives the help rows, usage lines and
 * option lists from them. A node points to the words that may follow it through `routes` or
 * `offers`, so the lists are written leaf first and joined at the root, kTree. child and findNode
 * walk down by exact words, while helpRows recurses through routes and offers alike. Because these
 * readers share one table, adding, moving or flagging an entry changes the help text as well as
 * what a typed line reaches.
 */
#include "shell/command_tree.h"

#include <algorithm>

#include "core/text.h"
#include "shell/builtins.h"
#include "shell/commands/diagnose.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_ha.h"
#include "shell/commands/execute_power.h"
#include "shell/commands/set.h"
#include "shell/commands/set_network.h"
#include "shell/commands/show.h"

namespace korvane::shell {
namespace {

using namespace korvane::commands;

// A word Tab offers after a command, handed to it like any other word.
constexpr CommandNode arg(std::string_view word, Listing listed = {}) { return {.word = word, .listed = listed}; }
// A word Tab offers that names a value the command takes, never typed as a prefix.
constexpr CommandNode value(std::string_view word, Listing listed = {}) {
  return {.word = word, .listed = listed, .value = true};
}
// A description that `?` shows, without a row of its own in the full reference.
constexpr Listing about(std::string_view description, std::string_view suffix = {}) {
  // `reference` false drops this node's own row and nothing else: collectHelpRows still goes on to
  // the nodes below. `show system` has no row this way, while `show system status` keeps its own.
  return {.suffix = suffix, .description = description, .reference = false};
}

// The table is constant data, so the shell's start builds nothing for it. Each verb's
// lists stand before the verb; a list's order is the order of help, options and Tab.

// ---- show ---------------------------------------------------------------------------

constexpr CommandNode kShowSystem[] = {
    {.word = "status", .run = showSystemStatus, .listed = {"", "Systemstatus (Version, Uptime, RAM, Disk)"}},
    {.word = "version", .run = showSystemVersion, .listed = {"", "OS + App Versionen"}},
    {.word = "performance", .run = showPerformance, .listed = {"", "CPU, RAM, Load, Top-Prozesse"}},
};
constexpr CommandNode kShowNetwork[] = {
    {.word = "interfaces", .run = showNetworkInterfaces, .listed = {"", "Netzwerk-Interfaces mit IPs"}},
    {.word = "routes", .run = showNetworkRoutes, .listed = {"", "Routing-Tabelle"}},
    {.word = "arp", .run = showNetworkARP, .listed = {"", "ARP-Cache"}},
};
constexpr CommandNode kShowHAWords[] = {arg("status", {"", "HA-Cluster Status und VIP"})};
constexpr CommandNode kShowServiceWords[] = {
    value("status", {"", "Container + native Services"}),
    value("api", about("nur dieser Container")),
    value("ui", about("nur dieser Container")),
    value("waf", about("nur dieser Container")),
    value("haproxy", about("nur dieser Container")),
    value("angie", about("nur dieser Container")),
    value("crowdsec", about("nur dieser Container")),
    value("postgres", about("nur dieser Container")),
    value("redis", about("nur dieser Container")),
};
constexpr CommandNode kShowFirewallWords[] = {
    arg("rules", {"", "nftables Regeln"}),
    arg("status", about("Status und Regeln")),
};
constexpr CommandNode kShowDNSWords[] = {
    arg("status", {"", "Unbound DNS Status"}),
    arg("cache", about("Status und Cache-Statistik")),
};
constexpr CommandNode kShowLogWords[] = {
    value("system", {"[N]", "Systemlog (letzte N Zeilen)"}), value("korvane", {"[N]", "Korvane API Log"}),
    value("waf", about("WAF Log", "[N]")), value("haproxy", about("HAProxy Log", "[N]")),
    value("angie", about("Angie Log", "[N]")), value("crowdsec", about("CrowdSec Log", "[N]")),
};
constexpr CommandNode kShowCertificateWords[] = {arg("status", {"", "SSL-Zertifikat Ablaufdaten"})};
// Shared by `show configuration diff` and `execute restore config`, so a change to this list shows
// after both.
constexpr CommandNode kArchiveWords[] = {arg("<archive>", about("Archiv im Backup-Verzeichnis, oder ein Pfad"))};
constexpr CommandNode kShowConfigurationWords[] = {
    arg("<archive>", {.description = "Konfiguration eines Backups", .late = true}),
    {.word = "diff", .offers = kArchiveWords,
     .listed = {.suffix = "<archive>", .description = "Was eine Wiederherstellung ändern würde", .late = true}},
};

// `system` and `network` route their next word and name a default, so `show system` alone runs the
// status handler. The nodes with `run` get the remaining words as arguments, whether or not
// `offers` lists them. An unknown word under a router fills its template: `show system foo` gives
// `unbekannter Unterbefehl: show system foo`.
constexpr CommandNode kShow[] = {
    {.word = "system", .routes = kShowSystem, .byDefault = "status", .unknown = "unbekannter Unterbefehl: %p %s",
     .listed = about("Status, Versionen, Leistung")},
    {.word = "network", .routes = kShowNetwork, .byDefault = "interfaces", .unknown = "unbekannter Unterbefehl: %p %s",
     .listed = about("Interfaces, Routen, ARP-Cache")},
    {.word = "ha", .run = ShowHA, .offers = kShowHAWords, .listed = about("HA-Cluster Status und VIP")},
    {.word = "service", .run = ShowService, .offers = kShowServiceWords, .listed = about("Container + native Services")},
    {.word = "firewall", .run = ShowFirewall, .offers = kShowFirewallWords, .listed = about("nftables Status und Regeln")},
    {.word = "dns", .run = ShowDNS, .offers = kShowDNSWords, .listed = about("Unbound DNS Status und Cache")},
    {.word = "log", .run = ShowLog, .offers = kShowLogWords, .listed = about("System- und Container-Logs")},
    {.word = "certificate", .run = ShowCertificate, .offers = kShowCertificateWords,
     .listed = about("SSL-Zertifikat Ablaufdaten")},
    {.word = "configuration", .run = ShowConfiguration, .offers = kShowConfigurationWords,
     .usage = "show configuration [<archive> | diff <archive>]",
     .listed = {.description = "Konfiguration, Geheimnisse maskiert", .late = true}},
};

// ---- set ----------------------------------------------------------------------------

constexpr CommandNode kSetNetworkOptions[] = {
    {.word = "address", .run = setAddress, .usage = "%p <ip/prefix>", .listed = {"<ip/pfx>", "IP-Adresse setzen"}},
    {.word = "gateway", .run = setGateway, .usage = "%p <ip>", .listed = {"<gw>", "Gateway setzen"}},
    {.word = "dns", .run = setDNS, .usage = "%p <ip1> [ip2]", .listed = {"<ip> [ip2]", "DNS-Server setzen"}},
    {.word = "dhcp", .run = setDHCP, .listed = {"", "Interface auf DHCP umstellen"}},
    {.word = "mtu", .run = setMTU, .usage = "%p <wert>", .listed = about("MTU setzen", "<wert>")},
};
// A single parameter route, so whatever word stands here is taken as the interface, and `check`
// gets it before the option after it is routed. `%o` is filled from kSetNetworkOptions, so a wrong
// option is answered with `address, gateway, dns, dhcp, mtu`.
constexpr CommandNode kSetNetwork[] = {
    {.word = "<if>", .check = checkSetNetwork, .routes = kSetNetworkOptions,
     .unknown = "unbekannte Option: %s. Optionen: %o", .listed = about("Name des Interfaces, z.B. eth0")},
};
constexpr CommandNode kSetTimezoneWords[] = {
    value("Europe/Berlin"), value("Europe/Vienna"), value("Europe/Zurich"), value("UTC"), value("America/New_York"),
    value("America/Los_Angeles"), value("Asia/Tokyo"),
};
constexpr CommandNode kSetNTPWords[] = {arg("server", about("NTP-Server setzen", "<ip-oder-hostname>"))};
constexpr CommandNode kSetPasswordWords[] = {arg("admin", {"", "Admin-Passwort ändern"})};

// `usage` also covers the nodes below that have none. `dhcp` has no form of its own and neither
// has `<if>`, so a usage error from `set network eth0 dhcp` shows the form of `network`, whereas
// `mtu` shows its own with `%p` filled in.
constexpr CommandNode kSet[] = {
    {.word = "hostname", .run = SetHostname, .usage = "set hostname <name>", .listed = {"<name>", "Hostname setzen"}},
    {.word = "network", .routes = kSetNetwork, .usage = "set network <interface> <address|gateway|dns|dhcp> [wert]",
     .listed = about("Interface einstellen (Adresse, Gateway, DNS, DHCP, MTU)")},
    {.word = "timezone", .run = SetTimezone, .offers = kSetTimezoneWords,
     .listed = {"<tz>", "Zeitzone setzen (z.B. Europe/Berlin)"}},
    {.word = "ntp", .run = SetNTP, .offers = kSetNTPWords, .usage = "set ntp server <ip-oder-hostname>",
     .listed = about("Zeitserver setzen")},
    {.word = "password", .run = SetPassword, .offers = kSetPasswordWords, .listed = about("Passwort ändern")},
};

// ---- execute ------------------------------------------------------------------------

constexpr CommandNode kExecuteUpdate[] = {
    {.word = "os", .run = executeUpdateOS, .listed = {"", "Betriebssystem-Update (APT)"}},
    {.word = "app", .run = executeUpdateApp, .listed = {"", "App-Update (Container)"}},
};
constexpr CommandNode kExecuteSystem[] = {
    {.word = "update", .routes = kExecuteUpdate, .unknown = "unbekannte Option: %s. Optionen: %o",
     .listed = about("Betriebssystem oder App aktualisieren")},
};
constexpr CommandNode kExecuteHA[] = {
    {.word = "failover", .run = executeHAFailover, .listed = {"", "Manuellen HA-Failover auslösen"}},
};
constexpr CommandNode kExecuteBackupWords[] = {arg("config", {"", "Konfigurations-Backup erstellen"})};
// `config` is an offer, not a route, so ExecuteRestore receives it as an argument with the archive
// after it; nesting `offers` under it changes what is suggested, not what runs.
constexpr CommandNode kExecuteRestoreWords[] = {
    {.word = "config", .offers = kArchiveWords,
     .listed = about("Konfigurations-Backup einspielen", "<backup-datei.tar.gz>")},
};
constexpr CommandNode kExecuteFlush[] = {
    {.word = "dns", .run = executeFlushDNS, .listed = {"", "DNS-Cache leeren"}},
};

// `option` renames `system` in the option list alone: optionList gives `reboot, shutdown, system
// update, ha, backup, restore, flush, factory-reset`, while the usage line says `system`.
// `support-bundle` is `late` and appears in neither, though it can be typed like the rest.
constexpr CommandNode kExecute[] = {
    {.word = "reboot", .run = ExecuteReboot, .listed = {"", "System neu starten"}},
    {.word = "shutdown", .run = ExecuteShutdown, .listed = {"", "System herunterfahren"}},
    {.word = "system", .routes = kExecuteSystem, .usage = "execute system update <os|app>",
     .listed = {.description = "System-Updates", .option = "system update", .reference = false}},
    {.word = "ha", .routes = kExecuteHA, .usage = "execute ha failover", .unknown = "unbekannte HA-Operation: %s",
     .listed = about("HA-Cluster")},
    {.word = "backup", .run = ExecuteBackup, .offers = kExecuteBackupWords, .listed = about("Backup erstellen")},
    {.word = "restore", .run = ExecuteRestore, .offers = kExecuteRestoreWords,
     .usage = "execute restore config <backup-datei.tar.gz>", .listed = about("Backup wiederherstellen")},
    {.word = "flush", .routes = kExecuteFlush, .usage = "execute flush dns",
     .unknown = "unbekanntes Ziel: %s. Optionen: %o", .listed = about("Cache leeren")},
    {.word = "factory-reset", .run = ExecuteFactoryReset, .listed = {"", "Auf Werkszustand zurücksetzen"}},
    {.word = "support-bundle", .run = ExecuteSupportBundle,
     .listed = {.description = "Support-Archiv erstellen, Geheimnisse maskiert", .late = true}},
};

// ---- diagnose -----------------------------------------------------------------------

constexpr CommandNode kDiagnoseTCPDumpWords[] = {
    arg("<if>", {"[filter]", "Paket-Capture"}),
    value("any", about("alle Interfaces", "[filter]")),
    value("lo", about("Loopback", "[filter]")),
};

// Paging is inherited downwards and `diagnose` itself does not set it, so `netstat` asks for it
// here and its siblings run without the pager. `tcpdump` has no reference row of its own; the row
// comes from its first offer and reads `diagnose tcpdump <if> [filter]`.
constexpr CommandNode kDiagnose[] = {
    {.word = "ping", .run = DiagnosePing, .usage = "diagnose ping <host> [count]", .listed = {"<host>", "ICMP Ping"}},
    {.word = "traceroute", .run = DiagnoseTraceroute, .usage = "diagnose traceroute <host>",
     .listed = {"<host>", "Traceroute"}},
    {.word = "nslookup", .run = DiagnoseNSLookup, .usage = "diagnose nslookup <domain> [dns-server]",
     .listed = {"<domain>", "DNS-Abfrage"}},
    {.word = "port", .run = DiagnosePort, .usage = "diagnose port <ip> <port>", .listed = {"<ip> <port>", "TCP-Port testen"}},
    {.word = "tcpdump", .run = DiagnoseTCPDump, .offers = kDiagnoseTCPDumpWords,
     .usage = "diagnose tcpdump <interface> [filter]\n  Beispiel: diagnose tcpdump eth0 port 80",
     .listed = about("Paket-Capture")},
    {.word = "top", .run = DiagnoseTop, .listed = {"", "Prozess-Monitor"}},
    {.word = "netstat", .run = DiagnoseNetstat, .listed = {"", "Netzwerk-Verbindungen"}, .paged = true},
    {.word = "speed", .run = DiagnoseSpeed, .listed = about("Download-Geschwindigkeit (braucht Internet)")},
};

// ---- The first word -----------------------------------------------------------------

constexpr CommandNode kHelpWords[] = {arg("<verb>")};
// What Tab shows after the aliases: a few targets, `sh`'s without what follows them.
constexpr CommandNode kShOffers[] = {arg("system"), arg("network"), arg("service"), arg("ha")};
constexpr CommandNode kDiagOffers[] = {arg("ping"), {.word = "tcpdump", .offers = kDiagnoseTCPDumpWords}};

// Tab offers the first words in this order.
constexpr CommandNode kFirstWords[] = {
    {.word = "show", .routes = kShow, .unknown = "unbekanntes show-Ziel: %s\n  Optionen: %o",
     .listed = about("Zustand anzeigen"), .paged = true},
    {.word = "set", .routes = kSet, .unknown = "unbekanntes set-Ziel: %s\n  Optionen: %o",
     .listed = about("Einstellungen ändern")},
    {.word = "execute", .routes = kExecute, .unknown = "unbekannte execute-Operation: %s\n  Optionen: %o",
     .listed = about("Aktionen ausführen")},
    {.word = "diagnose", .routes = kDiagnose, .unknown = "unbekannte diagnose-Operation: %s\n  Optionen: %o",
     .listed = about("Netzwerk-Diagnose")},
    {.word = "sh", .alias = {"show"}, .offers = kShOffers},
    {.word = "diag", .alias = {"diagnose"}, .offers = kDiagOffers},
    {.word = "help", .run = showHelp, .offers = kHelpWords,
     .listed = about("Befehlsreferenz, oder was nach einem Befehl folgen kann", "[befehl]"), .paged = true},
    {.word = "exit", .run = exitShell, .listed = {"", "Shell beenden"}},
    {.word = "quit", .alias = {"exit"}},
    {.word = "?", .alias = {"help"}},
    {.word = "ex", .alias = {.of = "execute", .offered = false}},
    {.word = "logout", .alias = {.of = "exit", .offered = false}},
};

constexpr CommandNode kTree{.routes = kFirstWords};

// A node's row with its path (parameters by placeholder), then the rows below it; only
// the late rows, or only the others.
void collectHelpRows(const CommandNode& node, const std::string& path, std::vector<HelpRow>& rows, bool late) {
  const std::string here = path.empty() ? std::string(node.word) : path + " " + std::string(node.word);
  // A node that fails one of these tests loses its own row, but the walk continues below it, so a
  // router without a row does not hide its commands. The `late` test sends a row to exactly one of
  // the two passes.
  if (!node.listed.description.empty() && node.listed.reference && node.listed.late == late) {
    // The suffix goes into the row and not into `here`, which would carry it into the paths of the
    // nodes below. `set network <if> dns` becomes `set network <if> dns <ip> [ip2]` for this row
    // alone.
    rows.push_back({withSuffix(here, node.listed), node.listed.description});
  }
  // Both lists are walked, since words a handler parses itself, such as `rules` under `show
  // firewall`, have rows too. Aliases need no test at this depth as long as they stand among the
  // first words, where helpRows leaves them out.
  for (const CommandNode& route : node.routes) collectHelpRows(route, here, rows, late);
  for (const CommandNode& word : node.offers) collectHelpRows(word, here, rows, late);
}

// The fixed words a node routes to, joined by `separator`, named as an option list does or bare.
std::string routeWords(const CommandNode& node, std::string_view separator, bool asOptions) {
  std::string words;
  for (const CommandNode& route : node.routes) {
    // A word added later stays out, so the usage lines and option lists keep their bytes.
    if (route.isAlias() || route.parameter() || route.listed.late) continue;
    // Tested on the text built so far, not on the position, so a skipped route leaves no doubled
    // or leading separator.
    if (!words.empty()) words += separator;
    // An empty `option` falls back to the word. The usage line passes false and so keeps to the
    // single word that is typed at this place.
    words += asOptions && !route.listed.option.empty() ? route.listed.option : route.word;
  }
  return words;
}

}  // namespace

std::string withSuffix(std::string words, const Listing& listed) {
  return listed.suffix.empty() ? words : words + " " + std::string(listed.suffix);
}

// Compares the stored word literally: no prefixes, and a parameter matches by its placeholder, so
// `<if>` is found and `eth0` is not. The first match wins, so a word repeated in one list would
// hide the later entry.
const CommandNode* CommandNode::child(std::string_view name) const {
  const auto it = std::find_if(routes.begin(), routes.end(), [&](const CommandNode& c) { return c.word == name; });
  return it == routes.end() ? nullptr : &*it;
}

const CommandNode& commandTree() { return kTree; }

// Decided by the routes alone, which leaves out `help` and `exit`, and also the aliases, since
// `sh` has `offers` but no routes.
bool isVerb(const CommandNode& first) { return !first.routes.empty(); }

std::string usageLine(std::string_view verb) {
  const CommandNode* node = commandTree().child(verb);
  // child finds an alias too, but it has no routes, so `sh` gives an empty string like an unknown
  // word. For `set` the result is `set <hostname|network|timezone|ntp|password>`.
  if (node == nullptr || !isVerb(*node)) return "";
  return std::string(verb) + " <" + routeWords(*node, "|", false) + ">";
}

std::string optionList(const CommandNode& node) { return routeWords(node, ", ", true); }

// Walks each first word that is no alias twice, once for its normal rows and once for the late
// ones. Normal rows are grouped by verb as they come, while the late rows of the whole table wait
// in one list until the end.
std::vector<HelpRow> helpRows() {
  std::vector<HelpRow> rows;
  std::vector<HelpRow> late;
  for (const CommandNode& first : commandTree().routes) {
    if (first.isAlias()) continue;
    std::vector<HelpRow> group;
    collectHelpRows(first, "", group, false);
    collectHelpRows(first, "", late, true);
    // Comes after the late pass, so a verb with nothing but late rows still delivers them. `help`
    // yields no normal row, and leaving here keeps it from adding an empty line for a group that
    // has no rows.
    if (group.empty()) continue;
    // An empty line between the verbs' groups.
    if (!rows.empty()) rows.push_back({"", ""});
    rows.insert(rows.end(), group.begin(), group.end());
  }
  // Without late rows the reference ends on its last group and not on an empty line.
  if (late.empty()) return rows;
  rows.push_back({"", ""});
  rows.insert(rows.end(), late.begin(), late.end());
  return rows;
}

// Follows `routes` and not `offers`: `set network <if> dns` is found, `show log system` is not,
// because `system` is an argument of ShowLog there.
const CommandNode* findNode(std::string_view path) {
  const CommandNode* node = &commandTree();
  for (const std::string& word : Split(path, ' ')) {
    node = node->child(word);
    // An alias on the way ends the search instead of being followed, so callers have to pass the
    // full words: `sh system` gives none where `show system` finds its node.
    if (node == nullptr || node->isAlias()) return nullptr;
  }
  return node;
}

}  // namespace korvane::shell
