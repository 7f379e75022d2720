#include "core/port_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/files.h"
#include "core/paths.h"
#include "core/text.h"

namespace korvane {
namespace {

std::optional<std::uint32_t> hexWord(std::string_view hex) {
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : hex) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// "0100007F:1F90": the kernel prints each 32-bit word of the address in the host's own
// byte order, so copying the words back gives the address bytes.
std::optional<TcpEndpoint> parseEndpoint(std::string_view field) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hex = field.substr(0, colon);
  const auto port = hexWord(field.substr(colon + 1));
  if (!port || *port > 65535 || (hex.size() != 8 && hex.size() != 32)) return std::nullopt;
  unsigned char bytes[16];
  for (std::size_t word = 0; word < hex.size() / 8; ++word) {
    const auto value = hexWord(hex.substr(word * 8, 8));
    if (!value) return std::nullopt;
    std::memcpy(bytes + word * 4, &*value, 4);
  }
  char text[INET6_ADDRSTRLEN];
  const int family = hex.size() == 8 ? AF_INET : AF_INET6;
  if (::inet_ntop(family, bytes, text, sizeof text) == nullptr) return std::nullopt;
  return TcpEndpoint{CanonicalAddress(text), static_cast<int>(*port)};
}

bool isWildcard(std::string_view address) { return address == "0.0.0.0" || address == "::"; }

std::string socketLink(unsigned long inode) { return "socket:[" + std::to_string(inode) + "]"; }

// The processes with a descriptor on one of the sockets; those whose descriptors we may
// not read stay unseen.
std::vector<std::string> holdersOf(const std::vector<unsigned long>& inodes) {
  std::vector<std::string> links;
  for (const unsigned long inode : inodes) links.push_back(socketLink(inode));
  std::vector<std::string> pids;
  for (const std::string& pid : ListDirectory(paths::kProc).value_or(std::vector<std::string>{})) {
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fdDir = std::string(paths::kProc) + "/" + pid + "/fd";
    const auto fds = ListDirectory(fdDir);
    if (!fds) continue;
    const bool holds = std::any_of(fds->begin(), fds->end(), [&](const std::string& fd) {
      char target[64];
      const ssize_t n = ::readlink((fdDir + "/" + fd).c_str(), target, sizeof target);
      if (n <= 0) return false;
      const std::string_view link(target, static_cast<std::size_t>(n));
      return std::find(links.begin(), links.end(), link) != links.end();
    });
    if (holds) pids.push_back(pid);
  }
  return pids;
}

bool isHex64(std::string_view id) {
  return id.size() == 64 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// "/system.slice/docker-<id>.scope" or "/docker/<id>", and anything below.
bool isContainerPath(std::string_view path) {
  if (!path.starts_with('/')) return false;
  const auto parts = Split(path.substr(1), '/');
  if (parts.size() < 2) return false;
  if (parts[0] == "docker") return isHex64(parts[1]);
  if (parts[0] != "system.slice") return false;
  const std::string_view scope = parts[1];
  constexpr std::string_view kPrefix = "docker-";
  constexpr std::string_view kSuffix = ".scope";
  if (!scope.starts_with(kPrefix) || !scope.ends_with(kSuffix)) return false;
  return isHex64(scope.substr(kPrefix.size(), scope.size() - kPrefix.size() - kSuffix.size()));
}

}  // namespace

std::string CanonicalAddress(std::string_view address) {
  const std::string text(address);
  unsigned char bytes[16];
  char out[INET6_ADDRSTRLEN];
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    return ::inet_ntop(AF_INET, bytes, out, sizeof out) != nullptr ? out : text;
  }
  if (::inet_pton(AF_INET6, text.c_str(), bytes) != 1) return text;
  constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  const bool mapped = std::memcmp(bytes, kMapped, sizeof kMapped) == 0;
  const int family = mapped ? AF_INET : AF_INET6;
  return ::inet_ntop(family, mapped ? bytes + 12 : bytes, out, sizeof out) != nullptr ? out : text;
}

std::vector<TcpSocket> ParseTcpTable(std::string_view text) {
  std::vector<TcpSocket> sockets;
  for (const auto& line : Split(text, '\n')) {
    const std::vector<std::string> fields = Fields(line);
    // sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...
    if (fields.size() < 10 || !fields[0].ends_with(':')) continue;
    const auto local = parseEndpoint(fields[1]);
    const auto remote = parseEndpoint(fields[2]);
    const auto state = hexWord(fields[3]);
    if (!local || !remote || !state) continue;
    TcpSocket s{*local, *remote, static_cast<int>(*state)};
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(fields[7].c_str(), &end, 10);
    if (errno != 0 || *end != '\0') continue;
    const unsigned long inode = std::strtoul(fields[9].c_str(), &end, 10);
    if (errno != 0 || *end != '\0') continue;
    s.uid = static_cast<uid_t>(uid);
    s.inode = inode;
    sockets.push_back(std::move(s));
  }
  return sockets;
}

