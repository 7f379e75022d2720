#pragma once
// Pure text of the `show` views: every row, block and value that the views print is
// built here from plain values, so its exact bytes can be tested without the system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appliance_files.h"
#include "core/netif.h"
#include "shell/commands/entry.h"
#include "shell/commands/show_parsers.h"

namespace korvane::commands {

// ---- Local API --------------------------------------------------------------------------

// The fixed `bash -c` line that fetches one endpoint of the local API and hands the body
// to a python3 filter. The filter gets `t(value)`: "–" for a missing value, otherwise the
// value's text with control characters shown as "?", so a hostile answer cannot break a line.
// Fails (with no output) when the API is down, answers with an error status, is silent
// for 5 seconds, or the filter cannot read the body.
std::string apiFilterCommand(std::string_view endpoint, std::string_view pythonFilter);

// ---- show system --------------------------------------------------------------------

// "%d Tage, %d Std, %d Min" and shorter forms from /proc/uptime; "–" when unreadable.
std::string uptimeValue(const std::optional<std::string>& procUptime);
// "1, 5, 15" from /proc/loadavg; "–" when unreadable.
std::string loadValue(const std::optional<std::string>& procLoadavg);
// "1 (1min)  5 (5min)  15 (15min)" from /proc/loadavg; "–" when unreadable.
std::string performanceLoadValue(const std::optional<std::string>& procLoadavg);
// "used/total (P%)": used and total as `free -h` shows them, the share computed from
// `free -b`'s exact byte counts; "–" when either output has no usable "Mem:" line.
std::string memoryValue(const std::optional<std::string>& freeHuman, const std::optional<std::string>& freeBytes);
// The first address with a "." of the first interface that has one, skipping loopback,
// docker* and veth*; "–" when there is none.
std::string primaryAddress(const std::vector<NetInterface>& interfaces);
// The address found for the screen, or "–" when there is none.
std::string primaryAddress(const std::optional<std::string>& address);
// The HA-Modus value from keepalived's state and the role file (absent: unreadable, and
// `roleFileExists` says whether it is there at all).
std::string haModeValue(bool keepalivedActive, const std::optional<RoleFile>& roleFile, bool roleFileExists);
// While keepalived is not active: the notice of a node whose role file names a cluster
// role, "Cluster Master konfiguriert, keepalived läuft nicht" (Backup for every other
// role, "Cluster" for a file that cannot be read); absent when no role is configured.
std::optional<std::string> clusterNotRunningNotice(const std::optional<RoleFile>& roleFile, bool roleFileExists);

// ---- show network -------------------------------------------------------------------

// "MTU: 1500" with "  Speed: 100Mbps" or "  Speed: 10Gbps" when the speed file holds one.
std::string linkLine(int mtu, const std::optional<std::string>& speedFile);
// The interface's block: empty line, name/state/HWaddr/flags line, addresses, link line.
std::string formatInterfaceBlock(const NetInterface& interface, const std::optional<std::string>& speedFile);
// One line of `ip route show`, the default route in green; empty for an empty line.
std::string formatRouteLine(std::string_view line);
std::string neighbourHeading();
std::string formatNeighbourRow(const NeighbourEntry& entry);

// ---- show ha / show service ---------------------------------------------------------

// The Rolle, Lokale IP and Peer IP(s) rows of the role file, in file order.
std::string formatRoleRows(const RoleFile& roleFile);
// The addresses printed by the active-address pipeline joined by ", "; absent when none.
std::optional<std::string> activeAddressesValue(std::string_view output);
// "Konfigurierte VIPs:" and the first virtual_ipaddress block; empty when the
// configuration does not mention virtual_ipaddress at all.
std::string formatVirtualAddresses(std::string_view keepalivedConf);

std::string containerHeading();
std::string containerStatusColour(std::string_view status);
std::string containerHealthColour(std::string_view health);
std::string formatContainerRow(const ContainerLine& container);
std::string nativeHeading();
std::string formatNativeRow(std::string_view unit, std::string_view state);

// ---- show firewall / dns / log / certificate ----------------------------------------

// Each line of the rule set indented by two spaces, or the dim "(keine Regeln konfiguriert)".
std::string formatRuleSet(std::string_view ruleSet);

// What `show log` runs for its words, and under which title.
struct LogCommand {
  std::string title;
  std::string program;
  std::vector<std::string> args;
};
LogCommand logCommand(const Args& args);
// None when the words' count (the second word, if any) is a positive decimal number
// journalctl and docker take; otherwise the error to show before either runs.
Status checkLogCount(const Args& args);

// The first name, in byte order, that contains "certs".
std::optional<std::string> certificateVolume(std::vector<std::string> names);

}  // namespace korvane::commands
