#pragma once
// IPv4/IPv6 address and prefix parsing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace korvane
