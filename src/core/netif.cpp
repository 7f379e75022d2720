#include "core/netif.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/files.h"
#include "core/paths.h"

namespace korvane {
namespace {

int prefixLength(const sockaddr* mask) {
  if (mask == nullptr) return 0;
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  if (mask->sa_family == AF_INET) {
    bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    size = 4;
  } else if (mask->sa_family == AF_INET6) {
    bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    size = 16;
  }
  int length = 0;
  for (std::size_t i = 0; i < size; ++i) length += std::popcount(static_cast<unsigned>(bytes[i]));
  return length;
}

std::string addressText(const sockaddr* addr) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
  } else {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

std::string hardwareText(const sockaddr_ll* ll) {
  std::string out;
  for (int i = 0; i < ll->sll_halen; ++i) {
    char part[4];
    std::snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", ll->sll_addr[i]);
    out += part;
  }
  // An all-zero address (loopback) counts as none.
  return out.find_first_not_of("0:") == std::string::npos ? "" : out;
}

NetInterface& entryFor(std::vector<NetInterface>& list, const char* name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const NetInterface& i) { return i.name == name; });
  if (it != list.end()) return *it;
  NetInterface entry;
  entry.name = name;
  entry.index = static_cast<int>(::if_nametoindex(name));
  const std::string mtu = ReadFileFirstLine(std::string(paths::kSysClassNet) + "/" + entry.name + "/mtu");
  entry.mtu = mtu.empty() ? 0 : std::atoi(mtu.c_str());
  list.push_back(std::move(entry));
  return list.back();
}

}  // namespace

bool NetInterface::isUp() const { return (flags & IFF_UP) != 0; }
bool NetInterface::isLoopback() const { return (flags & IFF_LOOPBACK) != 0; }

bool InterfaceFilter::HidesName(std::string_view name) const {
  for (std::size_t i = 0; i < prefixes && i < kHiddenInterfacePrefixes.size(); ++i) {
    if (name.starts_with(kHiddenInterfacePrefixes[i])) return true;
  }
  return false;
}

std::vector<NetInterface> ListInterfaces() { return ReadInterfaces().value; }

Result<std::vector<NetInterface>> ReadInterfaces() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return {{}, MakeError(std::string("getifaddrs: ") + std::strerror(errno))};
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(raw, &::freeifaddrs);

  std::vector<NetInterface> list;
  for (const ifaddrs* ifa = raw; ifa != nullptr; ifa = ifa->ifa_next) {
    NetInterface& entry = entryFor(list, ifa->ifa_name);
    entry.flags = ifa->ifa_flags;
    if (ifa->ifa_addr == nullptr) continue;
    const int family = ifa->ifa_addr->sa_family;
    if (family == AF_PACKET) {
      entry.hardwareAddress = hardwareText(reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr));
    } else if (family == AF_INET || family == AF_INET6) {
      entry.addresses.push_back(addressText(ifa->ifa_addr) + "/" + std::to_string(prefixLength(ifa->ifa_netmask)));
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return {std::move(list), std::nullopt};
}

bool InterfaceExists(std::string_view name) {
  const std::string n(name);
  return !n.empty() && ::if_nametoindex(n.c_str()) != 0;
}

}  // namespace korvane
