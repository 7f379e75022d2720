/*
 * Cuts program output and system files into the values that the `show` views format. The functions
 * work only on the text they are given and keep no state between calls. Single-value and
 * single-line parsers return an empty optional when the input does not fit, while the list parsers
 * skip such lines and may return an empty list. Values mostly stay text and are not filtered for
 * the screen, so callers must do that before printing them.
 */
#include "shell/commands/show_parsers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/outside.h"
#include "core/text.h"

namespace korvane::commands {
namespace {

// A state word missing from this list leaves NeighbourEntry::state empty.
constexpr std::array<std::string_view, 5> kNeighbourStates{"REACHABLE", "STALE", "DELAY", "FAILED", "INCOMPLETE"};

// The prefix includes the "=", so it matches a whole counter name and not the start of a longer
// one.
struct CounterKey {
  std::string_view prefix;
  std::string_view label;
};

constexpr std::array<CounterKey, 3> kUnboundCounters{{
    {"total.num.queries=", "Queries (total)"},
    {"total.num.cachehits=", "Cache Hits"},
    {"msg.cache.count=", "Cache Einträge"},
}};

constexpr std::string_view kNameserverPrefix = "nameserver ";

}  // namespace

// ---- Any program output -------------------------------------------------------------

std::vector<std::string> OutputLines(std::string_view text) {
  std::vector<std::string> lines = Split(text, '\n');
  for (auto& line : lines) {
    // Removes one carriage return per line, so output with CRLF endings compares and prints like
    // any other.
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

// ---- /proc ------------------------------------------------------------------------

std::optional<std::int64_t> parseUptimeSeconds(std::string_view content) {
  const auto fields = Fields(content);
  if (fields.empty()) return std::nullopt;
  const std::string& first = fields.front();
  double seconds = 0;
  const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), seconds);
  // The number must fill the whole first field: "12345.67 54321.00" gives 12345, while "12abc" is
  // refused.
  if (ec != std::errc() || end != first.data() + first.size()) return std::nullopt;
  // Durations are counted in nanoseconds further on; anything beyond ~292 years is no uptime.
  constexpr double kMaxSeconds = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 1'000'000'000);
  // std::from_chars also accepts "inf" and "nan", which isfinite rejects. The range must be
  // checked before the cast, since converting a double that does not fit the integer is undefined.
  if (!std::isfinite(seconds) || seconds < 0 || seconds >= kMaxSeconds) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

std::optional<std::vector<std::string>> parseLoadAverage(std::string_view content) {
  auto fields = Fields(content);
  if (fields.size() < 3) return std::nullopt;
  // Drops the process counts and last process id that follow the averages in /proc/loadavg. The
  // three fields are not checked to be numbers.
  fields.resize(3);
  return fields;
}

std::optional<std::int64_t> parseLinkSpeed(std::string_view content) {
  // The sysfs file ends in a newline, which would otherwise fail the test that the number fills
  // the text: "1000\n" gives 1000, "-1\n" nothing.
  const std::string_view text = TrimSpaceView(content);
  std::int64_t speed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), speed);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || speed <= 0) return std::nullopt;
  return speed;
}

// ---- ip neigh show ----------------------------------------------------------------

std::optional<NeighbourEntry> parseNeighbourLine(std::string_view line) {
  // The address comes first and the rest is found by keyword, because lladdr is missing for an
  // unresolved neighbour: "A dev eth0 FAILED" sets address, interface and state and leaves
  // hardwareAddress empty. hasNext keeps a keyword at the end of the line from reading past the
  // fields.
  const auto fields = Fields(line);
  if (fields.size() < 3) return std::nullopt;
  NeighbourEntry entry;
  entry.address = fields[0];
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& field = fields[i];
    const bool hasNext = i + 1 < fields.size();
    if (field == "dev" && hasNext) {
      entry.interface = fields[i + 1];
    } else if (field == "lladdr" && hasNext) {
      entry.hardwareAddress = fields[i + 1];
    } else {
      for (std::string_view state : kNeighbourStates) {
        if (field == state) entry.state = field;
      }
    }
  }
  return entry;
}

// ---- docker ps --------------------------------------------------------------------

std::optional<ContainerLine> parseContainerLine(std::string_view line) {
  // Expects name|status|health. Without a first bar the line is refused; without a second one the
  // rest is all status and health stays empty. "web|Up 2 hours|healthy" gives "web", "Up 2 hours"
  // and "healthy".
  const std::size_t first = line.find('|');
  if (first == std::string_view::npos) return std::nullopt;
  ContainerLine container;
  std::string_view name = line.substr(0, first);
  if (name.starts_with(outside::kContainerPrefix)) name.remove_prefix(outside::kContainerPrefix.size());
  container.name = std::string(name);
  const std::string_view rest = line.substr(first + 1);
  const std::size_t second = rest.find('|');
  container.status = std::string(rest.substr(0, second));
  if (second != std::string_view::npos) container.health = std::string(rest.substr(second + 1));
  return container;
}

// ---- unbound-control stats_noreset --------------------------------------------------

std::vector<Counter> parseUnboundCounters(std::string_view output) {
  std::vector<Counter> counters;
  for (const auto& line : OutputLines(output)) {
    for (const auto& key : kUnboundCounters) {
      if (!line.starts_with(key.prefix)) continue;
      const std::string_view rest = std::string_view(line).substr(key.prefix.size());
      // The value stays text and ends at a further "=", if there is one: "total.num.queries=42"
      // gives "42". Counters come out in the order of the output, not of the table.
      counters.push_back({std::string(key.label), std::string(rest.substr(0, rest.find('=')))});
    }
  }
  return counters;
}

// ---- Files --------------------------------------------------------------------------

std::vector<std::string> parseNameservers(std::string_view content) {
  std::vector<std::string> servers;
  for (const auto& line : Split(content, '\n')) {
    // The keyword must start the line, so commented or indented entries are skipped.
    if (!line.starts_with(kNameserverPrefix)) continue;
    std::string server = TrimSpace(std::string_view(line).substr(kNameserverPrefix.size()));
    // A "nameserver" line without an address names no server.
    if (!server.empty()) servers.push_back(std::move(server));
  }
  return servers;
}

}  // namespace korvane::commands
