#pragma once
// Who answers a TCP connection on this host: the socket tables in /proc/net, the process
// that holds a socket, and whether that process runs inside a container.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace korvane {

// An address and port as text: "127.0.0.1", "::1"; an IPv4-mapped IPv6 address is
// written as its IPv4 address.
struct TcpEndpoint {
  std::string address;
  int port = 0;
  bool operator==(const TcpEndpoint&) const = default;
};

// One line of /proc/net/tcp or /proc/net/tcp6.
struct TcpSocket {
  TcpEndpoint local;
  TcpEndpoint remote;
  int state = 0;  // the kernel's TCP state: 1 established, 3 SYN received, 10 listening
  uid_t uid = 0;
  unsigned long inode = 0;  // 0 while a connection waits to be accepted
};

inline constexpr int kTcpListen = 10;

// The sockets of one table; lines that do not parse are passed over.
std::vector<TcpSocket> ParseTcpTable(std::string_view text);

// The same address in its one text form ("::ffff:127.0.0.1" and "127.0.0.1" alike);
// the text itself when it is no address.
std::string CanonicalAddress(std::string_view address);

// The socket that holds the other end of our connection from `local` to `peer`.
std::optional<TcpSocket> ServerSideOf(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer,
                                      const TcpEndpoint& local);

// The listening sockets that take connections to `peer` (its address or a wildcard).
std::vector<TcpSocket> ListenersFor(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer);

// Whether a /proc/PID/cgroup text puts the process in a container of the engine: a
// hierarchy's path is "/system.slice/docker-<id>.scope" (systemd driver) or
// "/docker/<id>" (cgroupfs driver), or lies below one of them; <id> is 64 hex digits.
// A path anywhere else, a user's delegated subtree included, is no container. On the
// appliance the engine runs only the application's containers.
bool IsContainerCgroup(std::string_view cgroupText);

// The sockets whose owners decide who answers our connection from `local` to `peer`:
// every listener that takes it, and the far end once it has been accepted.
std::vector<TcpSocket> DecidingSockets(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer,
                                       const TcpEndpoint& local);

// CheckPeerIsRootOrContainer on socket tables already read.
Status JudgePortOwner(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer, const TcpEndpoint& local);

// Checks, before anything is sent, that our connection from `local` to `peer` on this
// host is answered by root (the engine's port proxy) or by processes that all run
// inside containers. The error names the port's owner, as in "Port 8080 gehört
// Benutzer 1000". Without root rights the processes of other users cannot be seen, so
// then only root passes.
Status CheckPeerIsRootOrContainer(const TcpEndpoint& peer, const TcpEndpoint& local);

}  // namespace korvane
