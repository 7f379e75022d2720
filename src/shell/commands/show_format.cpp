/*
 * Turns raw file contents, program output and parsed entries into the rows, blocks and command
 * lines of the `show` views. The functions return text or a command, and the callers do the
 * reading, running and printing. Raw input is first cut into fields, mostly by the functions of
 * show_parsers, then text from the system passes through PrintableField, and colour is added last
 * so that comparisons and padding work on plain text. A missing or unusable /proc or `free` value
 * becomes kPlaceholder instead of an error. For logs, checkLogCount must accept the words before
 * logCommand builds arguments from them.
 */
#include "shell/commands/show_format.h"

#include <net/if.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

#include "core/appliance_files.h"
#include "core/outside.h"
#include "core/text.h"
#include "shell/commands/common.h"

namespace korvane::commands {
namespace {

// Indent of the address and link lines under an interface's name.
constexpr std::string_view kInterfaceIndent = "               ";

// The words are compared exactly, so DELAY, an empty state and other words come back without
// colour.
std::string neighbourStateColour(const std::string& state) {
  if (state == "REACHABLE") return Ok_(state);
  if (state == "STALE") return Hint_(state);
  if (state == "FAILED" || state == "INCOMPLETE") return Error_(state);
  return state;
}

// Where each `show log` source is read: the journal for the host and for the containers
// that log there, the container engine for every other component.
struct JournalSource {
  std::string_view source;
  std::string_view title;
  bool preciseTime;             // "-o short-precise"
  std::string_view component;   // the container whose journal entries are shown; empty: all
};

// The sources read through journalctl; a name not listed here goes to the container engine in
// logCommand. Each title needs its %s, which FillTemplate replaces with the line count. `korvane`
// and `api` are two names for the same component.
constexpr std::array<JournalSource, 5> kJournalSources{{
    {"system", "System Log (letzte %s Zeilen)", true, ""},
    {"haproxy", "HAProxy Log (letzte %s Zeilen)", false, "haproxy"},
    {"korvane", "Korvane API Log (letzte %s Zeilen)", true, "api"},
    {"api", "Korvane API Log (letzte %s Zeilen)", true, "api"},
    {"waf", "WAF Log (letzte %s Zeilen)", true, "waf"},
}};

std::vector<std::string> journalArgs(const JournalSource& journal, std::string_view lines) {
  // The count rides inside its option, so a word such as "-f" can only be a bad count.
  std::vector<std::string> args{"--lines=" + std::string(lines), "--no-pager"};
  if (journal.preciseTime) args.insert(args.end(), {"-o", "short-precise"});
  // On a host where containers log to the journal, their entries belong to the docker unit, so the
  // CONTAINER_NAME match is what narrows them to one container. An empty component adds no match
  // and shows the whole journal.
  if (!journal.component.empty()) {
    args.insert(args.end(), {"-u", "docker", "CONTAINER_NAME=" + outside::ContainerName(journal.component)});
  }
  return args;
}

}  // namespace

// ---- Local API --------------------------------------------------------------------------

std::string apiFilterCommand(std::string_view endpoint, std::string_view pythonFilter) {
  // A silent API must not hold the view until the operator presses Ctrl+C. Loopback never
  // goes through a proxy, whatever the environment or a ~/.curlrc names (-q skips it).
  // Python runs isolated (-I): no module from the working directory, $HOME or PYTHON*;
  // -X utf8 writes UTF-8 whatever the locale.
  return "curl -q --noproxy '*' -sf --max-time 5 " + outside::ApiUrl(endpoint) +
         " 2>/dev/null | python3 -I -X utf8 -c '"
         "import json,sys\n"
         "t=lambda v:\"\\u2013\" if v is None else \"\".join(c if c.isprintable() else \"?\" for c in str(v))\n" +
         std::string(pythonFilter) + "' 2>/dev/null";
}

// ---- show system --------------------------------------------------------------------

std::string uptimeValue(const std::optional<std::string>& procUptime) {
  // An absent file and content that does not parse both end as an empty optional, so one test
  // covers them. The performance and load values below work the same way.
  const auto seconds = procUptime ? parseUptimeSeconds(*procUptime) : std::nullopt;
  if (!seconds) return std::string(kPlaceholder);
  return FormatUptime(std::chrono::seconds(*seconds));
}

std::string loadValue(const std::optional<std::string>& procLoadavg) {
  const auto load = procLoadavg ? parseLoadAverage(*procLoadavg) : std::nullopt;
  if (!load) return std::string(kPlaceholder);
  // The three averages stay text from file to screen, so they keep the digits the kernel wrote:
  // "0.10 0.20 0.30 1/200 999" becomes "0.10, 0.20, 0.30".
  return PrintableField((*load)[0] + ", " + (*load)[1] + ", " + (*load)[2]);
}

std::string performanceLoadValue(const std::optional<std::string>& procLoadavg) {
  const auto load = procLoadavg ? parseLoadAverage(*procLoadavg) : std::nullopt;
  if (!load) return std::string(kPlaceholder);
  return PrintableField((*load)[0] + " (1min)  " + (*load)[1] + " (5min)  " + (*load)[2] + " (15min)");
}

namespace {

// The total and used fields of the "Mem:" line of `free` output.
std::optional<std::pair<std::string, std::string>> memoryFields(std::string_view freeOutput) {
  for (const auto& line : OutputLines(freeOutput)) {
    const auto fields = Fields(line);
    // Requiring three fields keeps the reads of total (index 1) and used (index 2) in range. The
    // first matching line wins, so the column heading and the swap line are passed over.
    if (fields.size() >= 3 && fields[0] == "Mem:") return std::pair{fields[1], fields[2]};
  }
  return std::nullopt;
}

// Accepts plain decimal digits only; a sign, a space or a unit such as "7.5Gi" gives nothing. The
// limit of 19 digits rules out overflow: the largest such number, 9999999999999999999, is below
// the 64-bit maximum of 18446744073709551615.
std::optional<std::uint64_t> byteCount(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

// The readable figures are rounded, so they are only displayed, and the percentage comes from the
// byte counts. With 8000 bytes in total and 3999 used the share is 49.98 and prints as 49%. Both
// outputs must have a usable line, otherwise the whole value is the placeholder.
std::string memoryValue(const std::optional<std::string>& freeHuman, const std::optional<std::string>& freeBytes) {
  const auto human = freeHuman ? memoryFields(*freeHuman) : std::nullopt;
  const auto bytes = freeBytes ? memoryFields(*freeBytes) : std::nullopt;
  if (!human || !bytes) return std::string(kPlaceholder);
  const auto total = byteCount(bytes->first);
  const auto used = byteCount(bytes->second);
  // A total of zero is refused here because it is the divisor below.
  if (!total || !used || *total == 0) return std::string(kPlaceholder);
  // Truncated like the whole percent of a division, without overflow for any count.
  const auto percent = static_cast<unsigned long long>(static_cast<long double>(*used) * 100 / *total);
  return PrintableField(human->second + "/" + human->first + " (" + std::to_string(percent) + "%)");
}

// The dot picks out dotted IPv4 text. An interface that has only other addresses does not end the
// search; the next one is tried, in the order given.
std::string primaryAddress(const std::vector<NetInterface>& interfaces) {
  for (const auto& interface : interfaces) {
    if (kContainerInterfaces.Hides(interface)) continue;
    for (const auto& address : interface.addresses) {
      if (address.find('.') != std::string::npos) return primaryAddress(address);
    }
  }
  // std::nullopt selects the overload for a single address, which keeps the placeholder rule in
  // one place.
  return primaryAddress(std::nullopt);
}

std::string primaryAddress(const std::optional<std::string>& address) {
  return address ? PrintableField(*address) : std::string(kPlaceholder);
}

std::optional<std::string> clusterNotRunningNotice(const std::optional<RoleFile>& roleFile, bool roleFileExists) {
  constexpr std::string_view kNotRunning = " konfiguriert, keepalived läuft nicht";
  if (!roleFile) {
    // No file means no cluster was set up, so there is nothing to report. A file that exists but
    // could not be read still deserves a notice, only without a role name.
    if (!roleFileExists) return std::nullopt;
    return "Cluster" + std::string(kNotRunning);
  }
  const auto role = roleFile->First(kRoleKey);
  if (!role) return std::nullopt;
  return (*role == kMasterRole ? "Cluster Master" : "Cluster Backup") + std::string(kNotRunning);
}

// The service state is tested first, because a role file alone does not make a running cluster. If
// keepalived is inactive, the result is the notice or "Standalone". If it is active, an absent
// role file gives "Cluster (aktiv)", a file without a role line gives "Standalone", and otherwise
// the role is shown with the local address.
std::string haModeValue(bool keepalivedActive, const std::optional<RoleFile>& roleFile, bool roleFileExists) {
  if (!keepalivedActive) {
    const auto notice = clusterNotRunningNotice(roleFile, roleFileExists);
    return notice ? Warning_(*notice) : "Standalone";
  }
  if (!roleFile) return "Cluster (aktiv)";
  // One value for the whole node, where `show ha` lists every line: the first role line
  // decides and the last address line is shown.
  const auto role = roleFile->First(kRoleKey);
  if (!role) return "Standalone";
  const std::string local = PrintableField(roleFile->Last(kLocalIPKey));
  if (*role == kMasterRole) return Ok_("Cluster Master  (IP: " + local + ")");
  return Warning_("Cluster Backup  (IP: " + local + ")");
}

// ---- show network -------------------------------------------------------------------

std::string linkLine(int mtu, const std::optional<std::string>& speedFile) {
  std::string line = "MTU: " + std::to_string(mtu);
  // parseLinkSpeed refuses zero and negative numbers, such as the -1 the kernel gives for an
  // unknown speed, so the speed part is then left out.
  const auto speed = speedFile ? parseLinkSpeed(*speedFile) : std::nullopt;
  if (speed) {
    // The switch of unit is at 1000: 100 prints as "100Mbps", 1000 as "1Gbps" and 10000 as
    // "10Gbps".
    line += *speed < 1000 ? "  Speed: " + std::to_string(*speed) + "Mbps"
                          : "  Speed: " + std::to_string(*speed / 1000) + "Gbps";
  }
  return line;
}

std::string formatInterfaceBlock(const NetInterface& interface, const std::optional<std::string>& speedFile) {
  // Padding comes before Bold_, so the width of 14 counts the characters of the name and not the
  // colour codes.
  const std::string name = Bold_(PadRight(PrintableField(interface.name), 14));
  // "UP" carries two trailing spaces to be as wide as "DOWN", which keeps the hardware addresses
  // in one column.
  const std::string state = interface.isUp() ? Ok_("UP  ") : Error_("DOWN");
  const std::string hardware = Hint_("HWaddr: " + PrintableField(interface.hardwareAddress));
  std::vector<std::string> words;
  if (interface.isLoopback()) words.emplace_back("LOOPBACK");
  if ((interface.flags & IFF_MULTICAST) != 0) words.emplace_back("MULTICAST");
  // The leading spaces belong to this piece, so an interface without either flag leaves no gap at
  // the end of its line.
  const std::string flags = words.empty() ? "" : Hint_("  [" + Join(words, ",") + "]");

  std::string block = "\n  " + name + "  " + state + "  " + hardware + flags + "\n";
  if (interface.addresses.empty()) {
    block += Hint_(std::string(kInterfaceIndent) + "(keine IP)") + "\n";
  }
  for (const auto& address : interface.addresses) {
    block += std::string(kInterfaceIndent) + Value_(PrintableField(address)) + "\n";
  }
  block += std::string(kInterfaceIndent) + Hint_(linkLine(interface.mtu, speedFile)) + "\n";
  return block;
}

std::string formatRouteLine(std::string_view line) {
  if (line.empty()) return "";
  const std::string text = PrintableField(line);
  // The test reads the line as it arrived, and only the filtered text is printed.
  return "  " + (line.starts_with("default") ? Ok_(text) : text) + "\n";
}

std::string neighbourHeading() {
  return TableRow({{Bold_("IP-Adresse"), 18}, {Bold_("Iface"), 6}, {Bold_("MAC-Adresse"), 20}, {Bold_("Status")}});
}

std::string formatNeighbourRow(const NeighbourEntry& entry) {
  // The widths 18, 6 and 20 must stay equal to those in neighbourHeading, or the columns no longer
  // stand under their titles.
  return TableRow({{PrintableField(entry.address), 18},
                   {PrintableField(entry.interface), 6},
                   {PrintableField(entry.hardwareAddress), 20},
                   {neighbourStateColour(PrintableField(entry.state))}});
}

// ---- show ha / show service ---------------------------------------------------------

std::string formatRoleRows(const RoleFile& roleFile) {
  // Lines with a key other than these three add no row, so a file with none of them gives an empty
  // string. A role value that is not kMasterRole is shown as BACKUP, as in haModeValue.
  std::string rows;
  // Every line as written, a doubled key twice, so the operator sees what the file holds.
  for (const auto& [key, value] : roleFile.lines) {
    if (key == kRoleKey) {
      rows += FormatRow("Rolle", value == kMasterRole ? Ok_("MASTER") : Warning_("BACKUP"));
    } else if (key == kLocalIPKey) {
      rows += FormatRow("Lokale IP", PrintableField(value));
    } else if (key == kPeerIPsKey) {
      rows += FormatRow("Peer IP(s)", PrintableField(value));
    }
  }
  return rows;
}

std::optional<std::string> activeAddressesValue(std::string_view output) {
  std::vector<std::string> addresses;
  for (const auto& line : OutputLines(output)) {
    std::string address = TrimSpace(line);
    // Blank lines are dropped so that a trailing newline adds no empty item: "a\n\nb\n" gives "a,
    // b".
    if (!address.empty()) addresses.push_back(PrintableField(address));
  }
  if (addresses.empty()) return std::nullopt;
  return Join(addresses, ", ");
}

std::string formatVirtualAddresses(std::string_view keepalivedConf) {
  // The word alone decides whether the block appears. A configuration that mentions it but yields
  // no address therefore prints the heading with nothing below.
  if (keepalivedConf.find("virtual_ipaddress") == std::string_view::npos) return "";
  std::string block = "\n  " + Bold_("Konfigurierte VIPs:") + "\n";
  for (const auto& address : KeepalivedVirtualAddresses(keepalivedConf)) {
    block += "    " + Value_(PrintableField(address)) + "\n";
  }
  return block;
}

std::string containerHeading() {
  return ColouredLine(Bold_, "Container:") + TableRow({{Hint_("NAME"), 32}, {Hint_("STATUS"), 12}, {Hint_("HEALTH")}}) +
         RuleLine(50);
}

// Looks for case-sensitive pieces of the status text, in this order: "Up 2 hours" is good, "Exited
// (0) 5 minutes ago" matches "Exit" and is an error, and "Created" matches none and is a warning.
std::string containerStatusColour(std::string_view status) {
  const std::string text = PrintableField(status);
  if (status.find("Up") != std::string_view::npos) return Ok_(text);
  if (status.find("Exit") != std::string_view::npos) return Error_(text);
  if (status.find("Dead") != std::string_view::npos) return Error_(text);
  return Warning_(text);
}

// Only these three words reach the screen. Anything else, including the empty health of a
// container without a health check, leaves the column empty.
std::string containerHealthColour(std::string_view health) {
  if (health == "healthy") return Ok_("healthy");
  if (health == "starting") return Warning_("starting");
  if (health == "unhealthy") return Error_("unhealthy");
  return "";
}

std::string formatContainerRow(const ContainerLine& container) {
  // As with interface names, the padding is done on the plain name before it is made bold.
  return TableRow({{Bold_(PadRight(PrintableField(container.name), 30)), 32},
                   {containerStatusColour(container.status), 22},
                   {containerHealthColour(container.health)}});
}

std::string nativeHeading() {
  return ColouredLine(Bold_, "Native systemd-Services:") + TableRow({{Hint_("SERVICE"), 20}, {Hint_("STATUS")}}) +
         RuleLine(35);
}

std::string formatNativeRow(std::string_view unit, std::string_view state) {
  return TableRow({{unit, 20}, {StatusBadge(PrintableField(state))}});
}

// ---- show firewall / dns / log / certificate ----------------------------------------

std::string formatRuleSet(std::string_view ruleSet) {
  // Output that is only white space counts as no rules, so an empty rule set is shown as a notice
  // and not as blank lines.
  if (TrimSpaceView(ruleSet).empty()) return ColouredLine(Hint_, "(keine Regeln konfiguriert)");
  std::string text;
  for (const auto& line : OutputLines(ruleSet)) text += "  " + PrintableField(line) + "\n";
  return text;
}

// Missing words default to `system` and 50 lines. {"haproxy", "100"} gives the title "HAProxy Log
// (letzte 100 Zeilen)" and journalctl with --lines=100, --no-pager and the match for that
// container. ShowLog compares the program name to choose between running interactively and
// capturing the output.
LogCommand logCommand(const Args& args) {
  const std::string source = args.empty() ? "system" : args[0];
  const std::string lines = args.size() < 2 ? "50" : args[1];
  for (const auto& journal : kJournalSources) {
    if (source == journal.source) {
      return {FillTemplate(journal.title, {PrintableField(lines)}), "journalctl", journalArgs(journal, lines)};
    }
  }
  // For a source outside the table the word itself is used as the component. The title gets its
  // filtered form, the arguments get it unchanged.
  return {PrintableField(source) + " Log (letzte " + PrintableField(lines) + " Zeilen)", std::string(outside::kDocker),
          outside::DockerLogsArgs(lines, source)};
}

Status checkLogCount(const Args& args) {
  if (args.size() < 2) return std::nullopt;
  const std::string& count = args[1];
  // Nine digits at most: journalctl's counter takes every such number.
  const bool digits = !count.empty() && count.size() <= 9 &&
                      std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The search for a character other than 0 refuses "0" and "000", while "007" passes. An empty
  // word or one such as "-5" has already failed the digit test.
  if (digits && count.find_first_not_of('0') != std::string::npos) return std::nullopt;
  return MakeError("Ungültige Zeilenanzahl: " + PrintableField(count) + " (eine positive ganze Zahl, z.B. 100)");
}

// Takes the list by value because it is sorted here. Sorting makes the choice independent of the
// order the directory was read in: {"b_certs", "a_certs"} gives "a_certs".
std::optional<std::string> certificateVolume(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name.find("certs") != std::string::npos) return PrintableField(name);
  }
  return std::nullopt;
}

}  // namespace korvane::commands
