// `show firewall`, `show dns`, `show log` and `show certificate`: the edge services.

#include "core/files.h"
#include "core/outside.h"
#include "core/paths.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/show.h"
#include "shell/commands/show_common.h"
#include "shell/commands/show_format.h"
#include "shell/commands/show_parsers.h"

namespace korvane::commands {
namespace {

// The body of the python filter that apiFilterCommand completes: json, sys and t() come from
// there. It is placed between single quotes in a shell line, so it must not contain one itself.
// `or []` makes a missing or null "data" an empty list, and the widths 30 and 12 match the heading
// in ShowCertificate.
constexpr std::string_view kCertificateFilter =
    "l=json.load(sys.stdin.buffer).get(\"data\") or []\n"
    "if not l: print(\"  (keine Zertifikate konfiguriert)\")\n"
    "for c in l: print(\"  %-30s %-12s Ablauf: %s\" % (t(c.get(\"domain\")), t(c.get(\"status\")), "
    "t(c.get(\"expires_at\"))))";

// The program's output, or, when it fails, the same program through `sudo -n`, which
// never asks for a password.
Result<std::string> runWithSudoFallback(std::string_view program, const std::vector<std::string>& args) {
  auto plain = RunOutput(program, args);
  // Success alone decides, so empty output from a successful first run is returned as it is. When
  // both runs fail, the caller gets the error of the sudo run.
  if (plain.ok()) return plain;
  std::vector<std::string> sudoArgs{"-n", std::string(program)};
  sudoArgs.insert(sudoArgs.end(), args.begin(), args.end());
  return RunOutput("sudo", sudoArgs);
}

}  // namespace

// Without a word the mode is `status`, which puts the service state above the rule set; `rules`
// lists the rule set alone. Another word ends after the heading and an empty line, without an
// error.
Status ShowFirewall(const Args& args) {
  Header("Firewall (nftables)");
  const std::string mode = args.empty() ? "status" : args[0];
  if (mode != "status" && mode != "rules") {
    Print("\n");
    return std::nullopt;
  }
  if (mode == "status") {
    Row("Status", StatusBadge(PrintableField(unitState("nftables"))));
    Print("\n");
  }
  const auto ruleSet = runWithSudoFallback("nft", {"list", "ruleset"});
  if (!ruleSet.ok()) return MakeError("nftables: " + ruleSet.error->message + " (Root-Rechte erforderlich)");
  Print(formatRuleSet(ruleSet.value));
  Print("\n");
  return std::nullopt;
}

Status ShowDNS(const Args& args) {
  Header("DNS (Unbound)");
  Row("Status", StatusBadge(PrintableField(unitState("unbound"))));

  if (args.empty() || args[0] == "cache") {
    const auto stats = runWithSudoFallback("unbound-control", {"stats_noreset"});
    // A failed or empty query just leaves the counter rows out; the service state above and the
    // name servers below are still shown.
    if (stats.ok() && !stats.value.empty()) {
      for (const auto& counter : parseUnboundCounters(stats.value)) Row(counter.label, PrintableField(counter.value));
    }
  }

  if (const auto resolvConf = ReadFile(paths::kResolvConf)) {
    std::vector<std::string> servers;
    for (const auto& server : parseNameservers(*resolvConf)) servers.push_back(PrintableField(server));
    if (!servers.empty()) Row("Nameserver (/etc/resolv.conf)", Join(servers, ", "));
  }
  Print("\n");
  return std::nullopt;
}

Status ShowLog(const Args& args) {
  // The count has to be checked before logCommand, which copies the word into the program's
  // arguments without testing it.
  if (auto err = checkLogCount(args)) return err;
  const LogCommand log = logCommand(args);
  Header(log.title);
  // journalctl escapes what it shows itself; a container's log is the container's own
  // bytes, and as it is not followed it is captured and filtered instead.
  if (log.program == "journalctl") return RunInteractive(log.program, log.args);
  const auto run = RunCombined(log.program, log.args);
  if (!run.ok()) return CombinedRunError(run);
  if (!run.value.empty()) Print(Printable(run.value) + "\n");
  return std::nullopt;
}

Status ShowCertificate(const Args&) {
  Header("SSL Zertifikate");
  const auto certificates = RunOutputShell(apiFilterCommand(outside::kApiSSL, kCertificateFilter));
  // An API that answers with no certificates still makes the filter print its own notice, so that
  // case goes to the table branch. Empty output here means the pipeline delivered nothing.
  if (!certificates.ok() || certificates.value.empty()) {
    PrintColouredLine(Warning_, "API nicht erreichbar oder keine Zertifikate gefunden.");
    // Without the API, the names of the Docker volumes are the remaining hint; an unreadable
    // directory or no matching name adds no line.
    if (const auto volumes = ListDirectory(paths::kDockerVolumes)) {
      if (const auto volume = certificateVolume(*volumes)) Print("  Zertifikate-Volume: " + *volume + "\n");
    }
  } else {
    Print(TableRow({{Bold_("Domain"), 30}, {Bold_("Status"), 12}, {Bold_("Ablauf")}}));
    Divider();
    Print(Printable(certificates.value) + "\n");
  }
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
