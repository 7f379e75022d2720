#pragma once
// The operating system's network interface list, in the kernel's order (by index).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"

namespace korvane {

struct NetInterface {
  int index = 0;
  std::string name;
  unsigned flags = 0;  // IFF_* bits
  int mtu = 0;
  std::string hardwareAddress;         // "aa:bb:cc:dd:ee:ff", empty when there is none
  std::vector<std::string> addresses;  // "address/prefix", IPv4 before IPv6 as the kernel lists them

  bool isUp() const;
  bool isLoopback() const;
};

std::vector<NetInterface> ListInterfaces();

// The same list, or the reason the system could not give it (views that must say so).
Result<std::vector<NetInterface>> ReadInterfaces();

// The link speed (Mb/s as the kernel reports it, -1 unknown) of every interface whose
// driver tells it, by name, from one ethtool dump; empty where the kernel has no such dump.
// A driver answers for an interface that is down too, where /sys/class/net has none.
std::unordered_map<std::string, int> LinkSpeeds();

// Exact name lookup in the kernel's list.
bool InterfaceExists(std::string_view name);

// ---- Interfaces a list leaves out ---------------------------------------------------

// Name prefixes of interfaces that are never the appliance's own, from the narrowest
// filter's to the widest's: the container engine's, local bridges, then the loopback
// by name and the dummy and tunnel devices.
inline constexpr std::array<std::string_view, 8> kHiddenInterfacePrefixes{
    "docker", "veth", "br-", "virbr", "lo", "dummy", "tunl", "sit"};

// Hides the loopback (by its flag) and the names that start with one of the first
// `prefixes` entries of kHiddenInterfacePrefixes.
struct InterfaceFilter {
  std::size_t prefixes;

  bool HidesName(std::string_view name) const;
  bool Hides(const NetInterface& iface) const { return iface.isLoopback() || HidesName(iface.name); }
};

// The primary address `show system` shows: not the container engine's.
inline constexpr InterfaceFilter kContainerInterfaces{2};
// The wizard's uplink choice: neither the container engine's nor a local bridge.
inline constexpr InterfaceFilter kLocalInterfaces{4};
// Tab's interface words, from names alone: every virtual interface too.
inline constexpr InterfaceFilter kVirtualInterfaces{kHiddenInterfacePrefixes.size()};

// The first IPv4 address ("address/prefix"), in index order, of an interface `filter`
// keeps; reads only the IPv4 addresses and the links that hold them, up to that one.
std::optional<std::string> FirstIPv4Address(const InterfaceFilter& filter);

}  // namespace korvane
