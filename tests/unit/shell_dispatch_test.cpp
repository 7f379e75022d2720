#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"
#include "shell/commands/execute.h"
#include "shell/commands/set.h"
#include "shell/commands/show.h"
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
    "\033[2m  Tab: Auto-Vervollständigung  ↑↓: Verlauf  Ctrl+R: Suche\033[0m\n"
    "\n";

const std::string kShowUsage = "\n  \033[36mshow <system|network|ha|service|firewall|dns|log|certificate>\033[0m\n\n";
const std::string kSetUsage = "\n  \033[36mset <hostname|network|timezone|ntp|password>\033[0m\n\n";
const std::string kExecuteUsage =
    "\n  \033[36mexecute <reboot|shutdown|system|ha|backup|restore|flush|factory-reset>\033[0m\n\n";
const std::string kDiagnoseUsage =
    "\n  \033[36mdiagnose <ping|traceroute|nslookup|port|tcpdump|top|netstat|speed>\033[0m\n\n";

std::string unknownText(const std::string& word) {
  return "\n  Unbekannter Befehl: \033[33m" + word + "\033[0m\n" +
         "\033[2m  Tippe 'help' für verfügbare Befehle oder '?' für Kontext-Hilfe.\033[0m\n\n";
}

// ---- Route tables -------------------------------------------------------------------

struct RouteCase {
  std::string_view word;
  Handler handler;
};

void expectTable(std::span<const Route> routes, const std::vector<RouteCase>& want) {
  ASSERT_EQ(routes.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(std::string(want[i].word));
    EXPECT_EQ(routes[i].word, want[i].word);
    EXPECT_EQ(routes[i].handler, want[i].handler);
  }
}

TEST(ShellDispatch, VerbWords) {
  struct Case {
    std::string_view word;
    Verb verb;
  };
  const Case want[] = {
      {"show", Verb::kShow},         {"sh", Verb::kShow},       {"set", Verb::kSet},
      {"execute", Verb::kExecute},   {"ex", Verb::kExecute},    {"diagnose", Verb::kDiagnose},
      {"diag", Verb::kDiagnose},     {"help", Verb::kHelp},     {"?", Verb::kHelp},
      {"exit", Verb::kExit},         {"quit", Verb::kExit},     {"logout", Verb::kExit},
  };
  const auto verbs = verbWords();
  ASSERT_EQ(verbs.size(), std::size(want));
  for (std::size_t i = 0; i < verbs.size(); ++i) {
    SCOPED_TRACE(std::string(want[i].word));
    EXPECT_EQ(verbs[i].word, want[i].word);
    EXPECT_EQ(verbs[i].verb, want[i].verb);
  }
  // The session dispatches to the real tables.
  EXPECT_EQ(&realCommands().show, &showRoutes());
  EXPECT_EQ(&realCommands().set, &setRoutes());
  EXPECT_EQ(&realCommands().execute, &executeRoutes());
  EXPECT_EQ(&realCommands().diagnose, &diagnoseRoutes());
}

TEST(ShellDispatch, TargetsReachTheirEntryFunctions) {
  using namespace commands;
  expectTable(showRoutes().routes, {{"system", ShowSystem},
                                    {"network", ShowNetwork},
                                    {"ha", ShowHA},
                                    {"service", ShowService},
                                    {"firewall", ShowFirewall},
                                    {"dns", ShowDNS},
                                    {"log", ShowLog},
                                    {"certificate", ShowCertificate}});
  expectTable(setRoutes().routes, {{"hostname", SetHostname},
                                   {"network", SetNetwork},
                                   {"timezone", SetTimezone},
                                   {"ntp", SetNTP},
                                   {"password", SetPassword}});
  expectTable(diagnoseRoutes().routes, {{"ping", DiagnosePing},
                                        {"traceroute", DiagnoseTraceroute},
                                        {"nslookup", DiagnoseNSLookup},
                                        {"port", DiagnosePort},
                                        {"tcpdump", DiagnoseTCPDump},
                                        {"top", DiagnoseTop},
                                        {"netstat", DiagnoseNetstat},
                                        {"speed", DiagnoseSpeed}});
  // `system` goes through the `update` rule, checked below with a stand-in.
  const auto execute = executeRoutes().routes;
  expectTable(execute.first(2), {{"reboot", ExecuteReboot}, {"shutdown", ExecuteShutdown}});
  EXPECT_EQ(execute[2].word, "system");
  expectTable(execute.subspan(3), {{"ha", ExecuteHA},
                                   {"backup", ExecuteBackup},
                                   {"restore", ExecuteRestore},
                                   {"flush", ExecuteFlush},
                                   {"factory-reset", ExecuteFactoryReset}});
}

