// diagnose port: the shell's own TCP connection attempt, and the local listener
// behind an open port.

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <memory>

#include "core/fd.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"
#include "shell/commands/diagnose_internal.h"

namespace korvane::commands {
namespace diagnose {
namespace {

using Clock = std::chrono::steady_clock;

// Lets the unique_ptr below release the whole chain that getaddrinfo returns, on every way out of
// tcpConnects.
struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// One non-blocking connect to one address, waited for until the deadline.
bool connectsBefore(const addrinfo& address, Clock::time_point deadline) {
  // SOCK_NONBLOCK makes connect return at once, so the deadline and not the kernel's own, longer
  // timeout ends the wait.
  const Fd sock(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
  if (!sock.open()) return false;
  if (::connect(sock.get(), address.ai_addr, address.ai_addrlen) == 0) return true;
  // EINPROGRESS is the normal answer of a non-blocking connect; other errors, such as an
  // unreachable network, are final for this address.
  if (errno != EINPROGRESS) return false;
  while (true) {
    // Computed anew on each pass, so a signal that interrupts poll does not restart the full wait.
    // Rounding up turns 0.4 ms left into 1 ms; rounding down would give 0 and end before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{sock.get(), POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means that the attempt is over. SO_ERROR tells how it ended: 0 when connected,
    // ECONNREFUSED for example when the port is closed.
    return ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

}  // namespace

std::optional<std::uint16_t> resolvePort(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Text made of digits alone is never looked up as a service name: "70000" yields nothing, and a
  // number too long for unsigned long fails through ec.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned long number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(number);
  }
  servent entry{};
  servent* found = nullptr;
  std::array<char, 4096> buffer{};
  const std::string name(text);
  // An unknown name can also return 0, with found left null, so both are checked.
  if (::getservbyname_r(name.c_str(), "tcp", &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  // s_port is in network byte order: on a little-endian machine 443 (0x01BB) reads as 0xBB01, and
  // ntohs turns it back.
  return ntohs(static_cast<std::uint16_t>(found->s_port));
}

bool tcpConnects(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
  // One deadline covers the call: time spent resolving the name and on earlier addresses is taken
  // from what the later ones get.
  const Clock::time_point deadline = Clock::now() + limit;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  const AddrInfoList addresses(found);
  for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
    if (connectsBefore(*address, deadline)) return true;
    // A quick refusal leaves time for the next address; a timeout has used it up.
    if (Clock::now() >= deadline) return false;
  }
  return false;
}

std::vector<std::string> listenerLines(std::string_view listing, std::uint16_t port) {
  // The colon and the blank make the match exact: ":80 " is found in neither ":8080 " nor ":1080
  // ".
  const std::string needle = ":" + std::to_string(port) + " ";
  std::vector<std::string> kept;
  for (const std::string& line : Split(Printable(listing), '\n')) {
    if (line.find(needle) != std::string::npos) kept.push_back(line);
  }
  return kept;
}

}  // namespace diagnose

namespace {

constexpr std::chrono::seconds kConnectLimit{5};

// ss names ports by number, so the listing is searched for the resolved port rather than a service name.
void showLocalListeners(std::uint16_t port) {
  const Result<std::string> listing = RunOutput("ss", {"-tlnp"});
  // The listener section is an extra: without a listing or a matching line it is left out, and the
  // OPEN result stands.
  if (!listing.ok()) return;
  const std::vector<std::string> lines = diagnose::listenerLines(listing.value, port);
  if (lines.empty()) return;
  std::string out = "\n  Lokaler Prozess:\n";
  for (const std::string& line : lines) out += ColouredLine(Hint_, line);
  Print(out);
}

}  // namespace

Status DiagnosePort(const Args& args) {
  if (args.size() < 2) return WrongWords();
  const std::string& host = args[0];
  const std::string& portText = args[1];
  Print("\n  TCP Port-Test: " + Value_(PrintableField(host)) + ":" + Value_(PrintableField(portText)) + "\n\n");

  const std::optional<std::uint16_t> port = diagnose::resolvePort(portText);
  // The order matters: *port is read only once it is known to hold a value. A bad port word, an
  // unresolvable host, a refusal and a timeout all end in this one line, and the command still
  // returns success.
  if (!port || !diagnose::tcpConnects(host, *port, kConnectLimit)) {
    Print("  Status: " + Error_("CLOSED/FILTERED") + " — Port nicht erreichbar\n\n");
    return std::nullopt;
  }
  Print("  Status: " + Ok_("OPEN") + " — Port ist erreichbar\n");
  showLocalListeners(*port);
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
