#include "core/netif.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "core/fd.h"

#ifndef RTEXT_FILTER_SKIP_STATS
#define RTEXT_FILTER_SKIP_STATS (1 << 3)
#endif

namespace korvane {
namespace {

// ---- One request to a kernel netlink socket -------------------------------------------

using MessageVisitor = std::function<void(const nlmsghdr&)>;

Error netlinkError(int error) { return MakeError(std::string("netlink: ") + std::strerror(error)); }

class NetlinkSocket {
 public:
  Status Open(int protocol = NETLINK_ROUTE) {
    fd_ = Fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol));
    if (!fd_.open()) return netlinkError(errno);
    return std::nullopt;
  }

  // Sends one request (header and body built by the caller) and hands every reply of
  // `type` to `visit` until the kernel says the answer is complete.
  Status Ask(nlmsghdr& request, std::uint16_t type, const MessageVisitor& visit) {
    request.nlmsg_seq = ++sequence_;
    request.nlmsg_flags |= NLM_F_REQUEST;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_.get(), &request, request.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      return netlinkError(errno);
    }
    const bool dump = (request.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
    while (true) {
      const ssize_t got = ::recv(fd_.get(), buffer_.data(), buffer_.size(), 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return netlinkError(errno);
      }
      if (got == 0) return netlinkError(EPIPE);
      // Messages one after the other, each starting at an aligned offset of the buffer.
      for (std::size_t at = 0, end = static_cast<std::size_t>(got); end - at >= sizeof(nlmsghdr);) {
        const auto* header = static_cast<const nlmsghdr*>(static_cast<const void*>(buffer_.data() + at));
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > end - at) break;
        at += std::min<std::size_t>(NLMSG_ALIGN(header->nlmsg_len), end - at);
        if (header->nlmsg_seq != sequence_) continue;
        if (header->nlmsg_type == NLMSG_DONE) {
          // A dump the kernel could not finish says why in its last message.
          int error = 0;
          if (header->nlmsg_len >= NLMSG_LENGTH(sizeof error)) std::memcpy(&error, NLMSG_DATA(header), sizeof error);
          return error < 0 ? Status(netlinkError(-error)) : std::nullopt;
        }
        if (header->nlmsg_type == NLMSG_ERROR) {
          const auto* answer = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
          if (answer->error == 0) return std::nullopt;
          return netlinkError(-answer->error);
        }
        if (header->nlmsg_type == type) visit(*header);
        if (!dump) return std::nullopt;
      }
    }
  }

 private:
  Fd fd_;
  std::uint32_t sequence_ = 0;
  // The kernel fills at most 32 KiB per read of a dump.
  std::vector<char> buffer_ = std::vector<char>(32 * 1024);
};

// Attributes in `bytes`, as (type, payload) pairs.
template <class Visit>
void forEachAttributeIn(std::string_view bytes, Visit&& visit) {
  for (std::size_t at = 0; bytes.size() - at >= sizeof(rtattr);) {
    rtattr attribute{};
    std::memcpy(&attribute, bytes.data() + at, sizeof attribute);
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > bytes.size() - at) break;
    visit(static_cast<unsigned>(attribute.rta_type & NLA_TYPE_MASK),
          bytes.substr(at + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0)));
    at += std::min<std::size_t>(RTA_ALIGN(attribute.rta_len), bytes.size() - at);
  }
}

// Attributes after a message's fixed part.
template <class Body, class Visit>
void forEachAttribute(const nlmsghdr& header, Visit&& visit) {
  const char* start = static_cast<const char*>(NLMSG_DATA(&header)) + NLMSG_ALIGN(sizeof(Body));
  const auto left = static_cast<long>(header.nlmsg_len) - static_cast<long>(NLMSG_LENGTH(sizeof(Body)));
  if (left > 0) forEachAttributeIn(std::string_view(start, static_cast<std::size_t>(left)), visit);
}

