#include "setup-wizard/netcheck.h"

#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "core/address.h"
#include "core/fd.h"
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

constexpr std::uint16_t kDNSPort = 53;

// A query for the root's NS records without recursion: the header, the root name (one
// zero byte), type NS, class IN. A resolver cut off from the internet answers it at
// once (from its cache, or with a refusal) instead of trying the root servers first.
std::string dnsQuery(std::uint16_t id) {
  std::string query = {static_cast<char>(id >> 8), static_cast<char>(id & 0xFF), 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01};
  return query;
}

std::uint16_t queryId() {
  std::uint16_t id = 0;
  if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id)) id = 0x4b56;
  return id;
}

// A connected UDP socket to the server's port 53 that has sent the query; closed when
// the server is not an address or nothing could be sent.
Fd sendDNSQuery(const IPAddress& server, std::string_view query) {
  sockaddr_storage peer{};
  socklen_t length = 0;
  if (server.isV4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(kDNSPort);
    std::copy_n(server.bytes.begin(), 4, reinterpret_cast<std::uint8_t*>(&v4->sin_addr));
    length = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(kDNSPort);
    std::copy_n(server.bytes.begin(), 16, reinterpret_cast<std::uint8_t*>(&v6->sin6_addr));
    length = sizeof *v6;
  }
  Fd socket(::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.open()) return {};
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&peer), length) != 0) return {};
  if (::send(socket.get(), query.data(), query.size(), 0) != static_cast<ssize_t>(query.size())) return {};
  return socket;
}

// What a readable socket holds: a reply to our query, a refusal of the port (ICMP, no
// DNS server there), or something else to skip.
enum class Reply { kAnswer, kGone, kOther };

Reply readReply(int fd, std::uint16_t id) {
  unsigned char reply[512];
  const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
  if (got < 0) return errno == EAGAIN || errno == EINTR ? Reply::kOther : Reply::kGone;
  const bool ours = got >= 12 && reply[0] == (id >> 8) && reply[1] == (id & 0xFF) && (reply[2] & 0x80) != 0;
  return ours ? Reply::kAnswer : Reply::kOther;
}

bool isLinkLocalV4(const IPAddress& addr) { return addr.isV4() && addr.bytes[0] == 169 && addr.bytes[1] == 254; }

// The interface holds the static address, or in DHCP mode a leased IPv4 address.
bool holdsAddress(const NetInterface& iface, const Config& cfg) {
  const auto wanted = ParsePrefix(TrimSpaceView(cfg.IPAddress));
  for (const auto& text : iface.addresses) {
    const auto held = ParsePrefix(text);
    if (!held) continue;
    if (cfg.DHCP ? held->address.isV4() && !isLinkLocalV4(held->address)
                 : wanted && SameAddress(held->address, wanted->address)) {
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

Connectivity pingGatewayAndInternet(const Config& cfg) {
  const std::string gateway = gatewayToPing(cfg);
  // Only an address is pinged, so no typed text can become one of ping's options.
  if (gateway.empty() || !ParseIP(gateway)) return {};
  if (!pingAnswers({"-c", "3", "-W", "1", "-q", gateway})) return {};
  return {true, pingAnswers({"-c", "2", "-W", "2", "-q", std::string(kInternetProbe)})};
}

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

std::vector<std::string> silentDNSServers(const std::vector<std::string>& servers, std::chrono::milliseconds bound) {
  const std::uint16_t id = queryId();
  const std::string query = dnsQuery(id);
  // 1. One query to each server at once.
  std::vector<Fd> sockets;
  std::vector<std::string> silent;
  std::vector<std::string> waiting;
  for (const std::string& server : servers) {
    const auto address = ParseIP(TrimSpaceView(server));
    Fd socket = address ? sendDNSQuery(*address, query) : Fd();
    if (!socket.open()) {
      silent.push_back(server);
      continue;
    }
    sockets.push_back(std::move(socket));
    waiting.push_back(server);
  }
  // 2. Their replies until the bound.
  std::vector<bool> settled(sockets.size(), false);
  std::vector<bool> answered(sockets.size(), false);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::find(settled.begin(), settled.end(), false) != settled.end()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::vector<pollfd> polled;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (settled[i]) continue;
      polled.push_back({sockets[i].get(), POLLIN, 0});
      which.push_back(i);
    }
    if (::poll(polled.data(), polled.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (std::size_t p = 0; p < polled.size(); ++p) {
      if (polled[p].revents == 0) continue;
      const Reply reply = readReply(polled[p].fd, id);
      if (reply == Reply::kOther) continue;
      settled[which[p]] = true;
      answered[which[p]] = reply == Reply::kAnswer;
    }
  }
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (!answered[i]) silent.push_back(waiting[i]);
  }
  return silent;
}

std::string heldIPv4Address(const std::vector<NetInterface>& system, std::string_view iface) {
  for (const auto& candidate : system) {
    if (candidate.name != iface) continue;
    for (const auto& text : candidate.addresses) {
      const auto held = ParsePrefix(text);
      if (held && held->address.isV4() && !isLinkLocalV4(held->address)) return held->address.toString();
    }
  }
  return "";
}

Connectivity testConnectivity(const Config& cfg) {
  Connectivity result = pingGatewayAndInternet(cfg);
  if (!cfg.DHCP && !cfg.DNS1.empty()) {
    std::vector<std::string> servers = {cfg.DNS1};
    if (!cfg.DNS2.empty()) servers.push_back(cfg.DNS2);
    result.dnsAsked = true;
    result.dnsSilent = silentDNSServers(servers, kDNSProbeBound);
  }
  return result;
}

bool routeLeavesThrough(std::string_view route, std::string_view interface, const std::optional<IPAddress>& source) {
  const auto fields = Fields(route);
  bool viaInterface = false;
  bool fromSource = !source;
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    if (fields[i] == "dev") viaInterface = fields[i + 1] == interface;
    if (fields[i] == "src" && source) {
      const auto src = ParseIP(fields[i + 1]);
      fromSource = src && SameAddress(*src, *source);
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
