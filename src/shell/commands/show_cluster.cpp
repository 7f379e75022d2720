// `show ha` and `show service`: the cluster, the containers and the native services.

#include <array>

#include "core/appliance_files.h"
#include "core/files.h"
#include "core/outside.h"
#include "core/paths.h"
#include "shell/commands/common.h"
#include "shell/commands/show.h"
#include "shell/commands/show_common.h"
#include "shell/commands/show_format.h"
#include "shell/commands/show_parsers.h"

namespace korvane::commands {
namespace {

constexpr std::string_view kActiveAddressesCmd =
    "ip addr show | grep 'inet ' | grep -v '127.0.0.1' | awk '{print $2}'";

// Python source handed to apiFilterCommand, which has to supply json, sys and t. The "or {}" lets
// a missing or null "data" count as an empty object, so d.get still works.
constexpr std::string_view kClusterStatusFilter =
    "d=json.load(sys.stdin.buffer).get(\"data\") or {}\n"
    "print(\"  Cluster-Status:\", t(d.get(\"status\")))";

// Listed in this order. A filter matches any part of a name: "d" keeps the first three and drops
// nftables.
constexpr std::array<std::string_view, 4> kNativeUnits{"unbound", "keepalived", "chronyd", "nftables"};

// The word that lists everything instead of filtering: help and completion offer
// `show service status` as the full listing.
constexpr std::string_view kFullListing = "status";

void printContainers(const std::optional<std::string>& filter) {
  Print(containerHeading());
  const auto ps = RunOutput(outside::kDocker, outside::kDockerPsArgs);
  // Ends only the container section; ShowService goes on to the native units and still returns
  // success.
  if (!ps.ok()) {
    PrintColouredLine(Error_, PrintableField("Docker nicht erreichbar: " + ps.error->message));
    return;
  }
  for (const auto& line : OutputLines(ps.value)) {
    if (line.empty()) continue;
    const auto container = parseContainerLine(line);
    if (!container) continue;
    if (filter && container->name.find(*filter) == std::string::npos) continue;
    Print(formatContainerRow(*container));
  }
}

void printNativeUnits(const std::optional<std::string>& filter) {
  Print(nativeHeading());
  std::vector<std::string> units;
  for (std::string_view unit : kNativeUnits) {
    if (!filter || unit.find(*filter) != std::string_view::npos) units.emplace_back(unit);
  }
  // One state per unit in the same order is required, since the loop pairs them by index. When the
  // filter matches nothing, the heading stands alone.
  const std::vector<std::string> states = UnitActiveStates(units);
  for (std::size_t i = 0; i < units.size(); ++i) Print(formatNativeRow(units[i], states[i]));
}

}  // namespace

Status ShowHA(const Args&) {
  Header("Hochverfügbarkeit (HA)");
  const std::string state = KeepalivedState();
  Row("Keepalived", StatusBadge(PrintableField(state)));
  if (!KeepalivedActive(state)) {
    // A node that believes it is a cluster member without keepalived must not pass for a standalone one.
    const auto notice = clusterNotRunningNotice(ReadRoleFile(), FileExists(paths::kRoleFile.path));
    Print("\n  " + Warning_(notice.value_or("HA ist nicht aktiv (Standalone-Modus)")) + "\n\n");
    return std::nullopt;
  }

  // From here on each part is optional: a source that fails or is absent drops its rows without an
  // error.
  if (const auto roleFile = ReadRoleFile()) Print(formatRoleRows(*roleFile));

  const auto active = RunOutputShell(kActiveAddressesCmd);
  if (active.ok()) {
    if (const auto addresses = activeAddressesValue(active.value)) Row("Aktive IPs", *addresses);
  }

  if (const auto conf = ReadFile(paths::kKeepalivedConf.path)) Print(formatVirtualAddresses(*conf));

  const auto cluster = RunOutputShell(apiFilterCommand(outside::kApiHAStatus, kClusterStatusFilter));
  if (cluster.ok() && !cluster.value.empty()) Print("\n" + Printable(cluster.value) + "\n");

  Print("\n");
  return std::nullopt;
}

Status ShowService(const Args& args) {
  std::optional<std::string> filter;
  // Only the first word filters, for containers and native units alike; without a filter both
  // lists are complete.
  if (!args.empty() && args[0] != kFullListing) filter = args[0];

  Header("Service Status");
  printContainers(filter);
  Print("\n");
  printNativeUnits(filter);
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