std::optional<std::uint32_t> u32(std::string_view payload) {
  if (payload.size() < sizeof(std::uint32_t)) return std::nullopt;
  std::uint32_t value = 0;
  std::memcpy(&value, payload.data(), sizeof value);
  return value;
}

std::string cString(std::string_view payload) { return std::string(payload.substr(0, payload.find('\0'))); }

// ---- Links ---------------------------------------------------------------------------

std::string hardwareText(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char part[4];
    std::snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", static_cast<unsigned char>(bytes[i]));
    out += part;
  }
  // An all-zero address (loopback) counts as none.
  return out.find_first_not_of("0:") == std::string::npos ? "" : out;
}

NetInterface linkEntry(const nlmsghdr& header) {
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
  NetInterface entry;
  entry.index = info->ifi_index;
  entry.flags = info->ifi_flags;
  forEachAttribute<ifinfomsg>(header, [&](unsigned type, std::string_view payload) {
    if (type == IFLA_IFNAME) {
      entry.name = cString(payload);
    } else if (type == IFLA_MTU && u32(payload)) {
      entry.mtu = static_cast<int>(*u32(payload));
    } else if (type == IFLA_ADDRESS) {
      entry.hardwareAddress = hardwareText(payload);
    }
  });
  return entry;
}

struct LinkRequest {
  nlmsghdr header;
  ifinfomsg info;
  rtattr maskAttribute;
  std::uint32_t mask;
};

// Every link, without the counters, which nothing here shows and which make up most of a dump.
LinkRequest linkDumpRequest() {
  LinkRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_DUMP;
  request.info.ifi_family = AF_UNSPEC;
  request.maskAttribute.rta_type = IFLA_EXT_MASK;
  request.maskAttribute.rta_len = RTA_LENGTH(sizeof(std::uint32_t));
  request.mask = RTEXT_FILTER_SKIP_STATS;
  return request;
}

// ---- Addresses -----------------------------------------------------------------------

struct AddressEntry {
  int index = 0;
  std::string label;  // IPv4 only: an alias name such as eth0:1, or the interface's own
  std::string text;   // "address/prefix"
};

std::optional<AddressEntry> addressEntry(const nlmsghdr& header) {
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&header));
  if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) return std::nullopt;
  std::string_view address, local;
  AddressEntry entry;
  entry.index = static_cast<int>(info->ifa_index);
  forEachAttribute<ifaddrmsg>(header, [&](unsigned type, std::string_view payload) {
    if (type == IFA_ADDRESS) address = payload;
    if (type == IFA_LOCAL) local = payload;
    if (type == IFA_LABEL) entry.label = cString(payload);
  });
  // A point-to-point link's IFA_ADDRESS is the peer: the interface's own is IFA_LOCAL.
  const std::string_view own = local.empty() ? address : local;
  const std::size_t size = info->ifa_family == AF_INET ? 4 : 16;
  if (own.size() != size) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(info->ifa_family, own.data(), text, sizeof text);
  entry.text = std::string(text) + "/" + std::to_string(info->ifa_prefixlen);
  return entry;
}

struct AddressRequest {
  nlmsghdr header;
  ifaddrmsg info;
};

// Every address of `family` (AF_UNSPEC: IPv4, then IPv6), in the kernel's order.
Result<std::vector<AddressEntry>> dumpAddresses(NetlinkSocket& socket, int family) {
  AddressRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_DUMP;
  request.info.ifa_family = static_cast<unsigned char>(family);
  std::vector<AddressEntry> addresses;
  const Status err = socket.Ask(request.header, RTM_NEWADDR, [&](const nlmsghdr& header) {
    if (auto entry = addressEntry(header)) addresses.push_back(std::move(*entry));
  });
  return {std::move(addresses), err};
}

// The name an alias label is known by to the kernel: up to its colon.
std::string_view labelDevice(std::string_view label) { return label.substr(0, label.find(':')); }

