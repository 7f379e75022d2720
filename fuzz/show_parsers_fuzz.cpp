// Arbitrary bytes as the output of ip neigh, docker ps and unbound-control, and as the
// role file, resolv.conf, /proc and /sys files: no crash, and every row the views build
// stays one terminal-safe line (only our own colour sequences, nothing that moves the
// cursor, valid UTF-8).

#include <net/if.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/show_format.h"
#include "shell/commands/show_parsers.h"

namespace {

using namespace korvane;
using namespace korvane::commands;

constexpr std::array<std::string_view, 7> kOwnSequences{"\033[0m",  "\033[1m",  "\033[2m", "\033[31m",
                                                        "\033[32m", "\033[33m", "\033[36m"};

// Aborts unless text is valid UTF-8 whose only control characters are tabs, our own SGR
// sequences, and (where allowed) line feeds; with oneLine, exactly one line feed at the end.
void checkTerminalSafe(std::string_view text, bool allowLineFeeds, bool oneLine = false) {
  if (!IsValidUTF8(text)) std::abort();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B) {
      bool own = false;
      for (std::string_view sequence : kOwnSequences) {
        if (text.substr(i).starts_with(sequence)) {
          i += sequence.size() - 1;
          own = true;
          break;
        }
      }
      if (own) continue;
      std::abort();
    }
    if (c == '\t') continue;
    if (c == '\n' && (allowLineFeeds || (oneLine && i + 1 == text.size()))) continue;
    if (c < 0x20 || c == 0x7F) std::abort();
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) std::abort();  // C1
  }
  if (oneLine) {
    if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // Whole outputs and files.
  for (const auto& counter : parseUnboundCounters(in)) {
    checkTerminalSafe(FormatRow(counter.label, PrintableField(counter.value)), false, true);
  }
  for (const auto& server : parseNameservers(in)) {
    if (server.empty() || server.find('\n') != std::string::npos) std::abort();
  }
  const RoleFile roleFile = ParseRoleFile(in);
  const std::string roleRows = formatRoleRows(roleFile);
  checkTerminalSafe(roleRows, true);
  if (!roleRows.empty() && roleRows.back() != '\n') std::abort();
  checkTerminalSafe(haModeValue(true, roleFile, true), false);
  checkTerminalSafe(haModeValue(false, roleFile, true), false);
  checkTerminalSafe(uptimeValue(std::string(in)), false);
  checkTerminalSafe(loadValue(std::string(in)), false);
  checkTerminalSafe(performanceLoadValue(std::string(in)), false);
  checkTerminalSafe(linkLine(1500, std::string(in)), false);
  checkTerminalSafe(formatVirtualAddresses(in), true);
  checkTerminalSafe(formatRuleSet(in), true);
  checkTerminalSafe(Printable(in), true);
  if (const auto addresses = activeAddressesValue(in)) checkTerminalSafe(*addresses, false);
  if (const auto seconds = parseUptimeSeconds(in); seconds && *seconds < 0) std::abort();
  if (const auto speed = parseLinkSpeed(in); speed && *speed <= 0) std::abort();

  // Line by line, as the views walk program output.
  for (const auto& line : OutputLines(in)) {
    if (const auto entry = parseNeighbourLine(line)) checkTerminalSafe(formatNeighbourRow(*entry), false, true);
    if (const auto container = parseContainerLine(line)) {
      checkTerminalSafe(formatContainerRow(*container), false, true);
      checkTerminalSafe(formatNativeRow("unbound", container->status), false, true);
    }
    const std::string route = formatRouteLine(line);
    if (!line.empty()) checkTerminalSafe(route, false, true);

    NetInterface interface;
    interface.name = line;
    interface.flags = IFF_UP | IFF_MULTICAST;
    interface.hardwareAddress = line;
    interface.addresses = {line, line};
    checkTerminalSafe(formatInterfaceBlock(interface, line), true);
    if (primaryAddress({interface}).find('\n') != std::string::npos) std::abort();

    const LogCommand log = logCommand({line, line});
    checkTerminalSafe(log.title, false);
    for (const auto& arg : log.args) {
      // The operator's words only ever ride inside an option or after a fixed prefix.
      static constexpr std::array<std::string_view, 6> kFixed{"--no-pager", "-o", "short-precise", "-u", "docker", "logs"};
      static constexpr std::array<std::string_view, 4> kCarriers{"--lines=", "--tail=", "CONTAINER_NAME=", "korvane-"};
      bool allowed = false;
      for (std::string_view fixed : kFixed) allowed = allowed || arg == fixed;
      for (std::string_view carrier : kCarriers) allowed = allowed || arg.starts_with(carrier);
      if (!allowed) std::abort();
    }
  }
  if (const auto volume = certificateVolume(OutputLines(in))) checkTerminalSafe(*volume, false);
  return 0;
}
