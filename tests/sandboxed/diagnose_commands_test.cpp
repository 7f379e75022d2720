// Every diagnose check that hands the terminal to a tool, against stand-ins that
// record their argument lists: what is printed, what runs, and which failure counts.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/diagnose.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using testing::messageOf;
using testing::Recorder;
using Calls = std::vector<std::vector<std::string>>;

const std::vector<std::string> kStandIns = {"ping", "traceroute", "mtr", "dig", "nslookup", "tcpdump", "sudo", "top"};

// One table row. The tests fill it by position, so a field added or moved here shifts the meaning
// of the rows below.
struct Case {
  std::string name;
  std::string command;  // the words before `args`, routed through the command table
  Args args;
  std::map<std::string, int> exits;  // stand-ins that fail, with their exit status
  // Each inner list starts with the program name, and the outer order is the order of the runs. An
  // empty list demands that nothing was started, which is how the refused inputs are checked.
  Calls calls;
  // Compared with the whole captured text, escape codes included, so any additional line fails the
  // row.
  std::string printed;
  // nullopt stands for success; otherwise this is the full message of the returned error.
  std::optional<std::string> error;
};

// Runs each row through the command table, so the routing of the words is tested along with the
// check itself. The comparisons are EXPECTs: a failing row is reported under its name and the
// remaining rows still run.
void runCases(const std::vector<Case>& cases) {
  Recorder recorder(kStandIns);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before exitWith and the dispatch. The calls are compared as a complete list, so
    // entries left from the previous row would fail this one.
    recorder.reset();
    for (const auto& [program, code] : c.exits) recorder.exitWith(program, code);
    OutputCapture out;
    Args words = Split(c.command, ' ');
    words.insert(words.end(), c.args.begin(), c.args.end());
    const Status status = shell::dispatchWords(words);
    // A Status that holds something is an error. The conversion to an optional string lets success
    // and a message be compared in one step, and a mismatch prints both.
    EXPECT_EQ(status ? std::optional(status->message) : std::nullopt, c.error);
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_EQ(recorder.calls(), c.calls);
  }
}

const std::string kPingHeading = "\n  Ping zu \033[36m10.99.0.1\033[0m (4 Pakete):\n\n";

// The count is checked but handed on as text: "+02" reaches ping as "+02", not as 2. A refused
// host or count yields neither heading nor call, so validation comes before any output. A host
// starting with a dash is refused because ping would read it as an option.
TEST(DiagnosePing, CountAndHost) {
  runCases({
      {"default count", "diagnose ping", {"10.99.0.1"}, {}, {{"ping", "-c", "4", "10.99.0.1"}}, kPingHeading, std::nullopt},
      {"given count", "diagnose ping", {"gateway.local", "2"}, {}, {{"ping", "-c", "2", "gateway.local"}},
       "\n  Ping zu \033[36mgateway.local\033[0m (2 Pakete):\n\n", std::nullopt},
      {"negative count passed on as typed", "diagnose ping", {"10.99.0.1", "-3"}, {},
       {{"ping", "-c", "-3", "10.99.0.1"}}, "\n  Ping zu \033[36m10.99.0.1\033[0m (-3 Pakete):\n\n", std::nullopt},
      {"signed count", "diagnose ping", {"10.99.0.1", "+02"}, {}, {{"ping", "-c", "+02", "10.99.0.1"}},
       "\n  Ping zu \033[36m10.99.0.1\033[0m (+02 Pakete):\n\n", std::nullopt},
      {"extra words are ignored", "diagnose ping", {"10.99.0.1", "4", "x"}, {}, {{"ping", "-c", "4", "10.99.0.1"}},
       kPingHeading, std::nullopt},
      {"no reply", "diagnose ping", {"10.99.0.1"}, {{"ping", 1}}, {{"ping", "-c", "4", "10.99.0.1"}}, kPingHeading,
       "exit status 1"},
      {"no word", "diagnose ping", {}, {}, {}, "", "usage: diagnose ping <host> [count]"},
      {"count not a number", "diagnose ping", {"10.0.0.1", "abc"}, {}, {}, "", "Ungültige Anzahl: abc"},
      {"count with a fraction", "diagnose ping", {"10.0.0.1", "1.5"}, {}, {}, "", "Ungültige Anzahl: 1.5"},
      {"empty count", "diagnose ping", {"10.0.0.1", ""}, {}, {}, "", "Ungültige Anzahl: "},
      {"host like an option", "diagnose ping", {"-f"}, {}, {}, "", "Ungültiger Host: -f"},
      {"host like an option with count", "diagnose ping", {"--help", "2"}, {}, {}, "", "Ungültiger Host: --help"},
  });
}

