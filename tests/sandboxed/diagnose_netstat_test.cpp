// The connection tables for real: listeners of this test and more than twenty
// established connections on loopback, read back through ss.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/diagnose.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"

namespace korvane::commands {
namespace {

using testing::CheckOutcome;
using testing::HiddenPrograms;
using testing::messageOf;
using testing::RunCheck;

// Spells out the padding of the expected tables by number, so the headings don't depend on the
// padding code.
std::string sp(std::size_t n) { return std::string(n, ' '); }
// The line character takes several bytes in UTF-8, so std::string(width, c) cannot build it. The
// width counts characters, without the two leading blanks.
std::string rule(int width) {
  std::string line;
  for (int i = 0; i < width; ++i) line += "─";
  return "  \033[2m" + line + "\033[0m\n";
}

// Built by a lambda called on the spot, so that the constant can use a loop. rule() does not fit
// here because this line has no indentation.
const std::string kHeader = [] {
  std::string line;
  for (int i = 0; i < 54; ++i) line += "─";
  return "\n\033[1mNetzwerk-Verbindungen\033[0m\n\033[2m" + line + "\033[0m\n";
}();
// The gaps follow from columns of 25 bytes plus one blank, escape codes counted. LOCAL with its
// codes is 4 + 5 + 4 = 13 bytes, and 13 + 13 = 26. PROTO is already 13 bytes, more than its 10, so
// only the blank follows.
const std::string kListeningHead = "  \033[1mLauschende Ports:\033[0m\n"
                                   "  \033[2mPROTO\033[0m \033[2mLOCAL\033[0m" + sp(13) + "\033[2mSTATE\033[0m" + sp(13) +
                                   "\033[2mPROZESS\033[0m\n" + rule(70);
// PEER is one letter shorter than LOCAL, 12 bytes with its codes, and therefore gets 14 blanks to
// reach the same 26.
const std::string kEstablishedHead = "  \033[1mAktive Verbindungen (TCP ESTABLISHED):\033[0m\n"
                                     "  \033[2mLOCAL\033[0m" + sp(13) + "\033[2mPEER\033[0m" + sp(14) +
                                     "\033[2mPROZESS\033[0m\n" + rule(60);
// Belongs to a table for which ss delivered no connection. It is not shown when a filter removed
// the rows.
const std::string kNoConnections = "  \033[2m(keine aktiven Verbindungen)\033[0m\n";

// The process column as ss writes it. The descriptor number differs for each open socket of this
// process, which keeps the expected rows distinct.
std::string ownProcess(int fd) {
  return "users:((\"" + TrimSpace(testing::ReadText("/proc/self/comm")) + "\",pid=" + std::to_string(::getpid()) +
         ",fd=" + std::to_string(fd) + "))";
}

// Reads the address back from the kernel, because the ports are picked there and are unknown
// beforehand. With peer set it returns the far end of a connection, otherwise the socket's own
// end.
std::string addressOf(int fd, bool peer) {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  if (peer) {
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &length);
  } else {
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(sa.sin_port));
}

// Close-on-exec keeps the sockets out of the programs the check starts. An inherited copy could
// make ss list a second process beside this one.
int tcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Port 0 leaves the choice of a free port to the kernel. Both address and port end up in network
// byte order.
sockaddr_in endpoint(const char* address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &sa.sin_addr);
  return sa;
}

// A listener on `address` with `count` connections from `from`, all of this process.
class Service {
 public:
  // Opens the listener first, then makes the connections one at a time, so there is never more
  // than one waiting to be accepted.
  Service(const char* address, const char* from, int count) {
    listener_ = tcpSocket();
    sockaddr_in sa = endpoint(address, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(listener_, 64), 0);
    // The bind used port 0. getsockname writes the chosen port back into sa, which the connects
    // below need as their target.
    socklen_t length = sizeof sa;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &length);
    for (int i = 0; i < count; ++i) {
      const int client = tcpSocket();
      // Binding the client end gives each service its own pair of addresses, so a row can be
      // assigned to its service by address.
      sockaddr_in local = endpoint(from, 0);
      EXPECT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
      // The kernel completes the handshake for a listening socket before accept is called, so a
      // single thread can connect first and accept afterwards.
      EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
      connections_.push_back(client);
      // Both ends are kept open, since ss lists each as a socket of its own: a count of 13 gives
      // 26 entries.
      connections_.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    }
  }
  ~Service() {
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
  }
  // The object owns its descriptors; a copy would close them a second time.
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Its row in the listening table.
  std::string listeningRow() const {
    // LISTEN with its colour codes is 5 + 6 + 4 = 15 bytes, so 11 blanks complete the 26 of its
    // column.
    return PadRight("  TCP", 10) + " " + PadRight("\033[36m" + addressOf(listener_, false) + "\033[0m", 25) + " " +
           "\033[32mLISTEN\033[0m" + sp(11) + "\033[2m" + ownProcess(listener_) + "\033[0m\n";
  }
  // The rows its connections may show in the established table, both ends of each.
  std::set<std::string> establishedRows() const {
    // A set, because the table may show the rows in any order and, with its limit, only some of
    // them.
    std::set<std::string> rows;
    for (int fd : connections_) {
      rows.insert("  " + PadRight(addressOf(fd, false), 25) + " " +
                  PadRight("\033[36m" + addressOf(fd, true) + "\033[0m", 25) + " \033[2m" + ownProcess(fd) +
                  "\033[0m\n");
    }
    return rows;
  }

 private:
  int listener_ = -1;
  std::vector<int> connections_;
};