std::optional<TcpSocket> ServerSideOf(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer,
                                      const TcpEndpoint& local) {
  const TcpEndpoint p{CanonicalAddress(peer.address), peer.port};
  const TcpEndpoint l{CanonicalAddress(local.address), local.port};
  for (const auto& s : sockets) {
    if (s.state != kTcpListen && s.local == p && s.remote == l) return s;
  }
  return std::nullopt;
}

std::vector<TcpSocket> ListenersFor(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer) {
  const std::string address = CanonicalAddress(peer.address);
  std::vector<TcpSocket> found;
  for (const auto& s : sockets) {
    if (s.state != kTcpListen || s.local.port != peer.port) continue;
    if (s.local.address == address || isWildcard(s.local.address)) found.push_back(s);
  }
  return found;
}

bool IsContainerCgroup(std::string_view cgroupText) {
  for (const auto& line : Split(cgroupText, '\n')) {
    // "hierarchy:controllers:path"; the path may itself hold colons. Paths are anchored at
    // the hierarchy's root, where only root makes cgroups: a user's own subtree lies below
    // /user.slice and can never look like this.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second != std::string::npos && isContainerPath(std::string_view(line).substr(second + 1))) return true;
  }
  return false;
}

std::vector<TcpSocket> DecidingSockets(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer,
                                       const TcpEndpoint& local) {
  std::vector<TcpSocket> deciding = ListenersFor(sockets, peer);
  // Before it is accepted, the far end has no socket file (inode 0), and kernels before
  // 6.17 show it as uid 0: only once accepted does it name the process that took it.
  if (const auto server = ServerSideOf(sockets, peer, local); server && server->inode != 0) deciding.push_back(*server);
  return deciding;
}

Status JudgePortOwner(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer, const TcpEndpoint& local) {
  const std::string port = "Port " + std::to_string(peer.port);
  // 1. Our connection must end on this host.
  if (!ServerSideOf(sockets, peer, local)) return MakeError(port + ": keine Gegenstelle auf diesem Rechner");
  // 2. The sockets that own it: the listeners, and the accepted end once it has an owner.
  const std::vector<TcpSocket> deciding = DecidingSockets(sockets, peer, local);
  if (deciding.empty()) return MakeError(port + ": Besitzer nicht erkennbar");
  // 3. A row without a socket file names nobody, so it never counts as root's.
  std::vector<unsigned long> foreignInodes;
  std::optional<uid_t> foreignUid;
  for (const auto& s : deciding) {
    if (s.inode == 0) return MakeError(port + ": Besitzer nicht erkennbar");
    if (s.uid == 0) continue;
    if (!foreignUid) foreignUid = s.uid;
    foreignInodes.push_back(s.inode);
  }
  if (!foreignUid) return std::nullopt;
  // 4. Anyone else's sockets pass only when every process holding them runs in a container.
  const Error foreign = MakeError(port + " gehört Benutzer " + std::to_string(*foreignUid));
  const auto pids = holdersOf(foreignInodes);
  if (pids.empty()) return foreign;
  for (const auto& pid : pids) {
    const auto cgroup = ReadFile(std::string(paths::kProc) + "/" + pid + "/cgroup");
    if (!cgroup || !IsContainerCgroup(*cgroup)) return foreign;
  }
  return std::nullopt;
}

Status CheckPeerIsRootOrContainer(const TcpEndpoint& peer, const TcpEndpoint& local) {
  std::vector<TcpSocket> sockets;
  for (const std::string_view table : {paths::kProcNetTcp, paths::kProcNetTcp6}) {
    const auto text = ReadFile(table);
    // A host without IPv6 has no tcp6 table; without the IPv4 one nothing can be judged.
    if (!text && table == paths::kProcNetTcp) return MakeError(std::string(table) + ": " + std::strerror(errno));
    if (text) {
      auto more = ParseTcpTable(*text);
      sockets.insert(sockets.end(), more.begin(), more.end());
    }
  }
  return JudgePortOwner(sockets, peer, local);
}

}  // namespace korvane
