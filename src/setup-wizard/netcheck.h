#pragma once
// The wizard's view of the network: which interfaces to offer, whether an entered
// address is one, and whether the gateway and the internet answer.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/address.h"
#include "core/netif.h"
#include "setup-wizard/config.h"

namespace korvane::setup {

// ---- Interfaces ------------------------------------------------------------------

// The interface names to offer, in the kernel's order: loopback and container or
// bridge interfaces left out, interfaces that are down kept; never empty ("eth0").
std::vector<std::string> listInterfaces();
// The same rule applied to a given list.
std::vector<std::string> offeredInterfaces(const std::vector<NetInterface>& system);

// ---- Address checks --------------------------------------------------------------

// One IPv4 (dotted decimal, no leading zeros) or IPv6 address without zone; white
// space around it is ignored.
bool validateIP(std::string_view text);
// An address as above, "/" and a prefix length of at most 32 (IPv4) or 128 (IPv6);
// host bits may be set. White space around it is ignored.
bool validateCIDR(std::string_view text);

// ---- Connectivity ----------------------------------------------------------------

struct Connectivity {
  Connectivity(bool gateway = false, bool internet = false, std::string notApplied = {})
      : gwOK(gateway), inetOK(internet), applyError(std::move(notApplied)) {}

  bool gwOK;               // the gateway answered ping
  bool inetOK;             // 1.1.1.1 answered too; never true without gwOK
  std::string applyError;  // why the entered settings could not be put into effect; empty when they were
  bool dnsAsked = false;   // static DNS servers were asked (never in DHCP mode)
  std::vector<std::string> dnsSilent;  // the asked servers that sent no answer in time

  // Every asked DNS server answered.
  bool dnsOK() const { return dnsAsked && dnsSilent.empty(); }
};

// How long the DNS servers have for their answer.
inline constexpr std::chrono::milliseconds kDNSProbeBound{2000};

// Pings the gateway (the Config's, or in DHCP mode or without one the current
// default route's), then 1.1.1.1; in static mode it also asks DNS 1 and DNS 2 (when
// set) one query each. Blocks for seconds: background work only.
Connectivity testConnectivity(const Config& cfg);

// The ping half of testConnectivity alone, for the apply engine, which reports no DNS line.
Connectivity pingGatewayAndInternet(const Config& cfg);

// The servers among `servers` (addresses) that sent no reply to one query for the
// root's name servers within `bound`; any reply counts, a refusal too. The servers
// are asked at once, so the whole wait is at most `bound`.
std::vector<std::string> silentDNSServers(const std::vector<std::string>& servers, std::chrono::milliseconds bound);

// The first IPv4 address, not link-local, that `iface` holds in `system`, without its
// prefix; empty when it holds none.
std::string heldIPv4Address(const std::vector<NetInterface>& system, std::string_view iface);

// The gateway of the first "default via " line of `ip route show default` output;
// absent when no line starts so or the first such line has no third field.
std::optional<std::string> defaultGatewayFromRoutes(std::string_view routes);

// Whether `ip route get` output names `interface` after "dev" and, when a source is
// given, that address after "src".
bool routeLeavesThrough(std::string_view route, std::string_view interface, const std::optional<IPAddress>& source);

// Waits up to ten seconds, polling, until the network just applied can carry the
// test: the Config's interface is up and running and holds the Config's address
// (static) or an IPv4 address that is not link-local (DHCP), and the kernel routes
// the gateway that testConnectivity will ping through that interface (static: from the
// Config's address). A backend that is still setting up the link then does not read as
// an unreachable gateway.
void waitForNetwork(const Config& cfg);

}  // namespace korvane::setup
