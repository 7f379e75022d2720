/*
 * Feeds typed command lines to the shell's dispatch and compares three results: the handlers
 * reached with their words, the text printed and the error returned. routeRecorded passes an
 * invoker that notes the call in gCalls and does not run the handler, so "execute reboot" can go
 * through the real command tree without effect. Where dispatch or a verb dispatcher is called
 * without an invoker, handlers run for real, so those tables hold lines that just print, fail or
 * end the process. Further tests walk the tree, the help rows and the completer and route what
 * they offer, which keeps these in step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "shell/builtins.h"
#include "shell/command_tree.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_ha.h"
#include "shell/commands/execute_power.h"
#include "shell/commands/set.h"
#include "shell/commands/set_network.h"
#include "shell/commands/show.h"
#include "shell/completer.h"
#include "shell/router.h"
#include "shell/shell.h"

namespace korvane::shell {
namespace {

using commands::OutputCapture;

// ---- The texts, written out byte for byte -------------------------------------------

const std::string kFullHelp =
    "\033[1m\n  Korvane Shell — Befehlsreferenz\033[0m\n"
    "\033[2m  "
    "──────────────────────────────────────────────────────\033[0m\n"
    "\n"
    "  \033[36mshow system status\033[0m              \033[2mSystemstatus (Version, Uptime, RAM, Disk)\033[0m\n"
    "  \033[36mshow system version\033[0m             \033[2mOS + App Versionen\033[0m\n"
    "  \033[36mshow system performance\033[0m         \033[2mCPU, RAM, Load, Top-Prozesse\033[0m\n"
    "  \033[36mshow network interfaces\033[0m         \033[2mNetzwerk-Interfaces mit IPs\033[0m\n"
    "  \033[36mshow network routes\033[0m             \033[2mRouting-Tabelle\033[0m\n"
    "  \033[36mshow network arp\033[0m                \033[2mARP-Cache\033[0m\n"
    "  \033[36mshow ha status\033[0m                  \033[2mHA-Cluster Status und VIP\033[0m\n"
    "  \033[36mshow service status\033[0m             \033[2mContainer + native Services\033[0m\n"
    "  \033[36mshow firewall rules\033[0m             \033[2mnftables Regeln\033[0m\n"
    "  \033[36mshow dns status\033[0m                 \033[2mUnbound DNS Status\033[0m\n"
    "  \033[36mshow log system [N]\033[0m             \033[2mSystemlog (letzte N Zeilen)\033[0m\n"
    "  \033[36mshow log korvane [N]\033[0m            \033[2mKorvane API Log\033[0m\n"
    "  \033[36mshow certificate status\033[0m         \033[2mSSL-Zertifikat Ablaufdaten\033[0m\n"
    "\n"
    "  \033[36mset hostname <name>\033[0m             \033[2mHostname setzen\033[0m\n"
    "  \033[36mset network <if> address <ip/pfx>\033[0m \033[2mIP-Adresse setzen\033[0m\n"
    "  \033[36mset network <if> gateway <gw>\033[0m   \033[2mGateway setzen\033[0m\n"
    "  \033[36mset network <if> dns <ip> [ip2]\033[0m \033[2mDNS-Server setzen\033[0m\n"
    "  \033[36mset network <if> dhcp\033[0m           \033[2mInterface auf DHCP umstellen\033[0m\n"
    "  \033[36mset timezone <tz>\033[0m               \033[2mZeitzone setzen (z.B. Europe/Berlin)\033[0m\n"
    "  \033[36mset password admin\033[0m              \033[2mAdmin-Passwort ändern\033[0m\n"
    "\n"
    "  \033[36mexecute reboot\033[0m                  \033[2mSystem neu starten\033[0m\n"
    "  \033[36mexecute shutdown\033[0m                \033[2mSystem herunterfahren\033[0m\n"
    "  \033[36mexecute system update os\033[0m        \033[2mBetriebssystem-Update (APT)\033[0m\n"
    "  \033[36mexecute system update app\033[0m       \033[2mApp-Update (Container)\033[0m\n"
    "  \033[36mexecute ha failover\033[0m             \033[2mManuellen HA-Failover auslösen\033[0m\n"
    "  \033[36mexecute backup config\033[0m           \033[2mKonfigurations-Backup erstellen\033[0m\n"
    "  \033[36mexecute flush dns\033[0m               \033[2mDNS-Cache leeren\033[0m\n"
    "  \033[36mexecute factory-reset\033[0m           \033[2mAuf Werkszustand zurücksetzen\033[0m\n"
    "\n"
    "  \033[36mdiagnose ping <host>\033[0m            \033[2mICMP Ping\033[0m\n"
    "  \033[36mdiagnose traceroute <host>\033[0m      \033[2mTraceroute\033[0m\n"
    "  \033[36mdiagnose nslookup <domain>\033[0m      \033[2mDNS-Abfrage\033[0m\n"
    "  \033[36mdiagnose port <ip> <port>\033[0m       \033[2mTCP-Port testen\033[0m\n"
    "  \033[36mdiagnose tcpdump <if> [filter]\033[0m  \033[2mPaket-Capture\033[0m\n"
    "  \033[36mdiagnose top\033[0m                    \033[2mProzess-Monitor\033[0m\n"
    "  \033[36mdiagnose netstat\033[0m                \033[2mNetzwerk-Verbindungen\033[0m\n"
    "\n"
    "  \033[36mexit\033[0m                            \033[2mShell beenden\033[0m\n"
    "\n"
    "  \033[36mshow configuration\033[0m              \033[2mKonfiguration, Geheimnisse maskiert\033[0m\n"
    "  \033[36mshow configuration <archive>\033[0m    \033[2mKonfiguration eines Backups\033[0m\n"
    "  \033[36mshow configuration diff <archive>\033[0m \033[2mWas eine Wiederherstellung ändern würde\033[0m\n"
    "  \033[36mexecute support-bundle\033[0m          \033[2mSupport-Archiv erstellen, Geheimnisse maskiert\033[0m\n"
    "\n"
    "\033[2m  Tab: Auto-Vervollständigung  ↑↓: Verlauf  Ctrl+R: Suche\033[0m\n"
    "\n";

// Printed for a bare verb, with an empty line before and after. The words stand in the order in
// which Tab offers them. "configuration" is missing although "show ?" lists it: words marked late
// in the tree stay out of the usage lines.
const std::string kShowUsage = "\n  \033[36mshow <system|network|ha|service|firewall|dns|log|certificate>\033[0m\n\n";
const std::string kSetUsage = "\n  \033[36mset <hostname|network|timezone|ntp|password>\033[0m\n\n";
// "support-bundle" is a late word, so "execute ?" lists it but this line does not.
const std::string kExecuteUsage =
    "\n  \033[36mexecute <reboot|shutdown|system|ha|backup|restore|flush|factory-reset>\033[0m\n\n";
// "speed" stands here although kFullHelp has no row for it, so the two texts cannot be derived
// from one another.
const std::string kDiagnoseUsage =
    "\n  \033[36mdiagnose <ping|traceroute|nslookup|port|tcpdump|top|netstat|speed>\033[0m\n\n";

// Expects the word as it is displayed, not as it was typed: for a typed "a\x01" "b" the caller
// passes "a?b". The text belongs to the printed output; an unknown first word is answered without
// an error.
std::string unknownText(const std::string& word) {
  return "\n  Unbekannter Befehl: \033[33m" + word + "\033[0m\n" +
         "\033[2m  Tippe 'help' für verfügbare Befehle oder '?' für Kontext-Hilfe.\033[0m\n\n";
}

// ---- Routing through the real tree, handlers recorded instead of run -----------------

struct Call {
  // Compared by address, so a case passes when exactly this function was reached.
  Handler handler;
  // What was left for the handler after routing, with quotes removed and keyword prefixes written
  // out in full.
  Args words;
  // Compares handler and words, which lets whole call lists be compared with their order: for `set
  // network` the check has to come before the option's handler.
  bool operator==(const Call&) const = default;
};
// Shared by the recording invokers, which are plain functions without state of their own.
// routeRecorded empties it before it dispatches, so what it returns belongs to one line.
std::vector<Call> gCalls;

Status recordCall(Handler handler, const Args& words) {
  gCalls.push_back({handler, words});
  return std::nullopt;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Call;
// otherwise a failed comparison would show raw bytes. The cast is needed because a function
// pointer put into a stream converts to bool and would print as 1.
void PrintTo(const Call& call, std::ostream* os) {
  *os << reinterpret_cast<const void*>(call.handler) << testing::PrintToString(call.words);
}

// The outcome of one line. The calls are a copy of gCalls, so a later routeRecorded does not
// change a result that a test still holds.
struct Routed {
  std::vector<Call> calls;
  std::string printed;
  // Empty when dispatch returned no error, so an error with an empty message would look the same
  // as success.
  std::string error;
};

// Clears the old calls, starts the capture, dispatches, and builds the result while the capture is
// still alive. The order matters: output printed before `out` exists would be missed, and calls of
// an earlier line would be counted for this one. Pass another invoker to choose what the handlers
// answer.
Routed routeRecorded(std::string_view line, Invoker invoke = recordCall) {
  gCalls.clear();
  OutputCapture out;
  const Status err = dispatch(line, invoke);
  return {gCalls, out.text(), err ? err->message : ""};
}

// A line, the handlers it reaches with their words, and what the table answers itself.
struct RoutedCase {
  std::string line;
  std::vector<Call> calls;
  // An omitted error or printed text is still checked and has to be empty. The error comes before
  // the printed text, so a case that expects output writes "" for the error first.
  std::string error = "";
  std::string printed = "";
};

// Uses EXPECT throughout, so one wrong line does not hide the results of the lines behind it; the
// trace names the line that failed.
void expectRouted(std::span<const RoutedCase> cases) {
  for (const RoutedCase& c : cases) {
    SCOPED_TRACE(c.line);
    const Routed routed = routeRecorded(c.line);
    EXPECT_EQ(routed.calls, c.calls);
    EXPECT_EQ(routed.printed, c.printed);
    EXPECT_EQ(routed.error, c.error);
  }
}

// Every line the table routes: the handlers it reaches with their words, or the text the
// table answers with itself (printed, or the error) while nothing runs.
TEST(ShellDispatch, LinesThroughTheTable) {
  using namespace commands;
  // Stands for a handler that was reached with no words left over.
  const Args none;
  // Starts with the line break because it is joined directly to the refused word, as in
  // "unbekanntes show-Ziel: gamma" and then the options on a line of their own.
  const std::string showOptions = "\n  Optionen: system, network, ha, service, firewall, dns, log, certificate";
  // Expected while the option is still missing. It comes before the interface check: "set network
  // eth9" records no call at all.
  const std::string setNetwork = "usage: set network <interface> <address|gateway|dns|dhcp> [wert]";
  // Answers both a missing word and a wrong one in the place of "update", as in "execute system
  // upgrade os". Once "update" has matched, a wrong last word gets its own text that names the
  // options.
  const std::string update = "usage: execute system update <os|app>";
  const RoutedCase cases[] = {
      // ---- Reached
      {"show system", {{showSystemStatus, none}}},
      {"show system status", {{showSystemStatus, none}}},
      {"show system status now", {{showSystemStatus, {"now"}}}},
      {"sh system version extra", {{showSystemVersion, {"extra"}}}},
      {"show system performance", {{showPerformance, none}}},
      {"show network", {{showNetworkInterfaces, none}}},
      {"sh network interfaces", {{showNetworkInterfaces, none}}},
      {"show network routes", {{showNetworkRoutes, none}}},
      {"show network arp x", {{showNetworkARP, {"x"}}}},
      {"show ha", {{ShowHA, none}}},
      {"sh ha status", {{ShowHA, {"status"}}}},
      {"show service api", {{ShowService, {"api"}}}},
      {"show firewall rules", {{ShowFirewall, {"rules"}}}},
      {"show dns cache", {{ShowDNS, {"cache"}}}},
      {"show log system 50", {{ShowLog, {"system", "50"}}}},
      {"show certificate", {{ShowCertificate, none}}},
      {"set hostname 'my host'", {{SetHostname, {"my host"}}}},
      {"set hostname \"my host\"", {{SetHostname, {"my host"}}}},
      {"set hostname ''", {{SetHostname, none}}},
      {"set hostname 'abc", {{SetHostname, {"abc"}}}},
      {"set network eth0 address 10.0.0.5/24", {{checkSetNetwork, {"eth0", "address", "10.0.0.5/24"}}, {setAddress, {"eth0", "10.0.0.5/24"}}}},
      {"set network ens3 gateway 10.0.0.1", {{checkSetNetwork, {"ens3", "gateway", "10.0.0.1"}},
                                             {setGateway, {"ens3", "10.0.0.1"}}}},
      {"set network eth0 dns 1.1.1.1 9.9.9.9", {{checkSetNetwork, {"eth0", "dns", "1.1.1.1", "9.9.9.9"}},
                                                {setDNS, {"eth0", "1.1.1.1", "9.9.9.9"}}}},
      {"set network dns dhcp", {{checkSetNetwork, {"dns", "dhcp"}}, {setDHCP, {"dns"}}}},
      {"set network eth0 mtu", {{checkSetNetwork, {"eth0", "mtu"}}, {setMTU, {"eth0"}}}},
      {"set timezone Europe/Berlin", {{SetTimezone, {"Europe/Berlin"}}}},
      {"set ntp server 10.0.0.1", {{SetNTP, {"server", "10.0.0.1"}}}},
      {"set password admin", {{SetPassword, {"admin"}}}},
      {"execute reboot", {{ExecuteReboot, none}}},
      {"ex reboot now", {{ExecuteReboot, {"now"}}}},
      {"execute shutdown", {{ExecuteShutdown, none}}},
      {"execute system update os", {{executeUpdateOS, none}}},
      {"ex system update app now", {{executeUpdateApp, {"now"}}}},
      {"execute ha failover", {{executeHAFailover, none}}},
      {"execute ha failover now", {{executeHAFailover, {"now"}}}},
      {"execute backup config", {{ExecuteBackup, {"config"}}}},
      {"execute restore /tmp/a.tar.gz", {{ExecuteRestore, {"/tmp/a.tar.gz"}}}},
      {"execute flush dns", {{executeFlushDNS, none}}},
      {"execute flush dns now", {{executeFlushDNS, {"now"}}}},
      {"execute factory-reset", {{ExecuteFactoryReset, none}}},
      {"diagnose ping 1.1.1.1", {{DiagnosePing, {"1.1.1.1"}}}},
      {"diag ping 1.1.1.1", {{DiagnosePing, {"1.1.1.1"}}}},
      {"diagnose ping 'a # b'", {{DiagnosePing, {"a # b"}}}},
      {"diagnose traceroute host", {{DiagnoseTraceroute, {"host"}}}},
      {"diagnose nslookup example.org", {{DiagnoseNSLookup, {"example.org"}}}},
      {"diagnose port 10.0.0.1 443", {{DiagnosePort, {"10.0.0.1", "443"}}}},
      {"diagnose tcpdump eth0 'port 443 # x'", {{DiagnoseTCPDump, {"eth0", "port 443 # x"}}}},
      {"diag tcpdump", {{DiagnoseTCPDump, none}}},
      {"diagnose top", {{DiagnoseTop, none}}},
      {"diagnose netstat", {{DiagnoseNetstat, none}}},
      {"diagnose speed", {{DiagnoseSpeed, none}}},
      {"help", {{showHelp, none}}},
      {"? show", {{showHelp, {"show"}}}},
      {"help sh", {{showHelp, {"sh"}}}},
      {"exit", {{exitShell, none}}},
      {"exit now", {{exitShell, {"now"}}}},
      {"quit", {{exitShell, none}}},
      {"logout x y", {{exitShell, {"x", "y"}}}},
      // ---- Answered by the table
      {"", {}},
      {"   ", {}},
      {"foo", {}, "", unknownText("foo")},
      {"Exit", {}, "", unknownText("Exit")},
      {"shell system", {}, "", unknownText("shell")},
      {"show", {}, "", kShowUsage},
      {"sh", {}, "", kShowUsage},
      {"ex", {}, "", kExecuteUsage},
      {"diag", {}, "", kDiagnoseUsage},
      {"show gamma system", {}, "unbekanntes show-Ziel: gamma" + showOptions},
      {"show %s", {}, "unbekanntes show-Ziel: %s" + showOptions},
      {"show %o", {}, "unbekanntes show-Ziel: %o" + showOptions},
      {"show system bogus", {}, "unbekannter Unterbefehl: show system bogus"},
      {"show system bogus x", {}, "unbekannter Unterbefehl: show system bogus"},
      {"sh system %p", {}, "unbekannter Unterbefehl: show system %p"},
      {"sh network neigh", {}, "unbekannter Unterbefehl: show network neigh"},
      {"show network neigh", {}, "unbekannter Unterbefehl: show network neigh"},
      {"set network", {}, setNetwork},
      {"set network eth0", {}, setNetwork},
      {"set network eth9", {}, setNetwork},
      {"set network dns", {}, setNetwork},
      {"execute system", {}, update},
      {"execute system update", {}, update},
      {"execute system os", {}, update},
      {"execute system upgrade os", {}, update},
      {"execute system update OS", {}, "unbekannte Option: OS. Optionen: os, app"},
      {"execute system update kernel", {}, "unbekannte Option: kernel. Optionen: os, app"},
      {"execute system update kernel os", {}, "unbekannte Option: kernel. Optionen: os, app"},
      {"execute ha", {}, "usage: execute ha failover"},
      {"execute ha Failover", {}, "unbekannte HA-Operation: Failover"},
      {"execute ha status failover", {}, "unbekannte HA-Operation: status"},
      {"execute flush", {}, "usage: execute flush dns"},
      {"execute flush DNS", {}, "unbekanntes Ziel: DNS. Optionen: dns"},
      {"execute flush arp", {}, "unbekanntes Ziel: arp. Optionen: dns"},
  };
  expectRouted(cases);
}

// A keyword may be typed as any prefix that stands for one word at its place; values never.
TEST(ShellDispatch, UniquePrefixesStandForTheirWords) {
  using namespace commands;
  // Stands for a handler that was reached with no words left over.
  const Args none;
  // Prefixes are written out before a handler sees them, also where the handler reads the keyword
  // itself: "ex back conf" gives ExecuteBackup {"config"}. In `set network` this happens before
  // the check, which gets "address" for "add". An ambiguous "d" reaches the check as typed, and
  // the candidates are reported after the check has passed. Position decides what is a value: in
  // "execute restore config co" the "config" is a keyword, while "co" stands where an archive goes
  // and stays as it is.
  const RoutedCase cases[] = {
      // ---- Unique: the handler gets the words in full
      {"sho sys sta", {{showSystemStatus, none}}},
      {"sho netw", {{showNetworkInterfaces, none}}},
      {"dia pi 1.1.1.1", {{DiagnosePing, {"1.1.1.1"}}}},
      {"ex back conf", {{ExecuteBackup, {"config"}}}},
      {"exe reb", {{ExecuteReboot, none}}},
      {"execute sys upd os", {{executeUpdateOS, none}}},
      {"ex rest con /tmp/a.tar.gz", {{ExecuteRestore, {"config", "/tmp/a.tar.gz"}}}},
      {"se ho fw1", {{SetHostname, {"fw1"}}}},
      {"set net eth0 add 10.0.0.5/24", {{checkSetNetwork, {"eth0", "address", "10.0.0.5/24"}}, {setAddress, {"eth0", "10.0.0.5/24"}}}},
      {"set pass adm", {{SetPassword, {"admin"}}}},
      {"set nt ser 10.0.0.1", {{SetNTP, {"server", "10.0.0.1"}}}},
      {"show dns ca", {{ShowDNS, {"cache"}}}},
      {"show fire st", {{ShowFirewall, {"status"}}}},
      {"he dia", {{showHelp, {"diagnose"}}}},
      {"q", {{exitShell, none}}},
      {"logo", {{exitShell, none}}},
      // ---- Ambiguous: the candidates, sorted, and nothing runs
      {"s", {}, "mehrdeutig: s (set, show)"},
      {"e reboot", {}, "mehrdeutig: e (execute, exit)"},
      {"show s", {}, "mehrdeutig: s (service, system)"},
      {"set n eth0", {}, "mehrdeutig: n (network, ntp)"},
      {"execute s", {}, "mehrdeutig: s (shutdown, support-bundle, system)"},
      {"diagnose t 1.1.1.1", {}, "mehrdeutig: t (tcpdump, top, traceroute)"},
      // A check before the option still comes first.
      {"set network eth0 d 1.1.1.1", {{checkSetNetwork, {"eth0", "d", "1.1.1.1"}}}, "mehrdeutig: d (dhcp, dns)"},
      {"show \x1b[2J", {}, "unbekanntes show-Ziel: \x1b[2J\n  Optionen: system, network, ha, service, firewall, dns, log, certificate"},
      // ---- An exact word or alias wins over the prefix it also is
      {"sh", {}, "", kShowUsage},
      {"ex", {}, "", kExecuteUsage},
      {"diag", {}, "", kDiagnoseUsage},
      {"set network dns dhcp", {{checkSetNetwork, {"dns", "dhcp"}}, {setDHCP, {"dns"}}}},
      // ---- Values stay as typed
      {"show service st", {{ShowService, {"st"}}}},
      {"show log sys 20", {{ShowLog, {"sys", "20"}}}},
      {"set timezone Europe/Ber", {{SetTimezone, {"Europe/Ber"}}}},
      {"diagnose tcpdump a", {{DiagnoseTCPDump, {"a"}}}},
      {"set network e mtu 1400", {{checkSetNetwork, {"e", "mtu", "1400"}}, {setMTU, {"e", "1400"}}}},
      {"set hostname sh", {{SetHostname, {"sh"}}}},
      {"diagnose ping ex", {{DiagnosePing, {"ex"}}}},
      {"execute restore config co", {{ExecuteRestore, {"config", "co"}}}},
      {"show system status sta", {{showSystemStatus, {"sta"}}}},
      // ---- A word that begins no word keeps today's answer
      {"show xyz", {}, "unbekanntes show-Ziel: xyz\n  Optionen: system, network, ha, service, firewall, dns, log, certificate"},
      {"execute system upd kernel", {}, "unbekannte Option: kernel. Optionen: os, app"},
      {"xyz", {}, "", unknownText("xyz")},
      // ---- The command ends at a standalone "|": what follows is the filters', never a prefix
      {"sho sys sta | inc x", {{showSystemStatus, none}}},
      {"diagnose ping '|'", {{DiagnosePing, {"|"}}}},
  };
  expectRouted(cases);
}

// Refuses at the first handler reached, so the chain ends there and one call is recorded, even for
// `set network`, where that first handler is the check. WrongWords() is given no usage text here;
// the text that the test expects has to come from the tree.
Status answerWrongWords(Handler handler, const Args& words) {
  gCalls.push_back({handler, words});
  return commands::WrongWords();
}

// The same past `set network`'s check, so that the option itself answers.
Status answerWrongWordsAfterChecks(Handler handler, const Args& words) {
  gCalls.push_back({handler, words});
  // Letting the check succeed makes the option's handler the second call, which is why those cases
  // expect 2.
  if (handler == commands::checkSetNetwork) return std::nullopt;
  return commands::WrongWords();
}

// A handler whose words do not fit says so; the usage shown is the one its node holds.
TEST(ShellDispatch, AHandlersWrongWordsShowTheUsageOfItsNode) {
  // One line whose handler refuses its words, and the usage that has to come back.
  struct Case {
    std::string line;
    // Held without the leading "usage: ", which the comparison adds.
    std::string usage;
    // The default refuses at once; the option cases replace it with the invoker that lets the
    // check pass.
    Invoker invoke = answerWrongWords;
    // How many handlers run before the refusal: 1 when the first one refuses, 2 when the check
    // passed and the option refused.
    std::size_t calls = 1;
  };
  // The lookup goes from the node upwards. "diagnose ping" has a usage of its own, the `set
  // network` check takes the one that covers its options, and "show ha" has none and ends at the
  // line of its verb. Aliases show the full verb, so "diag traceroute" answers with "diagnose
  // traceroute <host>". The case '%s %p' holds the rule that a typed interface name is inserted as
  // plain text and not read as a format.
  const Case cases[] = {
      {"diagnose ping", "diagnose ping <host> [count]"},
      {"diag traceroute", "diagnose traceroute <host>"},
      {"diagnose nslookup", "diagnose nslookup <domain> [dns-server]"},
      {"diagnose port 10.0.0.1", "diagnose port <ip> <port>"},
      {"diag tcpdump", "diagnose tcpdump <interface> [filter]\n  Beispiel: diagnose tcpdump eth0 port 80"},
      {"set hostname", "set hostname <name>"},
      {"set ntp 10.0.0.1", "set ntp server <ip-oder-hostname>"},
      {"execute restore backup.tar.gz", "execute restore config <backup-datei.tar.gz>"},
      // A check's wrong words: the nearest usage above it.
      {"set network eth0 address x", "set network <interface> <address|gateway|dns|dhcp> [wert]"},
      // A node without a usage of its own: the verb's usage line.
      {"show ha", "show <system|network|ha|service|firewall|dns|log|certificate>"},
      // An option's usage names the interface as it was typed, "%" and all.
      {"set network eth0 address", "set network eth0 address <ip/prefix>", answerWrongWordsAfterChecks, 2},
      {"set network ens3 gateway", "set network ens3 gateway <ip>", answerWrongWordsAfterChecks, 2},
      {"set network dns dns", "set network dns dns <ip1> [ip2]", answerWrongWordsAfterChecks, 2},
      {"set network '%s %p' mtu", "set network %s %p mtu <wert>", answerWrongWordsAfterChecks, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Routed routed = routeRecorded(c.line, c.invoke);
    // Compares just the number of calls; which handler gets which words is covered by the routing
    // tables above.
    EXPECT_EQ(routed.calls.size(), c.calls);
    EXPECT_EQ(routed.error, "usage: " + c.usage);
    // A refusal by a handler is an error and prints nothing, unlike a bare verb, whose usage is
    // printed and counts as success.
    EXPECT_EQ(routed.printed, "");
  }
}

// Fails the interface check alone. Were the option's handler reached in spite of that, it would be
// recorded as a second call and show up in the comparison.
Status failChecks(Handler handler, const Args& words) {
  gCalls.push_back({handler, words});
  if (handler == commands::checkSetNetwork) return MakeError("check failed");
  return std::nullopt;
}

TEST(ShellDispatch, SetNetworkChecksBeforeItLooksAtTheOption) {
  // The interface and root check comes first, so an unknown option behind it is not reported.
  const Routed failed = routeRecorded("set network eth9 bogus", failChecks);
  // The check gets the unknown option among its words, but the error that comes back is its own
  // and does not mention "bogus".
  EXPECT_EQ(failed.calls, (std::vector<Call>{{commands::checkSetNetwork, {"eth9", "bogus"}}}));
  EXPECT_EQ(failed.error, "check failed");

  // Option names are case-sensitive. "DNS" gets past the check, which succeeds here, and is then
  // refused with the list of options, so the check is the one recorded call.
  const Routed passed = routeRecorded("set network eth0 DNS 1.1.1.1");
  EXPECT_EQ(passed.calls, (std::vector<Call>{{commands::checkSetNetwork, {"eth0", "DNS", "1.1.1.1"}}}));
  EXPECT_EQ(passed.error, "unbekannte Option: DNS. Optionen: address, gateway, dns, dhcp, mtu");
}

// The verb dispatchers take the words behind their verb: {} stands for a bare "show", and {"x",
// "y"} for "show x y". They are called without a recording invoker, so the words used here must
// not lead to a handler.
TEST(ShellDispatch, VerbDispatchersStartBelowTheirVerb) {
  struct Case {
    Status (*dispatcher)(const Args&);
    // What the call without words prints.
    std::string usage;
    // What the call with {"x", "y"} returns; it names "x", the first word that does not fit.
    std::string error;
  };
  const Case cases[] = {
      {dispatchShow, kShowUsage, "unbekanntes show-Ziel: x\n  Optionen: system, network, ha, service, firewall, dns, log, certificate"},
      {dispatchSet, kSetUsage, "unbekanntes set-Ziel: x\n  Optionen: hostname, network, timezone, ntp, password"},
      {dispatchExecute, kExecuteUsage, "unbekannte execute-Operation: x\n  Optionen: reboot, shutdown, system update, ha, backup, restore, flush, factory-reset"},
      {dispatchDiagnose, kDiagnoseUsage, "unbekannte diagnose-Operation: x\n  Optionen: ping, traceroute, nslookup, port, tcpdump, top, netstat, speed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usage);
    OutputCapture out;
    // A verb without words prints its usage and reports no error.
    EXPECT_FALSE(c.dispatcher({}).has_value());
    const Status err = c.dispatcher({"x", "y"});
    // Read after both calls, so equality with a single usage text also proves that the refused
    // words printed nothing.
    EXPECT_EQ(out.text(), c.usage);
    EXPECT_EQ(err ? err->message : "", c.error);
  }
}

// ---- One tree behind help, usage lines and completion --------------------------------

// A help row's command as an operator would type it: placeholders filled, options left out.
std::string typedForm(const std::string& command) {
  // "set network <if> dns <ip> [ip2]" becomes "set network eth0 dns eth0".
  std::string line;
  for (const std::string& word : Split(command, ' ')) {
    // Recognises an optional part by its opening bracket. The split is at blanks, so such a part
    // has to be one word in the help row.
    if (word.starts_with('[')) continue;
    // "eth0" fills every placeholder, also one for an address or a port. That is enough because
    // the line is routed with recordCall and no handler looks at the value.
    line += (line.empty() ? "" : " ") + (word.starts_with('<') ? std::string("eth0") : word);
  }
  return line;
}

// Turns the help rows back into lines and routes them, so a command that is renamed or removed in
// the tree cannot stay behind in the help.
TEST(ShellCommandTree, EveryHelpRowRunsACommand) {
  const std::vector<HelpRow> rows = helpRows();
  // These are the 40 commands of kFullHelp and the 5 empty rows that separate their groups. The
  // count also keeps the loop from passing on an empty list. Adding a help row means changing this
  // number and kFullHelp.
  ASSERT_EQ(rows.size(), 45u);
  for (const HelpRow& row : rows) {
    // A row without a command is an empty line between two groups and has nothing to run.
    if (row.command.empty()) continue;
    SCOPED_TRACE(row.command);
    const Routed routed = routeRecorded(typedForm(row.command));
    ASSERT_FALSE(routed.calls.empty());
    EXPECT_EQ(routed.error, "");
    EXPECT_EQ(routed.printed, "");
  }
}

// Names in the table point at what is there, and each node is one kind.
void checkEntries(const CommandNode& node, const std::string& path) {
  // Goes through the tree depth first; a node without routes ends the descent. The path just
  // labels failures and starts with a blank, since the root has no word.
  for (const CommandNode& route : node.routes) {
    const std::string here = path + " " + std::string(route.word);
    SCOPED_TRACE(here);
    // A node either runs a handler or leads on to further words. With both it would be unclear
    // whether the next word is a route or an argument.
    EXPECT_FALSE(route.run != nullptr && !route.routes.empty());
    // An alias carries nothing but the name it stands for, so handler and routes have to be kept
    // on the named node.
    EXPECT_FALSE(route.isAlias() && (route.run != nullptr || !route.routes.empty()));
    if (route.isAlias()) {
      // An alias names a word on its own level, as "sh" does for "show", and is therefore looked
      // up below the same parent.
      const CommandNode* sibling = node.child(route.alias.of);
      // Has to be an ASSERT because the pointer is used next. It leaves just this call of
      // checkEntries, and the callers further up go on with their other routes; that form of
      // ASSERT needs a function returning void.
      ASSERT_NE(sibling, nullptr);
      // One step resolves an alias; an alias of an alias is not allowed.
      EXPECT_FALSE(sibling->isAlias());
    }
    // The default is the route taken when the line ends at this node, as "show system" runs what
    // "show system status" runs. Unlike an alias it is looked up among the node's own routes.
    if (!route.byDefault.empty()) {
      const CommandNode* fallback = route.child(route.byDefault);
      ASSERT_NE(fallback, nullptr);
      // The default has to be a fixed word with a node of its own. A parameter stands for a value
      // someone has to type, and there is none when the word is left out.
      EXPECT_FALSE(fallback->isAlias() || fallback->parameter());
    }
    checkEntries(route, here);
  }
}

TEST(ShellCommandTree, AliasesAndDefaultsNameTheirRoutes) { checkEntries(commandTree(), ""); }

// Appends the full line of every leaf to `paths`, depth first. A word that has further words below
// it is not added on its own: "show system" is covered by its longer forms.
void collectPaths(const CompletionNode& node, const std::string& path, std::vector<std::string>& paths) {
  if (node.children.empty()) paths.push_back(path);
  for (const CompletionNode& child : node.children) {
    // The root has an empty path, so its children start without a leading blank.
    collectPaths(child, path.empty() ? child.word : path + " " + child.word, paths);
  }
}

TEST(ShellCommandTree, EveryCompletionRunsACommand) {
  std::vector<std::string> paths;
  // The completer asks this function for interface names. Two fixed names take the place of the
  // host's own, so the lines below an interface exist whatever the machine has.
  collectPaths(buildCompleter([] { return std::vector<std::string>{"eth0", "ens3"}; }), "", paths);
  // Keeps the loop from passing on an empty or cut-off completer. It is a lower bound, so new
  // commands do not need a change here.
  ASSERT_GT(paths.size(), 80u);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Routed routed = routeRecorded(path);
    // A completion that stops short of a handler fails here, for example one that ends where
    // another word is required.
    ASSERT_FALSE(routed.calls.empty());
    EXPECT_EQ(routed.error, "");
    EXPECT_EQ(routed.printed, "");
  }
}

// What a verb's usage line and its option list name is what Tab offers below it.
TEST(ShellCommandTree, UsageLinesAndOptionListsNameTheOfferedWords) {
  // A single interface is enough, since just the words directly below the verbs are compared.
  const CompletionNode root = buildCompleter([] { return std::vector<std::string>{"eth0"}; });
  for (const std::string verb : {"show", "set", "execute", "diagnose"}) {
    SCOPED_TRACE(verb);
    std::vector<std::string> offered;
    for (const CompletionNode& node : root.children) {
      if (node.word != verb) continue;
      for (const CompletionNode& target : node.children) {
        // Words added later are offered, but stay out of the usage lines, which keep their bytes.
        const CommandNode* declared = findNode(verb + " " + target.word);
        // A word without a node in the tree counts as offered too, so it would show up as a
        // difference from the usage line and not go unnoticed.
        if (declared == nullptr || !declared->listed.late) offered.push_back(target.word);
      }
    }
    const std::string usage = usageLine(verb);
    // Checks the form first, because the cut below counts on " <" after the verb and ">" at the
    // end.
    ASSERT_TRUE(usage.starts_with(verb + " <") && usage.ends_with(">")) << usage;
    // Cuts out what stands between the brackets. For "set" the verb has 3 characters, so the cut
    // starts at 5, and 44 - 3 - 3 = 38 characters remain: hostname|network|timezone|ntp|password.
    // The comparison includes the order.
    EXPECT_EQ(Split(usage.substr(verb.size() + 2, usage.size() - verb.size() - 3), '|'), offered);

    // "bogus" begins no word below the verbs, so it is refused with the option list and not taken
    // as a prefix.
    const Status err = dispatch(verb + " bogus", recordCall);
    // Has to hold before the message is read through `err`.
    ASSERT_TRUE(err);
    std::vector<std::string> listed;
    // "Optionen: " has 10 characters, so the cut starts at the first option. Splitting at the
    // comma leaves a blank before the later ones, which the trim below removes.
    for (const std::string& option : Split(err->message.substr(err->message.find("Optionen: ") + 10), ',')) {
      // Keeps the first word of an entry: `execute` lists "system update", while Tab offers
      // "system" at that place.
      listed.push_back(Split(std::string(TrimSpaceView(option)), ' ').front());
    }
    EXPECT_EQ(listed, offered);
  }
}

// Lines whose handling never reaches a command, so they are safe to run anywhere.
TEST(ShellDispatch, LinesThatStayInTheSession) {
  struct Case {
    std::string line;
    std::string printed;
    std::string error;
  };
  // These lines run without a recording invoker, so a line added here must not lead to a handler
  // that does more than print; a bare "execute" just shows its usage. Several cases pin down how a
  // line is read: "show#system" becomes the one word "showsystem", and a lone "#" gives nothing.
  // The byte \xff is no valid UTF-8 and is shown as U+FFFD. The pair \xc2\x9b encodes a single
  // control character, so "x\x7f\xc2\x9b" ends in two question marks, not three.
  const Case cases[] = {
      {"help", kFullHelp, ""},
      {"?", kFullHelp, ""},
      {"help show", kShowUsage, ""},
      {"? show", kShowUsage, ""},
      // Words after the verb are a path, and help tells what may follow it.
      {"help set extra words", "", "unbekanntes set-Ziel: extra\n  Optionen: hostname, network, timezone, ntp, password"},
      {"help execute", kExecuteUsage, ""},
      {"help diagnose", kDiagnoseUsage, ""},
      {"help foo", "", ""},
      {"help sh", "", ""},  // aliases have no context help
      {"show", kShowUsage, ""},
      {"sh", kShowUsage, ""},
      {"set", kSetUsage, ""},
      {"execute", kExecuteUsage, ""},
      {"ex", kExecuteUsage, ""},
      {"diagnose", kDiagnoseUsage, ""},
      {"diag", kDiagnoseUsage, ""},
      {"foo", unknownText("foo"), ""},
      {"SHOW system", unknownText("SHOW"), ""},
      {"show#system", unknownText("showsystem"), ""},
      {"'show system'", unknownText("show system"), ""},
      {"\xff", unknownText("\xEF\xBF\xBD"), ""},
      // Control bytes in a piped line are shown as "?", so they never reach the terminal.
      {"a\x01" "b", unknownText("a?b"), ""},
      {"\x1b[2Jx", unknownText("?[2Jx"), ""},
      {"x\x7f\xc2\x9b", unknownText("x??"), ""},
      {"''", "", ""},
      {"#", "", ""},
      {"sh bogus", "", "unbekanntes show-Ziel: bogus\n  Optionen: system, network, ha, service, firewall, dns, log, certificate"},
      {"show System", "", "unbekanntes show-Ziel: System\n  Optionen: system, network, ha, service, firewall, dns, log, certificate"},
      {"set bogus", "", "unbekanntes set-Ziel: bogus\n  Optionen: hostname, network, timezone, ntp, password"},
      {"ex bogus", "", "unbekannte execute-Operation: bogus\n  Optionen: reboot, shutdown, system update, ha, backup, restore, flush, factory-reset"},
      {"diag bogus", "", "unbekannte diagnose-Operation: bogus\n  Optionen: ping, traceroute, nslookup, port, tcpdump, top, netstat, speed"},
      {"execute system", "", "usage: execute system update <os|app>"},
      {"execute system update", "", "usage: execute system update <os|app>"},
      {"execute system upgrade os", "", "usage: execute system update <os|app>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new capture for each line, so the text of one case does not run into the next.
    OutputCapture out;
    const Status err = dispatch(c.line);
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_EQ(err ? err->message : "", c.error);
  }
}

// The expected message repeats what(), whose text the standard leaves to the library;
// "std::bad_alloc" is what libstdc++ and libc++ return.
Status throwBadAlloc(Handler, const Args&) { throw std::bad_alloc(); }
Status throwRuntime(Handler, const Args&) { throw std::runtime_error("kaputt"); }
// An int has no what(), so this reaches the fallback for thrown values that are no std::exception,
// and the error has no detail after "Interner Fehler".
Status throwInt(Handler, const Args&) { throw 7; }

// An exception thrown in a handler must not leave dispatch, or one failing command would end the
// whole session. It comes back as an ordinary error instead.
TEST(ShellDispatch, AnExceptionBecomesTheCommandsError) {
  struct Case {
    Invoker invoke;
    std::string error;
  };
  const Case cases[] = {
      {throwBadAlloc, "Interner Fehler: std::bad_alloc"},
      {throwRuntime, "Interner Fehler: kaputt"},
      {throwInt, "Interner Fehler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Any line that reaches a handler would do, since the invoker throws before a handler could
    // run.
    const Routed routed = routeRecorded("show system", c.invoke);
    EXPECT_EQ(routed.error, c.error);
    EXPECT_EQ(routed.printed, "");
  }
  // The next line is dispatched as usual.
  EXPECT_EQ(routeRecorded("show system").calls.size(), 1u);
}

TEST(ShellDispatch, HelpFunctionsDirectly) {
  struct Case {
    Args words;
    std::string printed;
  };
  // No words give the full reference, a verb gives its usage, and a longer path tells what may
  // follow it. "speed" takes no further words, so its answer is "<Enter>" with the description. A
  // first word that is unknown, in the wrong case or empty prints nothing and is no error.
  const Case cases[] = {
      {{}, kFullHelp},
      {{"show"}, kShowUsage},
      {{"diagnose", "speed"}, "\n  \033[36m<Enter>\033[0m  \033[2mDownload-Geschwindigkeit (braucht Internet)\033[0m\n\n"},
      {{"Show"}, ""},
      {{""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    OutputCapture out;
    EXPECT_FALSE(showHelp(c.words).has_value());
    EXPECT_EQ(out.text(), c.printed);
  }
  // One capture covers both calls: "execute" prints its usage and "ex" adds nothing, because
  // aliases are not resolved here.
  OutputCapture out;
  EXPECT_FALSE(showContextHelp("execute").has_value());
  EXPECT_FALSE(showContextHelp("ex").has_value());
  EXPECT_EQ(out.text(), kExecuteUsage);
}

// "?" after a path, and "help" with a path, list what may follow and run nothing.
// Rows in `late` follow the others and leave their column as it was.
std::string nextWords(std::vector<std::pair<std::string, std::string>> rows,
                      const std::vector<std::pair<std::string, std::string>>& late = {}) {
  // The column is as wide as the longest of the ordinary rows, counted in bytes; the late rows
  // count just when there are no others.
  std::size_t width = 0;
  for (const auto& [words, description] : rows.empty() ? late : rows) width = std::max(width, words.size());
  // Has to come after the width is measured, otherwise a long late word would move the column.
  rows.insert(rows.end(), late.begin(), late.end());
  std::string out = "\n";
  for (const auto& [words, description] : rows) {
    out += "  \033[36m" + words + "\033[0m";
    // A row without a description ends at its word, with no blanks behind it, as the time zones
    // do.
    if (!description.empty()) {
      // With "interfaces" as the longest word the width is 10, so "arp" is followed by 10 - 3 + 2
      // = 9 blanks. A late word can be longer than the column: "configuration" has 13 characters
      // against a width of 11. The min keeps the unsigned subtraction from wrapping around, and 2
      // blanks remain.
      out += std::string(width - std::min(width, words.size()) + 2, ' ') + "\033[2m" + description + "\033[0m";
    }
    out += "\n";
  }
  return out + "\n";
}

TEST(ShellDispatch, WhatMayFollowAPath) {
  // Lines that ask the same question in different ways, and the one answer they share.
  struct Case {
    std::vector<std::string> lines;  // each gives the same answer
    std::string printed;
    // An omitted error means that the answer has to come without one.
    std::string error = "";
  };
  const std::string showNetwork =
      nextWords({{"interfaces", "Netzwerk-Interfaces mit IPs"}, {"routes", "Routing-Tabelle"}, {"arp", "ARP-Cache"}});
  // A "?" standing alone at the end asks what may follow, whatever comes before it, so "ex reboot
  // now ?" explains and reboots nothing. An interface need not exist: "set network eth9 ?" lists
  // the same options as eth0. Where the typed words go beyond the known ones, the answer is the
  // whole command with the typed interface filled in, and control bytes in that name are shown as
  // "?".
  const Case cases[] = {
      // The bytes once in full: cyan words in a column, dim descriptions two blanks after it.
      {{"show network ?", "sh network ?", "help show network", "? show network", "help sh network ?",
        "show network  ?", "sho netw ?", "help sho net", "he sho network ?"},
       "\n  \033[36minterfaces\033[0m  \033[2mNetzwerk-Interfaces mit IPs\033[0m\n"
       "  \033[36mroutes\033[0m      \033[2mRouting-Tabelle\033[0m\n"
       "  \033[36marp\033[0m         \033[2mARP-Cache\033[0m\n\n"},
      {{"show ?", "sh ?", "help show ?"},
       nextWords({{"system", "Status, Versionen, Leistung"}, {"network", "Interfaces, Routen, ARP-Cache"},
                  {"ha", "HA-Cluster Status und VIP"}, {"service", "Container + native Services"},
                  {"firewall", "nftables Status und Regeln"}, {"dns", "Unbound DNS Status und Cache"},
                  {"log", "System- und Container-Logs"}, {"certificate", "SSL-Zertifikat Ablaufdaten"}},
                 {{"configuration", "Konfiguration, Geheimnisse maskiert"}})},
      {{"show log ?", "help show log"},
       nextWords({{"system [N]", "Systemlog (letzte N Zeilen)"}, {"korvane [N]", "Korvane API Log"},
                  {"waf [N]", "WAF Log"}, {"haproxy [N]", "HAProxy Log"}, {"angie [N]", "Angie Log"},
                  {"crowdsec [N]", "CrowdSec Log"}})},
      {{"show ha ?"}, nextWords({{"status", "HA-Cluster Status und VIP"}})},
      {{"execute ?", "ex ?", "help execute ?"},
       nextWords({{"reboot", "System neu starten"}, {"shutdown", "System herunterfahren"},
                  {"system", "System-Updates"}, {"ha", "HA-Cluster"}, {"backup", "Backup erstellen"},
                  {"restore", "Backup wiederherstellen"}, {"flush", "Cache leeren"},
                  {"factory-reset", "Auf Werkszustand zurücksetzen"}},
                 {{"support-bundle", "Support-Archiv erstellen, Geheimnisse maskiert"}})},
      {{"execute system update ?", "help ex system update"},
       nextWords({{"os", "Betriebssystem-Update (APT)"}, {"app", "App-Update (Container)"}})},
      // A parameter lists the live words Tab offers; the options after it follow with what each takes.
      {{"set network ?", "se net ?"},
       nextWords({{"eth0", "Name des Interfaces, z.B. eth0"}, {"ens3", "Name des Interfaces, z.B. eth0"}})},
      {{"set network eth0 ?", "set network eth9 ?", "help set network ens3"},
       nextWords({{"address <ip/pfx>", "IP-Adresse setzen"}, {"gateway <gw>", "Gateway setzen"},
                  {"dns <ip> [ip2]", "DNS-Server setzen"}, {"dhcp", "Interface auf DHCP umstellen"},
                  {"mtu <wert>", "MTU setzen"}})},
      // A command's whole form, as its usage error gives it.
      {{"set network eth0 dns ?"}, nextWords({{"<ip1> [ip2]", "DNS-Server setzen"}})},
      {{"diagnose ping ?", "help diagnose ping", "help dia pi", "diag ping ?"},
       nextWords({{"<host> [count]", "ICMP Ping"}})},
      {{"diagnose nslookup ?"}, nextWords({{"<domain> [dns-server]", "DNS-Abfrage"}})},
      {{"execute restore config ?", "ex rest conf ?"},
       nextWords({{"backup-2.tar.gz", "Archiv im Backup-Verzeichnis, oder ein Pfad"},
                  {"backup-1.tar.gz", "Archiv im Backup-Verzeichnis, oder ein Pfad"}})},
      {{"set hostname ?"}, nextWords({{"<name>", "Hostname setzen"}})},
      {{"set ntp server ?"}, nextWords({{"<ip-oder-hostname>", "NTP-Server setzen"}})},
      {{"set timezone ?"},
       nextWords({{"Europe/Berlin", ""}, {"Europe/Vienna", ""}, {"Europe/Zurich", ""}, {"UTC", ""},
                  {"America/New_York", ""}, {"America/Los_Angeles", ""}, {"Asia/Tokyo", ""}})},
      {{"diagnose tcpdump ?", "diag tcpdump ?"},
       nextWords({{"eth0 [filter]", "Paket-Capture"}, {"ens3 [filter]", "Paket-Capture"},
                  {"any [filter]", "alle Interfaces"}, {"lo [filter]", "Loopback"}})},
      {{"diagnose tcpdump eth0 ?"}, nextWords({{"[filter]", "Paket-Capture"}})},
      {{"execute reboot ?", "help execute reboot"}, nextWords({{"<Enter>", "System neu starten"}})},
      {{"exit ?", "quit ?", "logout ?"}, nextWords({{"<Enter>", "Shell beenden"}})},
      // Past the words the table knows: the command's usage, else its words with what they take.
      {{"diagnose ping 1.1.1.1 ?"}, nextWords({{"diagnose ping <host> [count]", "ICMP Ping"}})},
      {{"set network '%p' address 10.0.0.1/8 ?"}, nextWords({{"set network %p address <ip/prefix>", "IP-Adresse setzen"}})},
      {{"set network '\x1b[2J' mtu 1400 ?"}, nextWords({{"set network ?[2J mtu <wert>", "MTU setzen"}})},
      {{"diagnose tcpdump '\x1b]0;x\x07' port 80 ?"}, nextWords({{"diagnose tcpdump ?]0;x? [filter]", "Paket-Capture"}})},
      {{"show log system 20 ?"}, nextWords({{"show log system [N]", "Systemlog (letzte N Zeilen)"}})},
      {{"ex reboot now ?"}, nextWords({{"execute reboot", "System neu starten"}})},
      // The first words, as help itself names them.
      {{"? ?", "help ?"},
       nextWords({{"show", "Zustand anzeigen"}, {"set", "Einstellungen ändern"}, {"execute", "Aktionen ausführen"},
                  {"diagnose", "Netzwerk-Diagnose"},
                  {"help [befehl]", "Befehlsreferenz, oder was nach einem Befehl folgen kann"},
                  {"exit", "Shell beenden"}})},
      // A path that does not exist: routing's own answer.
      {{"show bogus ?", "help show bogus", "help sh bogus x"}, "",
       "unbekanntes show-Ziel: bogus\n  Optionen: system, network, ha, service, firewall, dns, log, certificate"},
      {{"show system bogus ?", "help show system bogus"}, "", "unbekannter Unterbefehl: show system bogus"},
      {{"set network eth0 bogus ?"}, "", "unbekannte Option: bogus. Optionen: address, gateway, dns, dhcp, mtu"},
      {{"execute system upgrade ?"}, "", "usage: execute system update <os|app>"},
      {{"foo ?", "help foo bar"}, unknownText("foo")},
      {{"s ?", "help s x"}, "", "mehrdeutig: s (set, show)"},
  };
  // The host's interfaces and archives stay out of the answers: these stand for them.
  const LiveLister hostLister = std::exchange(placeholderLister(), [](std::string_view placeholder) {
    // Placeholders are asked for by the name they have in the command tree, brackets included.
    if (placeholder == "<if>") return std::vector<std::string>{"eth0", "ens3"};
    // Not in alphabetical order on purpose of the check: the answer has to keep the order in which
    // the lister returns the archives.
    if (placeholder == "<archive>") return std::vector<std::string>{"backup-2.tar.gz", "backup-1.tar.gz"};
    // Other placeholders get no live words. A case like "set hostname ?" therefore expects the
    // form "<name>" and not a list.
    return std::vector<std::string>{};
  });
  for (const Case& c : cases) {
    for (const std::string& line : c.lines) {
      SCOPED_TRACE(line);
      // A line ending in "?" reaches no handler; help with a path reaches help alone.
      const Routed routed = routeRecorded(line);
      // Each line is dispatched twice. This first pass records: a line ending in "?" is answered
      // by dispatch itself, so its text is complete already, while for "help ..." it merely shows
      // that showHelp is the one handler reached.
      if (line.ends_with("?")) {
        EXPECT_EQ(routed.calls, std::vector<Call>{});
        EXPECT_EQ(routed.printed, c.printed);
        EXPECT_EQ(routed.error, c.error);
      } else {
        // Has to be certain before the first call is read.
        ASSERT_EQ(routed.calls.size(), 1u);
        EXPECT_EQ(routed.calls[0].handler, showHelp);
      }
      // The second pass runs without the recorder, so showHelp really prints, and both ways of
      // asking are held against the same text.
      OutputCapture out;
      const Status err = dispatch(line);
      EXPECT_EQ(out.text(), c.printed);
      EXPECT_EQ(err ? err->message : "", c.error);
    }
  }
  // The lister is shared by the whole process. Without putting the old one back, later tests would
  // complete with the two invented interfaces and archives.
  placeholderLister() = hostLister;
}

// The first words decide. Whatever starts with "show" is paged, even when it is bare or unknown,
// and so is help in both its forms: "execute ?" is paged while "ex reboot" is not. Below
// `diagnose` the listed cases expect it for "netstat" alone. Aliases count like the verbs they
// stand for.
TEST(ShellDispatch, WhichLinesArePaged) {
  struct Case {
    std::string line;
    bool paged;
  };
  const Case cases[] = {
      {"help", true}, {"?", true}, {"help show network", true}, {"set network eth0 ?", true},
      {"execute ?", true}, {"show system", true}, {"sh network routes", true}, {"show log system 200", true},
      {"show", true}, {"show bogus", true}, {"diagnose netstat", true}, {"diag netstat", true},
      {"set hostname x", false}, {"execute backup config", false}, {"ex reboot", false},
      {"diagnose ping 1.1.1.1", false}, {"diagnose traceroute x", false}, {"diagnose tcpdump eth0", false},
      {"diagnose top", false}, {"diagnose speed", false}, {"diagnose", false}, {"exit", false},
      {"foo", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Works on the words of the line and dispatches nothing, so "ex reboot" can be asked about
    // here.
    EXPECT_EQ(pagesOutput(tokenize(c.line)), c.paged);
  }
}

TEST(ShellDispatch, HelpColumnsLineUp) {
  // Every description starts in the same column except the two commands over 31 characters.
  for (const std::string& line : Split(kFullHelp, '\n')) {
    const auto dim = line.find("\033[2m");
    // Passes over the title, the rule, the closing hint and the empty lines; command rows begin
    // with two blanks and the cyan sequence.
    if (!line.starts_with("  \033[36m") || dim == std::string::npos) continue;
    SCOPED_TRACE(line);
    const bool longest =
        line.find("address <ip/pfx>") != std::string::npos || line.find("diff <archive>") != std::string::npos;
    // Counts the colour sequences too, which are equally long in each command row. "show system
    // status" gives 2 blanks + 5 for cyan + 18 + 4 for the reset + 14 blanks = 43. The two long
    // commands have 33 characters and keep a single blank: 2 + 5 + 33 + 4 + 1 = 45.
    EXPECT_EQ(CodePointCount(line.substr(0, dim)), longest ? 45u : 43u);
  }
}

TEST(ShellDispatch, ErrorsShowRedBetweenEmptyLines) {
  // The reset follows the message directly, so the colour ends before the line breaks.
  EXPECT_EQ(errorText(MakeError("usage: execute system update <os|app>")),
            "\n  \033[31musage: execute system update <os|app>\033[0m\n\n");
}

// A child's error of several lines keeps them, each filtered and standing under the
// first; our own continuation lines are indented already and stay as they are.
TEST(ShellDispatch, ErrorsOfSeveralLinesKeepTheirLines) {
  struct Case {
    std::string message;
    std::string want;
  };
  // A continuation line gets two blanks unless it starts with a blank already; "    ^ hier" keeps
  // its four, so the mark stays where it points. Empty lines stay empty, and a line break at the
  // end is kept without blanks after it. Filtering turns the escape byte into "?" and the pair
  // \xc2\x9b into a single "?", because together they are one control character.
  const Case cases[] = {
      {"a\n  b", "\n  \033[31ma\n  b\033[0m\n\n"},
      {"netplan apply: Error: true or false\nSecond line: exit status 1",
       "\n  \033[31mnetplan apply: Error: true or false\n  Second line: exit status 1\033[0m\n\n"},
      {"eins\n\nzwei\n    ^ hier", "\n  \033[31meins\n\n  zwei\n    ^ hier\033[0m\n\n"},
      {"x\n\033[2Jy\xc2\x9b\n", "\n  \033[31mx\n  ?[2Jy?\n\033[0m\n\n"},
      {"", "\n  \033[31m\033[0m\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(errorText(MakeError(c.message)), c.want);
  }
}

// The suffix DeathTest makes GoogleTest run this suite ahead of the others, before they can have
// started threads.
TEST(ShellDispatchDeathTest, ExitWordsEndTheProcessAtOnce) {
  for (const char* line : {"exit", "exit now", "quit", "logout"}) {
    SCOPED_TRACE(line);
    // The statement runs in a child process, so the real exit handler ends that one and not the
    // test run. Words after "exit" do not matter. The empty pattern accepts whatever is written to
    // stderr.
    EXPECT_EXIT((void)dispatch(line), testing::ExitedWithCode(0), "");
  }
}

// Passes user and home directory as arguments, so the result does not depend on who runs the
// tests.
TEST(ShellHistoryPath, RootUsesTheLogDirectory) {
  struct Case {
    bool root;
    // Null stands for an unset variable, as getenv reports it.
    const char* home;
    std::string want;
  };
  // For root the home directory is ignored, set or not. For others the file name is joined to it
  // with "/", and null counts as empty, so both give "/.korvane_history".
  const Case cases[] = {
      {true, "/root", "/var/log/korvane/.shell_history"},
      {true, nullptr, "/var/log/korvane/.shell_history"},
      {false, "/home/ops", "/home/ops/.korvane_history"},
      {false, "", "/.korvane_history"},
      {false, nullptr, "/.korvane_history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(historyPath(c.root, c.home), c.want);
  }
}

}  // namespace
}  // namespace korvane::shell
