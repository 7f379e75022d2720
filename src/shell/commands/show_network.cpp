// `show network`: interfaces, routing table and neighbour (ARP) table.

#include "core/files.h"
#include "core/netif.h"
#include "core/paths.h"
#include "shell/commands/common.h"
#include "shell/commands/show.h"
#include "shell/commands/show_format.h"
#include "shell/commands/show_parsers.h"

namespace korvane::commands {

namespace {

// What /sys/class/net/<if>/speed says. For a link that is up that is its driver's figure,
// which one dump gives for every link at once instead of a file (and a lock) each; a link
// that is down, or one the dump leaves out, is read from the file.
std::optional<std::string> speedFile(const NetInterface& interface,
                                     const std::unordered_map<std::string, int>& speeds) {
  if (interface.isUp()) {
    if (const auto it = speeds.find(interface.name); it != speeds.end()) return std::to_string(it->second) + "\n";
  }
  return ReadFile(std::string(paths::kSysClassNet) + "/" + interface.name + "/speed");
}

}  // namespace

Status showNetworkInterfaces(const Args&) {
  Header("Netzwerk Interfaces");
  const auto interfaces = ReadInterfaces();
  if (!interfaces.ok()) return interfaces.error;
  const auto speeds = LinkSpeeds();
  for (const auto& interface : interfaces.value) Print(formatInterfaceBlock(interface, speedFile(interface, speeds)));
  Print("\n");
  return std::nullopt;
}

Status showNetworkRoutes(const Args&) {
  Header("Routing-Tabelle");
  const auto routes = RunOutput("ip", {"route", "show"});
  if (!routes.ok()) return routes.error;
  for (const auto& line : OutputLines(routes.value)) Print(formatRouteLine(line));
  Print("\n");
  return std::nullopt;
}

Status showNetworkARP(const Args&) {
  Header("ARP Tabelle");
  const auto neighbours = RunOutput("ip", {"neigh", "show"});
  if (!neighbours.ok()) return neighbours.error;
  Print(neighbourHeading());
  Divider();
  for (const auto& line : OutputLines(neighbours.value)) {
    if (const auto entry = parseNeighbourLine(line)) Print(formatNeighbourRow(*entry));
  }
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
