#pragma once
// IPv4/IPv6 address and prefix parsing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct IPAddress {
  int family = 0;  // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four

  bool isV4() const;
  bool isLoopback() const;  // 127.0.0.0/8, ::1, and IPv4-mapped loopback
  // Standard text form: dotted quad for IPv4 (also for IPv4-mapped IPv6), RFC 5952 for IPv6.
  std::string toString() const;
};

struct IPPrefix {
  IPAddress address;
  int length = 0;
};

// A plain IPv4 or IPv6 address; no prefix, zone, blanks or leading zeros in IPv4.
std::optional<IPAddress> ParseIP(std::string_view text);

// An address with prefix length, such as 192.168.1.10/24 or 2001:db8::1/64.
std::optional<IPPrefix> ParsePrefix(std::string_view text);

// The prefix with its host bits cleared, such as 192.168.1.0/24 for 192.168.1.10/24.
IPPrefix NetworkOf(const IPPrefix& prefix);
// The network in text form, such as "192.168.1.0/24".
std::string NetworkText(const IPPrefix& prefix);
// Whether `address` is of the prefix's family and inside its network.
bool InNetwork(const IPAddress& address, const IPPrefix& prefix);
// The IPv4 networks among `prefixes`, each once, in their order.
std::vector<IPPrefix> IPv4Networks(const std::vector<IPPrefix>& prefixes);
// Whether a gateway can be reached without on-link routing: an IPv4 gateway must lie
// inside one of `networks` (the interface's IPv4 networks); with none, or for an IPv6
// gateway, nothing is judged.
bool GatewayInNetworks(const IPAddress& gateway, const std::vector<IPPrefix>& networks);
// The same address: family and bytes.
bool SameAddress(const IPAddress& a, const IPAddress& b);

}  // namespace korvane