// The rows between a table's rule and its closing empty line.
std::vector<std::string> rowsAfter(const std::string& text, const std::string& head) {
  const std::size_t start = text.find(head);
  if (start == std::string::npos) return {};
  std::vector<std::string> rows;
  // Starts right behind the heading and stops at the first empty line. A missing heading and an
  // empty table both give an empty list.
  for (std::size_t pos = start + head.size(); pos < text.size() && text[pos] != '\n';) {
    const std::size_t end = text.find('\n', pos);
    // Keeps the line break, so that a row compares directly with listeningRow() and
    // establishedRows().
    rows.push_back(text.substr(pos, end - pos + 1));
    pos = end + 1;
  }
  return rows;
}

// A missing ss is no error: both headings still appear. Only the table of connections explains
// that it is empty.
TEST(DiagnoseNetstatReal, WithoutSsBothTablesAreEmpty) {
  HiddenPrograms hidden({"ss"});
  const CheckOutcome o = RunCheck(DiagnoseNetstat, {});
  EXPECT_EQ(messageOf(o.status), "<none>");
  EXPECT_EQ(o.printed, kHeader + kListeningHead + "\n" + kEstablishedHead + kNoConnections + "\n");
}

// The whole output is compared, so this also requires that nothing else in the sandbox listens on
// a port.
TEST(DiagnoseNetstatReal, ListenersWithoutConnections) {
  Service quiet("127.0.0.2", "127.0.0.4", 0);
  const CheckOutcome o = RunCheck(DiagnoseNetstat, {});
  EXPECT_EQ(messageOf(o.status), "<none>");
  EXPECT_EQ(o.printed, kHeader + kListeningHead + quiet.listeningRow() + "\n" + kEstablishedHead + kNoConnections + "\n");
}

// The 50 sockets exceed the 20 rows shown, so the limit takes effect. Which 20 appear is left
// open; each must be a possible row and none may repeat.
TEST(DiagnoseNetstatReal, TwentyOfFiftyEstablishedAndTheFilterAfterTheLimit) {
  Service a("127.0.0.2", "127.0.0.4", 13);
  Service b("127.0.0.3", "127.0.0.5", 12);  // 25 connections, 50 established sockets

  const CheckOutcome all = RunCheck(DiagnoseNetstat, {});
  EXPECT_EQ(messageOf(all.status), "<none>");
  EXPECT_TRUE(all.printed.starts_with(kHeader + kListeningHead)) << all.printed;
  const std::vector<std::string> listening = rowsAfter(all.printed, kListeningHead);
  EXPECT_EQ(listening.size(), 2u);
  EXPECT_EQ(std::set<std::string>(listening.begin(), listening.end()),
            (std::set<std::string>{a.listeningRow(), b.listeningRow()}));

  std::set<std::string> possible = a.establishedRows();
  possible.merge(b.establishedRows());
  // 26 rows from one service and 24 from the other. A smaller set would mean that two sockets
  // produce the same text, and the checks below would prove less.
  ASSERT_EQ(possible.size(), 50u);
  const std::vector<std::string> established = rowsAfter(all.printed, kEstablishedHead);
  EXPECT_EQ(established.size(), 20u);
  for (const std::string& row : established) EXPECT_EQ(possible.count(row), 1u) << row;
  EXPECT_EQ(std::set<std::string>(established.begin(), established.end()).size(), established.size());
  EXPECT_TRUE(all.printed.ends_with("\n\n"));

  // Every line mentions exactly one of the two services. Were the limit applied after
  // the filter, each filter would show 20 rows.
  std::size_t filtered = 0;
  // The split depends on the order in which ss lists the sockets, so only the sum is fixed: 12 and
  // 8 pass just as 20 and 0 do.
  for (const std::string& filter : {std::string("127.0.0.2:"), std::string("127.0.0.3:")}) {
    SCOPED_TRACE(filter);
    const CheckOutcome o = RunCheck(DiagnoseNetstat, {filter});
    const std::vector<std::string> rows = rowsAfter(o.printed, kEstablishedHead);
    for (const std::string& row : rows) EXPECT_NE(row.find(filter), std::string::npos) << row;
    filtered += rows.size();
    const std::vector<std::string> listens = rowsAfter(o.printed, kListeningHead);
    // Must stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(listens.size(), 1u);
    EXPECT_EQ(listens[0], filter == "127.0.0.2:" ? a.listeningRow() : b.listeningRow());
  }
  EXPECT_EQ(filtered, 20u);
}

// Three connections exist, but none of their rows contains the text. The hint about missing
// connections stays away, so it depends on what ss delivered and not on what the filter left.
TEST(DiagnoseNetstatReal, FilterRejectingEverythingLeavesTablesWithoutTheEmptyLine) {
  Service a("127.0.0.2", "127.0.0.4", 3);
  const CheckOutcome o = RunCheck(DiagnoseNetstat, {"no-such-text"});
  EXPECT_EQ(messageOf(o.status), "<none>");
  EXPECT_EQ(o.printed, kHeader + kListeningHead + "\n" + kEstablishedHead + "\n");
}

}  // namespace
}  // namespace korvane::commands