// Stand-in entry functions that record what reached them.
struct Recorded {
  std::string name;
  Args args;
};
Recorded gRecorded;

template <const char* Name>
Status record(const Args& args) {
  gRecorded = {Name, args};
  return std::nullopt;
}
constexpr char kAlpha[] = "alpha";
constexpr char kBeta[] = "beta";

TEST(ShellDispatch, RouteWordsHandsOnTheRest) {
  const Route routes[] = {{"alpha", record<kAlpha>}, {"beta", record<kBeta>}};
  const RouteTable table{"show", routes, "unbekannt: %s\n  Optionen: alpha, beta"};
  struct Case {
    Args words;
    std::string reached;  // empty: no handler
    Args args;
    std::string error;
    std::string printed;
  };
  const Case cases[] = {
      {{"alpha"}, "alpha", {}, "", ""},
      {{"beta", "x", "y z"}, "beta", {"x", "y z"}, "", ""},
      {{"Alpha"}, "", {}, "unbekannt: Alpha\n  Optionen: alpha, beta", ""},
      {{"gamma", "alpha"}, "", {}, "unbekannt: gamma\n  Optionen: alpha, beta", ""},
      {{"%s"}, "", {}, "unbekannt: %s\n  Optionen: alpha, beta", ""},
      {{}, "", {}, "", kShowUsage},  // no target: the verb's usage line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    gRecorded = {};
    OutputCapture out;
    const Status err = routeWords(table, c.words);
    EXPECT_EQ(gRecorded.name, c.reached);
    EXPECT_EQ(gRecorded.args, c.args);
    EXPECT_EQ(err ? err->message : "", c.error);
    EXPECT_EQ(out.text(), c.printed);
  }
}

constexpr char kShowName[] = "show";
constexpr char kSetName[] = "set";
constexpr char kExecuteName[] = "execute";
constexpr char kDiagnoseName[] = "diagnose";
constexpr char kExitName[] = "exit";

