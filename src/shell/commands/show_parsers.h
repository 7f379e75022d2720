#pragma once
// Pure readers of what the `show` views get from files and programs: /proc files,
// ip neigh, docker ps, unbound-control stats, resolv.conf.
// They take text and return values, so odd or hostile input can be tested and fuzzed
// without running anything.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"  // Printable, PrintableField: every view relays through them

namespace korvane::commands {

// The placeholder for a value that cannot be determined.
inline constexpr std::string_view kPlaceholder = "–";

// ---- Any program output -------------------------------------------------------------

// Lines split at line feeds; a carriage return right before a line feed (or at the end)
// is part of the line end, not of the line.
std::vector<std::string> OutputLines(std::string_view text);

// ---- /proc ------------------------------------------------------------------------

// Whole seconds of the first field of /proc/uptime (fraction dropped); absent when
// there is no field, it is not a decimal number, or it is negative or out of range.
std::optional<std::int64_t> parseUptimeSeconds(std::string_view content);

// The first three fields of /proc/loadavg; absent with fewer than three.
std::optional<std::vector<std::string>> parseLoadAverage(std::string_view content);

// /sys/class/net/<if>/speed: the trimmed content as a decimal integer above 0 (Mbit/s).
std::optional<std::int64_t> parseLinkSpeed(std::string_view content);

// ---- ip neigh show ----------------------------------------------------------------

struct NeighbourEntry {
  std::string address;
  std::string interface;              // empty when the line names none
  std::string hardwareAddress{kPlaceholder};
  std::string state{kPlaceholder};    // REACHABLE, STALE, DELAY, FAILED, INCOMPLETE or "–"
};

// One line of `ip neigh show`; absent for lines with fewer than three fields.
std::optional<NeighbourEntry> parseNeighbourLine(std::string_view line);

// ---- docker ps --------------------------------------------------------------------

struct ContainerLine {
  std::string name;    // without the leading "korvane-"
  std::string status;  // e.g. "Up 2 hours (healthy)", "Exited (1) 3 hours ago"
  std::string health;  // "healthy", "starting", "unhealthy" or anything else
};

// One "name|status|health" line; absent when it has no "|" at all.
std::optional<ContainerLine> parseContainerLine(std::string_view line);

// ---- unbound-control stats_noreset --------------------------------------------------

struct Counter {
  std::string label;  // "Queries (total)", "Cache Hits" or "Cache Einträge"
  std::string value;
};

// The three counters the DNS view shows, in the order of the output's lines.
std::vector<Counter> parseUnboundCounters(std::string_view output);

// ---- Files --------------------------------------------------------------------------

// The addresses of the "nameserver " lines of resolv.conf, trimmed, in file order.
std::vector<std::string> parseNameservers(std::string_view content);

}  // namespace korvane::commands