// Expected once even when mtr takes over: the fallback announces nothing of its own.
const std::string kTraceHeading = "\n  Traceroute zu \033[36m10.99.0.1\033[0m:\n\n";
const std::vector<std::string> kMtr = {"mtr", "--report", "--report-cycles", "5", "10.99.0.1"};

TEST(DiagnoseTraceroute, FallsBackToMtr) {
  runCases({
      {"traceroute works", "diagnose traceroute", {"10.99.0.1"}, {}, {{"traceroute", "10.99.0.1"}}, kTraceHeading,
       std::nullopt},
      {"traceroute fails, mtr works", "diagnose traceroute", {"10.99.0.1"}, {{"traceroute", 2}},
       {{"traceroute", "10.99.0.1"}, kMtr}, kTraceHeading, std::nullopt},
      {"both fail: mtr's failure counts", "diagnose traceroute", {"10.99.0.1"}, {{"traceroute", 2}, {"mtr", 1}},
       {{"traceroute", "10.99.0.1"}, kMtr}, kTraceHeading, "exit status 1"},
      {"no word", "diagnose traceroute", {}, {}, {}, "", "usage: diagnose traceroute <host>"},
      {"host like an option", "diagnose traceroute", {"-I"}, {}, {}, "", "Ungültiger Host: -I"},
  });
}

// The server is part of the heading even when the user gave none; the default then shows as
// 127.0.0.1.
std::string dnsHeading(const std::string& domain, const std::string& server) {
  return "\n  DNS-Abfrage für \033[36m" + domain + "\033[0m (Server: " + server + "):\n\n";
}

// The follow-up after a dig that succeeded without printing anything. +noall +comments reduces the
// reply to its comment lines, which include the response status, and one try of two seconds keeps
// the extra wait short.
std::vector<std::string> quietDig(const std::string& server, const std::string& domain) {
  return {"dig", "@" + server, domain, "+noall", "+comments", "+time=2", "+tries=1"};
}

std::string noAddress(const std::string& domain) {
  return "  \033[33mKeine Adresse für " + domain + " erhalten.\033[0m\n";
}

// The exit status of dig picks the path. 0 with no output leads to the quiet second query, 9 to
// the yellow line and success, and other failures such as 1 or 10 to nslookup, whose result then
// counts. A domain may not start with '-', '+' or '@', since dig gives each of these a meaning of
// its own.
TEST(DiagnoseNSLookup, DigThenNslookup) {
  runCases({
      // A stand-in that prints nothing: a second, quiet query looks for the reason.
      {"default server", "diagnose nslookup", {"example.com"}, {},
       {{"dig", "@127.0.0.1", "example.com", "+short"}, quietDig("127.0.0.1", "example.com")},
       dnsHeading("example.com", "127.0.0.1") + noAddress("example.com"), std::nullopt},
      {"given server", "diagnose nslookup", {"example.com", "9.9.9.9"}, {},
       {{"dig", "@9.9.9.9", "example.com", "+short"}, quietDig("9.9.9.9", "example.com")},
       dnsHeading("example.com", "9.9.9.9") + noAddress("example.com"), std::nullopt},
      // No server answered: dig said so itself; one yellow line, no second tool.
      {"no reply", "diagnose nslookup", {"example.com", "10.99.0.1"}, {{"dig", 9}},
       {{"dig", "@10.99.0.1", "example.com", "+short"}},
       dnsHeading("example.com", "10.99.0.1") +
           "  \033[33mKeine Antwort vom DNS-Server 10.99.0.1 (Zeitüberschreitung oder Verbindung abgelehnt).\033[0m\n",
       std::nullopt},
      {"dig fails, nslookup works", "diagnose nslookup", {"example.com"}, {{"dig", 10}},
       {{"dig", "@127.0.0.1", "example.com", "+short"}, {"nslookup", "example.com", "127.0.0.1"}},
       dnsHeading("example.com", "127.0.0.1"), std::nullopt},
      {"both fail: nslookup's failure counts", "diagnose nslookup", {"example.com", "10.99.0.1"},
       {{"dig", 1}, {"nslookup", 1}},
       {{"dig", "@10.99.0.1", "example.com", "+short"}, {"nslookup", "example.com", "10.99.0.1"}},
       dnsHeading("example.com", "10.99.0.1"), "exit status 1"},
      {"no word", "diagnose nslookup", {}, {}, {}, "", "usage: diagnose nslookup <domain> [dns-server]"},
      {"domain like an option", "diagnose nslookup", {"-x"}, {}, {}, "", "Ungültige Domain: -x"},
      {"domain like a dig query option", "diagnose nslookup", {"+trace"}, {}, {}, "", "Ungültige Domain: +trace"},
      {"domain like a dig server", "diagnose nslookup", {"@8.8.8.8"}, {}, {}, "", "Ungültige Domain: @8.8.8.8"},
      {"server like an option", "diagnose nslookup", {"example.com", "-port=5353"}, {}, {}, "",
       "Ungültiger DNS-Server: -port=5353"},
  });
}