TEST(ShellDispatch, LinesReachTheirTables) {
  const Route show[] = {{"system", record<kShowName>}};
  const Route set[] = {{"hostname", record<kSetName>}};
  const Route execute[] = {{"reboot", record<kExecuteName>}};
  const Route diagnose[] = {{"ping", record<kDiagnoseName>}};
  const RouteTable showTable{"show", show, "s %s"};
  const RouteTable setTable{"set", set, "t %s"};
  const RouteTable executeTable{"execute", execute, "e %s"};
  const RouteTable diagnoseTable{"diagnose", diagnose, "d %s"};
  const Commands commands{showTable, setTable, executeTable, diagnoseTable, record<kExitName>};
  struct Case {
    std::string line;
    std::string reached;
    Args args;
  };
  const Case cases[] = {
      {"show system status", "show", {"status"}},
      {"sh system", "show", {}},
      {"set hostname 'my host'", "set", {"my host"}},
      {"set hostname ''", "set", {}},
      {"set hostname \"my host\"", "set", {"my host"}},
      {"execute reboot", "execute", {}},
      {"ex reboot", "execute", {}},
      {"diagnose ping 1.1.1.1", "diagnose", {"1.1.1.1"}},
      {"diag ping 1.1.1.1", "diagnose", {"1.1.1.1"}},
      {"diagnose ping 'a # b'", "diagnose", {"a # b"}},
      {"exit", "exit", {}},
      {"exit now", "exit", {"now"}},
      {"quit", "exit", {}},
      {"logout x y", "exit", {"x", "y"}},
      {"Exit", "", {}},
      {"shell system", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    gRecorded = {};
    OutputCapture out;
    EXPECT_FALSE(dispatch(c.line, commands).has_value());
    EXPECT_EQ(gRecorded.name, c.reached);
    EXPECT_EQ(gRecorded.args, c.args);
  }
}

TEST(ShellDispatch, ExecuteSystemNeedsUpdateAndAnotherWord) {
  struct Case {
    Args words;  // after "system"
    bool reached;
    Args args;
  };
  const Case cases[] = {
      {{}, false, {}},
      {{"update"}, false, {}},
      {{"upgrade", "os"}, false, {}},
      {{"os"}, false, {}},
      {{"update", "os"}, true, {"os"}},
      {{"update", "app", "now"}, true, {"app", "now"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    gRecorded = {};
    const Status err = executeSystem(c.words, record<kAlpha>);
    EXPECT_EQ(gRecorded.name, c.reached ? "alpha" : "");
    EXPECT_EQ(gRecorded.args, c.args);
    EXPECT_EQ(err ? err->message : "", c.reached ? "" : "usage: execute system update <os|app>");
  }
}

// Lines whose handling never reaches a command, so they are safe to run anywhere.
TEST(ShellDispatch, LinesThatStayInTheSession) {
  struct Case {
    std::string line;
    std::string printed;
    std::string error;
  };
  const Case cases[] = {
      {"help", kFullHelp, ""},
      {"?", kFullHelp, ""},
      {"help show", kShowUsage, ""},
      {"? show", kShowUsage, ""},
      {"help set extra words", kSetUsage, ""},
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
    OutputCapture out;
    const Status err = dispatch(c.line);
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_EQ(err ? err->message : "", c.error);
  }
}

TEST(ShellDispatch, HelpFunctionsDirectly) {
  struct Case {
    Args words;
    std::string printed;
  };
  const Case cases[] = {
      {{}, kFullHelp},
      {{"show"}, kShowUsage},
      {{"diagnose", "show"}, kDiagnoseUsage},
      {{"Show"}, ""},
      {{""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    OutputCapture out;
    EXPECT_FALSE(showHelp(c.words).has_value());
    EXPECT_EQ(out.text(), c.printed);
  }
  OutputCapture out;
  EXPECT_FALSE(showContextHelp("execute").has_value());
  EXPECT_FALSE(showContextHelp("ex").has_value());
  EXPECT_EQ(out.text(), kExecuteUsage);
}

TEST(ShellDispatch, HelpColumnsLineUp) {
  // Every description starts in the same column except the one command over 31 characters.
  for (const std::string& line : Split(kFullHelp, '\n')) {
    const auto dim = line.find("\033[2m");
    if (!line.starts_with("  \033[36m") || dim == std::string::npos) continue;
    SCOPED_TRACE(line);
    const bool longest = line.find("address <ip/pfx>") != std::string::npos;
    EXPECT_EQ(CodePointCount(line.substr(0, dim)), longest ? 45u : 43u);
  }
}

TEST(ShellDispatch, ErrorsShowRedBetweenEmptyLines) {
  EXPECT_EQ(errorText(MakeError("usage: execute system update <os|app>")),
            "\n  \033[31musage: execute system update <os|app>\033[0m\n\n");
  EXPECT_EQ(errorText(MakeError("a\n  b")), "\n  \033[31ma\n  b\033[0m\n\n");
}

TEST(ShellDispatchDeathTest, ExitWordsEndTheProcessAtOnce) {
  for (const char* line : {"exit", "exit now", "quit", "logout"}) {
    SCOPED_TRACE(line);
    EXPECT_EXIT((void)dispatch(line), testing::ExitedWithCode(0), "");
  }
}

TEST(ShellHistoryPath, RootUsesTheLogDirectory) {
  struct Case {
    bool root;
    const char* home;
    std::string want;
  };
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
