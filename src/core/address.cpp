/*
 * Converts between address text and a family with raw bytes, and does prefix arithmetic on those
 * bytes. ParsePrefix hands the part before the slash to ParseIP, while NetworkOf clears the host
 * bits for the network functions that compare or print the result. Equality covers all sixteen
 * bytes, so the bytes IPv4 leaves unused have to stay zero. Nothing here keeps state between
 * calls.
 */
#include "core/address.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace korvane {
namespace {

constexpr std::array<std::uint8_t, 12> kV4MappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// A mapped address has AF_INET6 as its family and carries the IPv4 address in bytes 12 to 15.
bool isV4Mapped(const IPAddress& a) {
  return a.family == AF_INET6 && std::equal(kV4MappedPrefix.begin(), kV4MappedPrefix.end(), a.bytes.begin());
}

// Decimal 0..max without sign, blanks or superfluous leading zeros.
std::optional<int> parsePrefixLength(std::string_view text, int max) {
  // 128 needs three digits; the cap also keeps the sum below at 999 or less, so it cannot
  // overflow.
  if (text.empty() || text.size() > 3) return std::nullopt;
  // "0" alone passes, "024" does not.
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

}  // namespace

bool IPAddress::isV4() const { return family == AF_INET; }

bool IPAddress::isLoopback() const {
  if (family == AF_INET) return bytes[0] == 127;
  if (isV4Mapped(*this)) return bytes[12] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return family == AF_INET6 && bytes == kLoopback6;
}

std::string IPAddress::toString() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family == AF_INET) {
    ::inet_ntop(AF_INET, bytes.data(), buf, sizeof buf);
  } else if (isV4Mapped(*this)) {
    ::inet_ntop(AF_INET, bytes.data() + 12, buf, sizeof buf);
  } else if (family == AF_INET6) {
    ::inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
  }
  // With a family that is neither IPv4 nor IPv6 nothing was written, and the result is empty.
  return buf;
}

std::optional<IPAddress> ParseIP(std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  // inet_pton stops at a NUL, which would let whatever follows it through.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // inet_pton needs a terminating NUL, which a string_view does not promise.
  const std::string s(text);
  IPAddress address;
  if (::inet_pton(AF_INET, s.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET;
    return address;
  }
  if (::inet_pton(AF_INET6, s.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET6;
    return address;
  }
  return std::nullopt;
}

std::optional<IPPrefix> ParsePrefix(std::string_view text) {
  // Splits at the first slash; a second one lands in the length part and fails its digit test.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto address = ParseIP(text.substr(0, slash));
  if (!address) return std::nullopt;
  const int max = address->isV4() ? 32 : 128;
  const auto length = parsePrefixLength(text.substr(slash + 1), max);
  if (!length) return std::nullopt;
  return IPPrefix{*address, *length};
}

IPPrefix NetworkOf(const IPPrefix& prefix) {
  IPPrefix network = prefix;
  const int bits = prefix.address.isV4() ? 32 : 128;
  for (int bit = std::clamp(prefix.length, 0, bits); bit < bits; ++bit) {
    network.address.bytes.at(static_cast<std::size_t>(bit / 8)) &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
  }
  return network;
}

std::string NetworkText(const IPPrefix& prefix) {
  return NetworkOf(prefix).address.toString() + "/" + std::to_string(prefix.length);
}

bool InNetwork(const IPAddress& address, const IPPrefix& prefix) {
  if (address.family != prefix.address.family) return false;
  // Both sides are masked with the same length, so the prefix may still hold host bits.
  return SameAddress(NetworkOf({address, prefix.length}).address, NetworkOf(prefix).address);
}

std::vector<IPPrefix> IPv4Networks(const std::vector<IPPrefix>& prefixes) {
  std::vector<IPPrefix> networks;
  for (const IPPrefix& prefix : prefixes) {
    if (!prefix.address.isV4()) continue;
    const IPPrefix network = NetworkOf(prefix);
    const bool known = std::any_of(networks.begin(), networks.end(), [&](const IPPrefix& seen) {
      return seen.length == network.length && SameAddress(seen.address, network.address);
    });
    if (!known) networks.push_back(network);
  }
  return networks;
}

bool GatewayInNetworks(const IPAddress& gateway, const std::vector<IPPrefix>& networks) {
  // True here means no objection, not that the gateway was found in a network.
  if (!gateway.isV4() || networks.empty()) return true;
  return std::any_of(networks.begin(), networks.end(), [&](const IPPrefix& net) { return InNetwork(gateway, net); });
}

bool SameAddress(const IPAddress& a, const IPAddress& b) { return a.family == b.family && a.bytes == b.bytes; }

}  // namespace korvane