// The filter is the words joined by single blanks. Without one, the dash and the filter part are
// left out.
std::string tcpdumpHeading(const std::string& interface, const std::string& filter) {
  std::string heading = "\n  TCPDump auf \033[36m" + interface + "\033[0m";
  if (!filter.empty()) heading += " — Filter: \033[36m" + filter + "\033[0m";
  return heading + "\n  \033[2mDrücke Ctrl+C zum Beenden\033[0m\n\n";
}

TEST(DiagnoseTCPDump, ArgumentListAsRoot) {
  runCases({
      {"no filter", "diagnose tcpdump", {"eth0"}, {}, {{"tcpdump", "-i", "eth0", "-n", "-q"}}, tcpdumpHeading("eth0", ""),
       std::nullopt},
      {"port 80", "diagnose tcpdump", {"eth0", "port", "80"}, {}, {{"tcpdump", "-i", "eth0", "-n", "-q", "--", "port", "80"}},
       tcpdumpHeading("eth0", "port 80"), std::nullopt},
      {"option words stay filter words", "diagnose tcpdump", {"eth0", "-w", "/tmp/x", "-z", "sh"}, {},
       {{"tcpdump", "-i", "eth0", "-n", "-q", "--", "-w", "/tmp/x", "-z", "sh"}},
       tcpdumpHeading("eth0", "-w /tmp/x -z sh"), std::nullopt},
      {"a word holding blanks is split", "diagnose tcpdump", {"lo", "host 10.0.0.1", "and", "icmp"}, {},
       {{"tcpdump", "-i", "lo", "-n", "-q", "--", "host", "10.0.0.1", "and", "icmp"}},
       tcpdumpHeading("lo", "host 10.0.0.1 and icmp"), std::nullopt},
      {"capture fails", "diagnose tcpdump", {"eth9"}, {{"tcpdump", 1}}, {{"tcpdump", "-i", "eth9", "-n", "-q"}},
       tcpdumpHeading("eth9", ""), "exit status 1"},
      {"no word", "diagnose tcpdump", {}, {}, {}, "",
       "usage: diagnose tcpdump <interface> [filter]\n  Beispiel: diagnose tcpdump eth0 port 80"},
  });
}

// The single line break comes from the check, before top starts. Words such as "-b" are dropped
// rather than passed on.
TEST(DiagnoseTop, RunsTopWithoutArguments) {
  runCases({
      {"top", "diagnose top", {}, {}, {{"top"}}, "\n", std::nullopt},
      {"words are ignored", "diagnose top", {"-b", "-n1"}, {}, {{"top"}}, "\n", std::nullopt},
      {"top fails", "diagnose top", {}, {{"top", 1}}, {{"top"}}, "\n", "exit status 1"},
  });
}

// The port test's mistakes are refused before anything runs.
TEST(DiagnosePort, UsageBeforeAnything) {
  // An address without a port gets the same usage message as no word at all.
  runCases({
      {"no word", "diagnose port", {}, {}, {}, "", "usage: diagnose port <ip> <port>"},
      {"one word", "diagnose port", {"10.0.0.1"}, {}, {}, "", "usage: diagnose port <ip> <port>"},
  });
}

}  // namespace
}  // namespace korvane::commands
