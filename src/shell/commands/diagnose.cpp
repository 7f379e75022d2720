// diagnose ping, traceroute, nslookup, tcpdump and top: each hands the terminal to a
// standard tool. The port test, the connection tables and the speed test have files
// of their own.

#include "shell/commands/diagnose.h"

#include <algorithm>

#include "core/signals.h"
#include "core/text.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose_internal.h"

namespace korvane::commands {
namespace diagnose {

bool isCountWord(std::string_view word) {
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool looksLikeOption(std::string_view word) { return !word.empty() && word.front() == '-'; }

bool unsafeDomainWord(std::string_view word) {
  return looksLikeOption(word) || (!word.empty() && (word.front() == '+' || word.front() == '@'));
}

namespace {

// The word after `key` in dig's header ("status: NXDOMAIN," gives "NXDOMAIN"); empty when absent.
std::string headerWord(std::string_view header, std::string_view key) {
  const std::size_t at = header.find(key);
  if (at == std::string_view::npos) return "";
  std::string_view rest = header.substr(at + key.size());
  const std::size_t end = rest.find_first_of(", \n");
  return std::string(rest.substr(0, end));
}

}  // namespace

std::optional<std::string> emptyAnswerReason(std::string_view digHeader, std::string_view domain,
                                             std::string_view server) {
  const std::string status = headerWord(digHeader, "status: ");
  const std::string answers = headerWord(digHeader, "ANSWER: ");
  const std::string name = PrintableField(std::string(domain));
  const std::string asked = PrintableField(std::string(server));
  if (status == "NOERROR" && !answers.empty() && answers != "0") return std::nullopt;
  if (status == "NOERROR") return "Keine Adresse für " + name + ": der Name hat keinen A-Eintrag.";
  if (status == "NXDOMAIN") return "Den Namen " + name + " gibt es nicht (NXDOMAIN).";
  if (status == "REFUSED") return "Der DNS-Server " + asked + " hat die Anfrage abgelehnt (REFUSED).";
  if (!status.empty()) {
    return "Der DNS-Server " + asked + " konnte die Anfrage nicht beantworten (" + PrintableField(status) + ").";
  }
  return "Keine Adresse für " + name + " erhalten.";
}

std::string noReplyReason(std::string_view server) {
  return "Keine Antwort vom DNS-Server " + PrintableField(std::string(server)) +
         " (Zeitüberschreitung oder Verbindung abgelehnt).";
}

Invocation tcpdumpInvocation(const std::string& interface, std::string_view filter, bool root) {
  std::vector<std::string> args = {"-i", interface, "-n", "-q"};
  const std::vector<std::string> words = Fields(filter);
  if (!words.empty()) {
    // Without it, tcpdump's option parser would take a filter word such as -w or -z as an option.
    args.push_back("--");
    args.insert(args.end(), words.begin(), words.end());
  }
  if (root) return {"tcpdump", std::move(args)};
  args.insert(args.begin(), {"-n", "tcpdump"});
  return {"sudo", std::move(args)};
}

}  // namespace diagnose

namespace {

constexpr std::string_view kDefaultPingCount = "4";
constexpr std::string_view kDefaultDNSServer = "127.0.0.1";
// How dig ends when no server sent a reply.
constexpr std::string_view kDigNoReply = "exit status 9";

Error invalidHost(const std::string& host) { return MakeError("Ungültiger Host: " + host); }

}  // namespace

Status DiagnosePing(const Args& args) {
  if (args.empty()) return WrongWords();
  const std::string& host = args[0];
  const std::string count = args.size() > 1 ? args[1] : std::string(kDefaultPingCount);
  if (!diagnose::isCountWord(count)) return MakeError("Ungültige Anzahl: " + count);
  if (diagnose::looksLikeOption(host)) return invalidHost(host);

  Print("\n  Ping zu " + Value_(PrintableField(host)) + " (" + PrintableField(count) + " Pakete):\n\n");
  return RunInteractive("ping", {"-c", count, host});
}

Status DiagnoseTraceroute(const Args& args) {
  if (args.empty()) return WrongWords();
  const std::string& host = args[0];
  if (diagnose::looksLikeOption(host)) return invalidHost(host);

  Print("\n  Traceroute zu " + Value_(PrintableField(host)) + ":\n\n");
  if (!RunInteractive("traceroute", {host})) return std::nullopt;
  return RunInteractive("mtr", {"--report", "--report-cycles", "5", host});
}

Status DiagnoseNSLookup(const Args& args) {
  if (args.empty()) return WrongWords();
  const std::string& domain = args[0];
  const std::string server = args.size() > 1 ? args[1] : std::string(kDefaultDNSServer);
  if (diagnose::unsafeDomainWord(domain)) return MakeError("Ungültige Domain: " + domain);
  // dig gets the server behind "@", but nslookup would read "-..." as an option.
  if (diagnose::looksLikeOption(server)) return MakeError("Ungültiger DNS-Server: " + server);

  Print("\n  DNS-Abfrage für " + Value_(PrintableField(domain)) + " (Server: " + PrintableField(server) + "):\n\n");
  const Status dig = RunInteractive("dig", {"@" + server, domain, "+short"});
  if (dig && dig->message == kDigNoReply) {
    PrintColouredLine(Warning_, diagnose::noReplyReason(server));
    return std::nullopt;
  }
  if (dig) return RunInteractive("nslookup", {domain, server});
  // +short says nothing for a name without an address: the header of one more query says why.
  // Without a reply to it nothing can be said, and the first answer may have held addresses.
  const auto header = RunOutput("dig", {"@" + server, domain, "+noall", "+comments", "+time=2", "+tries=1"});
  if (header.error && header.error->message.starts_with(kDigNoReply)) return std::nullopt;
  if (const auto reason = diagnose::emptyAnswerReason(header.value, domain, server)) {
    PrintColouredLine(Warning_, *reason);
  }
  return std::nullopt;
}

Status DiagnoseTCPDump(const Args& args) {
  if (args.empty()) return WrongWords();
  const std::string& interface = args[0];
  const std::string filter = Join(std::vector<std::string>(args.begin() + 1, args.end()), " ");

  std::string heading = "\n  TCPDump auf " + Value_(PrintableField(interface));
  if (!filter.empty()) heading += " — Filter: " + Value_(PrintableField(filter));
  Print(heading + "\n  " + Hint_("Drücke Ctrl+C zum Beenden") + "\n\n");

  const diagnose::Invocation run = diagnose::tcpdumpInvocation(interface, filter, IsRoot());
  // A SIGTERM or hang-up ends the capture, and then us, only once its end is recorded.
  const ScopedSignalMask holdUntilRecorded(ScopedSignalMask::kBlock, kTerminationSignals);
  RecordCaptureStart();
  Status err = RunInteractive(run.program, run.args);
  RecordCaptureEnd(err);
  return err;
}

Status DiagnoseTop(const Args&) {
  Print("\n");
  return RunInteractive("top", {});
}

}  // namespace korvane::commands
