#include "setup-wizard/netcheck.h"

#include <net/if.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/address.h"
#include "core/process.h"
#include "core/text.h"

namespace korvane::setup {
namespace {

constexpr std::string_view kFallbackInterface = "eth0";

constexpr std::string_view kDefaultViaPrefix = "default via ";
constexpr std::string_view kInternetProbe = "1.1.1.1";

// How long a freshly applied network may take to settle, and how often it is looked at.
constexpr std::chrono::seconds kSettleBound{10};
constexpr std::chrono::milliseconds kSettlePause{150};

Result<std::string> defaultRoutes() { return RunOutput("ip", {"route", "show", "default"}); }

bool pingAnswers(const std::vector<std::string>& args) { return RunOutput("ping", args).ok(); }

// The gateway the test pings: the Config's, or in DHCP mode or without one the
// current default route's; empty when there is none.
std::string gatewayToPing(const Config& cfg) {
  std::string gateway = cfg.Gateway;
  if (gateway.empty() || cfg.DHCP) {
    const auto routes = defaultRoutes();
    if (routes.ok()) {
      if (auto found = defaultGatewayFromRoutes(routes.value)) gateway = std::move(*found);
    }
  }
  return gateway;
}

bool sameAddress(const IPAddress& a, const IPAddress& b) { return a.family == b.family && a.bytes == b.bytes; }

bool isLinkLocalV4(const IPAddress& addr) { return addr.isV4() && addr.bytes[0] == 169 && addr.bytes[1] == 254; }

// The interface holds the static address, or in DHCP mode a leased IPv4 address.
bool holdsAddress(const NetInterface& iface, const Config& cfg) {
  const auto wanted = ParsePrefix(TrimSpaceView(cfg.IPAddress));
  for (const auto& text : iface.addresses) {
    const auto held = ParsePrefix(text);
    if (!held) continue;
    if (cfg.DHCP ? held->address.isV4() && !isLinkLocalV4(held->address)
                 : wanted && sameAddress(held->address, wanted->address)) {
      return true;
    }
  }
  return false;
}

// Only an address is handed to `ip route get`.
bool routedThrough(const std::string& gateway, const std::string& interface, const std::optional<IPAddress>& source) {
  const auto route = RunOutput("ip", {"route", "get", gateway});
  return route.ok() && routeLeavesThrough(route.value, interface, source);
}

bool networkSettled(const Config& cfg) {
  const auto interfaces = ListInterfaces();
  const auto iface = std::find_if(interfaces.begin(), interfaces.end(),
                                  [&](const NetInterface& candidate) { return candidate.name == cfg.Interface; });
  if (iface == interfaces.end() || !iface->isUp() || (iface->flags & IFF_RUNNING) == 0) return false;
  if (!holdsAddress(*iface, cfg)) return false;
  const std::string gateway = gatewayToPing(cfg);
  // A lease brings its gateway; a static setting without one has nothing more to wait for.
  if (gateway.empty()) return !cfg.DHCP;
  // Text that is no address is never pinged, so there is no route to wait for either.
  if (!ParseIP(gateway)) return true;
  // A static address that is not yet the source is still being set up: networkd adds it
  // beside the old one, and taking the old one away may take the new one with it.
  std::optional<IPAddress> source;
  if (!cfg.DHCP) {
    if (const auto wanted = ParsePrefix(TrimSpaceView(cfg.IPAddress))) source = wanted->address;
  }
  return routedThrough(gateway, cfg.Interface, source);
}

}  // namespace

// ---- Interfaces ------------------------------------------------------------------

std::vector<std::string> offeredInterfaces(const std::vector<NetInterface>& system) {
  std::vector<std::string> names;
  for (const auto& iface : system) {
    if (!kLocalInterfaces.Hides(iface)) names.push_back(iface.name);
  }
  if (names.empty()) names.emplace_back(kFallbackInterface);
  return names;
}

std::vector<std::string> listInterfaces() { return offeredInterfaces(ListInterfaces()); }

// ---- Address checks --------------------------------------------------------------

bool validateIP(std::string_view text) { return ParseIP(TrimSpaceView(text)).has_value(); }

bool validateCIDR(std::string_view text) { return ParsePrefix(TrimSpaceView(text)).has_value(); }

// ---- Connectivity ----------------------------------------------------------------

std::optional<std::string> defaultGatewayFromRoutes(std::string_view routes) {
  for (const auto& line : Split(routes, '\n')) {
    if (!line.starts_with(kDefaultViaPrefix)) continue;
    const auto fields = Fields(line);
    if (fields.size() >= 3) return fields[2];
    return std::nullopt;
  }
  return std::nullopt;
}

Connectivity testConnectivity(const Config& cfg) {
  const std::string gateway = gatewayToPing(cfg);
  // Only an address is pinged, so no typed text can become one of ping's options.
  if (gateway.empty() || !ParseIP(gateway)) return {};
  if (!pingAnswers({"-c", "3", "-W", "1", "-q", gateway})) return {};
  return {true, pingAnswers({"-c", "2", "-W", "2", "-q", std::string(kInternetProbe)})};
}

bool routeLeavesThrough(std::string_view route, std::string_view interface, const std::optional<IPAddress>& source) {
  const auto fields = Fields(route);
  bool viaInterface = false;
  bool fromSource = !source;
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    if (fields[i] == "dev") viaInterface = fields[i + 1] == interface;
    if (fields[i] == "src" && source) {
      const auto src = ParseIP(fields[i + 1]);
      fromSource = src && sameAddress(*src, *source);
    }
  }
  return viaInterface && fromSource;
}

void waitForNetwork(const Config& cfg) {
  const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
  while (!networkSettled(cfg)) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kSettlePause);
  }
}

}  // namespace korvane::setup