// Puts each address on its interface, or on an entry of its alias label of its own;
// entries are found by name and index, never by a walk through the list.
void attachAddresses(std::vector<NetInterface>& list, std::vector<AddressEntry> addresses) {
  std::unordered_map<std::string, std::size_t> byName;
  std::unordered_map<int, std::size_t> byIndex;
  byName.reserve(list.size());
  byIndex.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    byName.emplace(list[i].name, i);
    byIndex.emplace(list[i].index, i);
  }
  for (AddressEntry& address : addresses) {
    const auto link = byIndex.find(address.index);
    if (link == byIndex.end()) continue;  // gone between the two reads
    std::string name = address.label.empty() ? list[link->second].name : std::move(address.label);
    auto at = byName.find(name);
    if (at == byName.end()) {
      // An alias shows as an interface of its own: the link's flags, no MTU, no hardware address.
      NetInterface alias;
      const auto device = byName.find(std::string(labelDevice(name)));
      alias.index = device == byName.end() ? 0 : list[device->second].index;
      alias.flags = list[link->second].flags;
      alias.name = name;
      list.push_back(std::move(alias));
      at = byName.emplace(std::move(name), list.size() - 1).first;
    }
    list[at->second].addresses.push_back(std::move(address.text));
  }
}

void sortByIndex(std::vector<NetInterface>& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
}

// Name and flags of one interface, by index: ioctls read them without the lock a netlink
// request for one link waits for while other namespaces change theirs.
std::optional<NetInterface> linkByIndex(int fd, int index) {
  ifreq request{};
  request.ifr_ifindex = index;
  if (::ioctl(fd, SIOCGIFNAME, &request) != 0) return std::nullopt;
  NetInterface entry;
  entry.index = index;
  entry.name = std::string(request.ifr_name, ::strnlen(request.ifr_name, IFNAMSIZ));
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) return std::nullopt;
  entry.flags = static_cast<unsigned short>(request.ifr_flags);
  return entry;
}

// ---- Link speeds through ethtool's netlink family -------------------------------------

struct GenericRequest {
  nlmsghdr header;
  genlmsghdr generic;
  char attributes[64];
};

// Appends one attribute (nested ones hold their own attributes as payload).
void addAttribute(GenericRequest& request, std::uint16_t type, const void* payload, std::size_t size) {
  char* end = reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len);
  auto* attribute = reinterpret_cast<rtattr*>(end);
  attribute->rta_type = type;
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  if (size > 0) std::memcpy(RTA_DATA(attribute), payload, size);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

GenericRequest genericRequest(std::uint16_t family, std::uint8_t command, std::uint8_t version, std::uint16_t flags) {
  GenericRequest request{};
  request.header.nlmsg_len = NLMSG_LENGTH(GENL_HDRLEN);
  request.header.nlmsg_type = family;
  request.header.nlmsg_flags = flags;
  request.generic.cmd = command;
  request.generic.version = version;
  return request;
}

std::optional<std::uint16_t> ethtoolFamily(NetlinkSocket& socket) {
  GenericRequest request = genericRequest(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, 1, 0);
  addAttribute(request, CTRL_ATTR_FAMILY_NAME, ETHTOOL_GENL_NAME, sizeof ETHTOOL_GENL_NAME);
  std::optional<std::uint16_t> family;
  (void)socket.Ask(request.header, GENL_ID_CTRL, [&](const nlmsghdr& header) {
    forEachAttribute<genlmsghdr>(header, [&](unsigned type, std::string_view payload) {
      if (type == CTRL_ATTR_FAMILY_ID && payload.size() >= sizeof(std::uint16_t)) {
        std::uint16_t id = 0;
        std::memcpy(&id, payload.data(), sizeof id);
        family = id;
      }
    });
  });
  return family;
}

}  // namespace

