#pragma once
// The operating system's network interface list, in the kernel's order (by index).

#include <string>
#include <string_view>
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

// Exact name lookup in the kernel's list.
bool InterfaceExists(std::string_view name);

}  // namespace korvane
