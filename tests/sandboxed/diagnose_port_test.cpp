// The port test for real: listeners of this test on loopback, a closed port, a port
// behind a firewall rule that drops packets, and words that do not resolve.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>
#include <string>

#include "core/text.h"
#include "support/diagnose.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"

namespace korvane::commands {
namespace {

using testing::CheckOutcome;
using testing::messageOf;
using testing::Recorder;
using testing::RunCheck;
using Clock = std::chrono::steady_clock;

// A listening TCP socket of this process on the given address; port 0 picks one.
class Listener {
 public:
  // The order is fixed: bind claims the address, listen opens it for connections, and getsockname
  // then tells which port the kernel chose when port was 0. EXPECT is used because gtest's ASSERT
  // macros return from the function and cannot stand in a constructor; after a failed bind the
  // object exists, but its test has already failed.
  explicit Listener(const char* address, std::uint16_t port = 0) {
    // Close-on-exec keeps the descriptor out of programs this process starts. Were ss to inherit
    // it, ss would hold the socket as well and the users field could name a second process, which
    // the exact comparison in expectListenerLine would reject.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << address << ":" << port;
    // Nothing in this class calls accept: the kernel completes the handshake and queues the
    // connection, which is enough for the port to count as open. The backlog of 16 leaves room for
    // the four checks made against one listener on port 80.
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t length = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length);
    port_ = ntohs(sa.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

std::string heading(const std::string& host, const std::string& port) {
  return "\n  TCP Port-Test: \033[36m" + host + "\033[0m:\033[36m" + port + "\033[0m\n\n";
}
// The open status ends in one newline and the closed one in two, because more follows an open
// port: either the listener block or the blank line that ends the output.
const std::string kOpen = "  Status: \033[32mOPEN\033[0m — Port ist erreichbar\n";
const std::string kClosed = "  Status: \033[31mCLOSED/FILTERED\033[0m — Port nicht erreichbar\n\n";

// The kernel cuts this name to 15 bytes, so it may differ from the file name of the test binary.
// The file ends in a newline, which is trimmed for the comparison.
std::string ownComm() { return TrimSpace(testing::ReadText("/proc/self/comm")); }

// The dim ss line of a listener of this process under "Lokaler Prozess:":
// "LISTEN <recv-q> <send-q> <address>:<port> 0.0.0.0:* users:((<comm>,pid=..,fd=..))".
void expectListenerLine(const std::string& printed, const std::string& address, std::uint16_t port, int fd) {
  ASSERT_TRUE(printed.starts_with("  \033[2m") && printed.ends_with("\033[0m\n")) << printed;
  // The prefix is two blanks and the four bytes of ESC[2m, six in total; the suffix ESC[0m plus
  // newline has five. A text of 60 bytes therefore leaves a line of 49.
  const std::string line = printed.substr(6, printed.size() - 6 - 5);
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one line only: " << line;
  const std::vector<std::string> fields = Fields(line);
  // Six fields are required before the indexes below are used. Fields 1 and 2, the two queue
  // figures, are left unchecked. The asserts end this helper alone, so its caller runs on after a
  // failure.
  ASSERT_EQ(fields.size(), 6u) << line;
  EXPECT_EQ(fields[0], "LISTEN");
  EXPECT_EQ(fields[3], address + ":" + std::to_string(port));
  EXPECT_EQ(fields[4], "0.0.0.0:*");
  EXPECT_EQ(fields[5], "users:((\"" + ownComm() + "\",pid=" + std::to_string(::getpid()) + ",fd=" +
                           std::to_string(fd) + "))");
}

TEST(DiagnosePortReal, OpenPortShowsTheLocalListener) {
  Listener listener("127.0.0.1");
  const std::string port = std::to_string(listener.port());
  const CheckOutcome o = RunCheck(DiagnosePort, {"127.0.0.1", port});
  EXPECT_EQ(messageOf(o.status), "<none>");
  const std::string head = heading("127.0.0.1", port) + kOpen + "\n  Lokaler Prozess:\n";
  ASSERT_EQ(o.printed.substr(0, head.size()), head) << o.printed;
  // One byte beyond the heading must exist, the newline of the closing blank line; otherwise the
  // length computed below, size minus heading minus one, would wrap around.
  ASSERT_GE(o.printed.size(), head.size() + 1);
  EXPECT_EQ(o.printed.back(), '\n');
  const std::string lines = o.printed.substr(head.size(), o.printed.size() - head.size() - 1);
  expectListenerLine(lines, "127.0.0.1", listener.port(), listener.fd());
  EXPECT_EQ(o.terminal, "");
}

TEST(DiagnosePortReal, ServiceNameAndNamesResolve) {
  Listener http("127.0.0.1", 80);
  struct Case {
    std::string host;
    std::string port;
  };
  // localhost may resolve to ::1 first, where nothing listens: the next address is tried.
  const Case cases[] = {{"127.0.0.1", "http"}, {"localhost", "http"}, {"localhost", "80"}, {"127.0.0.1", "00080"}};
  // The heading repeats the words as typed, so 00080 stays 00080 there, while the listener line
  // carries the number 80. The four pairs lead to the same listener and therefore to the same
  // descriptor.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + c.port);
    const CheckOutcome o = RunCheck(DiagnosePort, {c.host, c.port});
    EXPECT_EQ(messageOf(o.status), "<none>");
    // ss lists ports by number: the listener of port 80 is found for "http" too.
    const std::string head = heading(c.host, c.port) + kOpen + "\n  Lokaler Prozess:\n";
    ASSERT_EQ(o.printed.substr(0, head.size()), head) << o.printed;
    const std::string lines = o.printed.substr(head.size(), o.printed.size() - head.size() - 1);
    expectListenerLine(lines, "127.0.0.1", 80, http.fd());
  }
}

TEST(DiagnosePortReal, ListenerLookupOnlyWhenOpenAndOnlyWhenSsRan) {
  Listener listener("127.0.0.1");
  const std::string port = std::to_string(listener.port());
  const std::string match = "LISTEN 0 16 127.0.0.1:" + port + " 0.0.0.0:* users:((\"x\",pid=1,fd=3))\n";
  struct Case {
    std::string name;
    std::string ssPrints;
    int ssExit;
    std::string host;
    std::string port;
    bool ssRuns;
    std::string printed;
  };
  const Case cases[] = {
      {"open, listing holds the port", "State Recv-Q\n" + match, 0, "127.0.0.1", port, true,
       heading("127.0.0.1", port) + kOpen + "\n  Lokaler Prozess:\n  \033[2m" + match.substr(0, match.size() - 1) +
           "\033[0m\n\n"},
      {"open, no line for the port", "LISTEN 0 16 127.0.0.1:1 0.0.0.0:*\n", 0, "127.0.0.1", port, true,
       heading("127.0.0.1", port) + kOpen + "\n"},
      {"open, ss failed", match, 1, "127.0.0.1", port, true, heading("127.0.0.1", port) + kOpen + "\n"},
      {"closed port", match, 0, "127.0.0.1", "2", false, heading("127.0.0.1", "2") + kClosed},
      {"unknown service name", match, 0, "127.0.0.1", "no-such-service", false,
       heading("127.0.0.1", "no-such-service") + kClosed},
      {"port above 65535", match, 0, "127.0.0.1", "65536", false, heading("127.0.0.1", "65536") + kClosed},
      {"negative port", match, 0, "127.0.0.1", "-1", false, heading("127.0.0.1", "-1") + kClosed},
      {"empty port", match, 0, "127.0.0.1", "", false, heading("127.0.0.1", "") + kClosed},
      {"host that does not resolve", match, 0, "no-such-host.invalid", port, false,
       heading("no-such-host.invalid", port) + kClosed},
      {"empty host", match, 0, "", port, false, heading("", port) + kClosed},
  };
  Recorder recorder({"ss"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.reset();
    recorder.print("ss", c.ssPrints);
    recorder.exitWith("ss", c.ssExit);
    const auto start = Clock::now();
    const CheckOutcome o = RunCheck(DiagnosePort, {c.host, c.port});
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "refused or unresolvable: no waiting";
    EXPECT_EQ(messageOf(o.status), "<none>");
    EXPECT_EQ(o.printed, c.printed);
    const std::vector<std::vector<std::string>> want =
        c.ssRuns ? std::vector<std::vector<std::string>>{{"ss", "-tlnp"}} : std::vector<std::vector<std::string>>{};
    EXPECT_EQ(recorder.calls(), want);
  }
}

TEST(DiagnosePortReal, DroppedPacketsGiveUpAfterFiveSeconds) {
  // The gateway would answer port 9 with a reset; this rule lets the SYN vanish instead.
  ASSERT_EQ(messageOf(RunOutput("nft", {"add", "table", "ip", "diagnose_drop"}).error), "<none>");
  ASSERT_EQ(messageOf(RunOutput("nft", {"add", "chain", "ip", "diagnose_drop", "out",
                                      "{ type filter hook output priority 0; }"})
                        .error),
            "<none>");
  ASSERT_EQ(messageOf(RunOutput("nft", {"add", "rule", "ip", "diagnose_drop", "out", "ip", "daddr", "10.99.0.1", "tcp",
                                      "dport", "9", "drop"})
                        .error),
            "<none>");
  Recorder recorder({"ss"});
  const auto start = Clock::now();
  const CheckOutcome o = RunCheck(DiagnosePort, {"10.99.0.1", "9"});
  const auto took = Clock::now() - start;
  EXPECT_EQ(messageOf(o.status), "<none>");
  EXPECT_EQ(o.printed, heading("10.99.0.1", "9") + kClosed);
  // The window sits around five seconds: below 4.9 s something answered or the wait was cut short,
  // and 6.5 s leaves room for starting up without letting a second wait of five seconds pass.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::milliseconds(6500));
  EXPECT_TRUE(recorder.calls().empty());
  RunOutput("nft", {"delete", "table", "ip", "diagnose_drop"});

  // Without the rule the gateway's reset comes at once.
  const auto again = Clock::now();
  EXPECT_EQ(RunCheck(DiagnosePort, {"10.99.0.1", "9"}).printed, heading("10.99.0.1", "9") + kClosed);
  EXPECT_LT(Clock::now() - again, std::chrono::seconds(1));
}

}  // namespace
}  // namespace korvane::commands