std::unordered_map<std::string, int> LinkSpeeds() {
  std::unordered_map<std::string, int> speeds;
  NetlinkSocket socket;
  if (socket.Open(NETLINK_GENERIC)) return speeds;
  const auto family = ethtoolFamily(socket);
  if (!family) return speeds;

  GenericRequest request = genericRequest(*family, ETHTOOL_MSG_LINKMODES_GET, ETHTOOL_GENL_VERSION, NLM_F_DUMP);
  // The header asks for compact bit sets: the link modes themselves are not wanted.
  alignas(rtattr) char header[8];
  auto* flags = reinterpret_cast<rtattr*>(header);
  flags->rta_type = ETHTOOL_A_HEADER_FLAGS;
  flags->rta_len = RTA_LENGTH(sizeof(std::uint32_t));
  const std::uint32_t compact = ETHTOOL_FLAG_COMPACT_BITSETS;
  std::memcpy(RTA_DATA(flags), &compact, sizeof compact);
  addAttribute(request, ETHTOOL_A_LINKMODES_HEADER | NLA_F_NESTED, header, sizeof header);

  (void)socket.Ask(request.header, *family, [&](const nlmsghdr& reply) {
    std::string name;
    std::optional<std::uint32_t> speed;
    forEachAttribute<genlmsghdr>(reply, [&](unsigned type, std::string_view payload) {
      if (type == ETHTOOL_A_LINKMODES_SPEED) speed = u32(payload);
      if (type != ETHTOOL_A_LINKMODES_HEADER) return;
      forEachAttributeIn(payload, [&](unsigned inner, std::string_view value) {
        if (inner == ETHTOOL_A_HEADER_DEV_NAME) name = cString(value);
      });
    });
    if (!name.empty() && speed) speeds[name] = static_cast<int>(*speed);
  });
  return speeds;
}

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
  NetlinkSocket socket;
  if (Status err = socket.Open()) return {{}, err};

  std::vector<NetInterface> list;
  LinkRequest links = linkDumpRequest();
  if (Status err = socket.Ask(links.header, RTM_NEWLINK, [&](const nlmsghdr& h) { list.push_back(linkEntry(h)); })) {
    return {{}, err};
  }
  auto addresses = dumpAddresses(socket, AF_UNSPEC);
  if (!addresses.ok()) return {{}, addresses.error};
  attachAddresses(list, std::move(addresses.value));
  sortByIndex(list);
  return {std::move(list), std::nullopt};
}

std::optional<std::string> FirstIPv4Address(const InterfaceFilter& filter) {
  NetlinkSocket socket;
  if (socket.Open()) return std::nullopt;
  auto addresses = dumpAddresses(socket, AF_INET);
  if (!addresses.ok()) return std::nullopt;
  std::stable_sort(addresses.value.begin(), addresses.value.end(),
                   [](const auto& a, const auto& b) { return a.index < b.index; });
  const Fd ioctlSocket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));

  // One interface at a time, in index order: only the links that hold an IPv4 address
  // are read, up to the first one the filter keeps.
  auto group = addresses.value.begin();
  while (group != addresses.value.end()) {
    const int index = group->index;
    const auto end = std::find_if(group, addresses.value.end(), [&](const auto& a) { return a.index != index; });
    std::vector<NetInterface> list;
    if (auto link = linkByIndex(ioctlSocket.get(), index)) list.push_back(std::move(*link));
    if (!list.empty()) {
      attachAddresses(list, {std::make_move_iterator(group), std::make_move_iterator(end)});
      sortByIndex(list);
      for (const NetInterface& iface : list) {
        if (!filter.Hides(iface) && !iface.addresses.empty()) return iface.addresses.front();
      }
    }
    group = end;
  }
  return std::nullopt;
}

bool InterfaceExists(std::string_view name) {
  const std::string n(name);
  return !n.empty() && ::if_nametoindex(n.c_str()) != 0;
}

}  // namespace korvane
