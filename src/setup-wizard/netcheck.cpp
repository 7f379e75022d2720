#include "setup-wizard/netcheck.h"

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

// How long a fresh DHCP lease may take to bring its default route.
constexpr int kDhcpRouteChecks = 20;
constexpr std::chrono::milliseconds kDhcpRoutePause{500};

Result<std::string> defaultRoutes() { return RunOutput("ip", {"route", "show", "default"}); }

bool pingAnswers(const std::vector<std::string>& args) { return RunOutput("ping", args).ok(); }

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
  std::string gateway = cfg.Gateway;
  if (gateway.empty() || cfg.DHCP) {
    const auto routes = defaultRoutes();
    if (routes.ok()) {
      if (auto found = defaultGatewayFromRoutes(routes.value)) gateway = std::move(*found);
    }
  }
  // Only an address is pinged, so no typed text can become one of ping's options.
  if (gateway.empty() || !ParseIP(gateway)) return {};
  if (!pingAnswers({"-c", "3", "-W", "1", "-q", gateway})) return {};
  return {true, pingAnswers({"-c", "2", "-W", "2", "-q", std::string(kInternetProbe)})};
}

void waitForDhcpRoute(const Config& cfg) {
  if (!cfg.DHCP) return;
  for (int check = 0; check < kDhcpRouteChecks; ++check) {
    if (check > 0) std::this_thread::sleep_for(kDhcpRoutePause);
    const auto routes = defaultRoutes();
    if (!routes.ok() || defaultGatewayFromRoutes(routes.value)) return;
  }
}

}  // namespace korvane::setup
