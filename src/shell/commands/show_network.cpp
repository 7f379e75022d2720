// `show network`: interfaces, routing table and neighbour (ARP) table.

#include "core/files.h"
#include "core/netif.h"
#include "core/paths.h"
#include "shell/commands/common.h"
#include "shell/commands/show.h"
#include "shell/commands/show_format.h"
#include "shell/commands/show_parsers.h"

namespace korvane::commands {

Status showNetworkInterfaces(const Args&) {
  Header("Netzwerk Interfaces");
  const auto interfaces = ReadInterfaces();
  if (!interfaces.ok()) return interfaces.error;
  for (const auto& interface : interfaces.value) {
    const auto speed = ReadFile(std::string(paths::kSysClassNet) + "/" + interface.name + "/speed");
    Print(formatInterfaceBlock(interface, speed));
  }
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
