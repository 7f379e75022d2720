// The socket tables of /proc/net and the cgroup rule that decide who answers a connection.

#include "core/port_owner.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// A root listener on 127.0.0.1:8080, its accepted end of a connection from port 40000,
// our own end of it, and a listener of uid 1000 on the IPv4 wildcard of port 9090.
constexpr std::string_view kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1111 1 0 100 0 0 10 0\n"
    "   1: 0100007F:1F90 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 2222 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0        0 3333 1 0 20 4 30 10 -1\n"
    "   3: 00000000:2382 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4444 1 0 100 0 0 10 0\n"
    "   4: garbage\n";

// A dual-stack listener of uid 65534 on [::]:8080, and a connection from 127.0.0.1 that
// it has not accepted yet (no inode), as IPv4-mapped addresses.
constexpr std::string_view kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000 65534        0 5555 1 0 100 0 0 10 0\n"
    "   1: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:A028 03 00000000:00000000 "
    "00:00000000 00000000 65534        0 0 1 0 20 4 30 10 -1\n"
    "   2: 00000000000000000000000001000000:0016 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 6666 1 0 100 0 0 10 0\n";

// Feeds both tables through ParseTcpTable and checks the fields of chosen rows. The rows keep
// their order in the table, so an index such as v4[3] stands for the row numbered 3 in the text.
TEST(PortOwner, ParsesBothTables) {
  // The text has a heading and five rows, but four sockets come back: the heading is no socket,
  // and the row reading "garbage" is dropped without spoiling the others. The size is asserted
  // because the lines below index into the vector.
  const auto v4 = ParseTcpTable(kTcp);
  ASSERT_EQ(v4.size(), 4u);
  EXPECT_EQ(v4[0].local, (TcpEndpoint{"127.0.0.1", 8080}));
  EXPECT_EQ(v4[0].remote, (TcpEndpoint{"0.0.0.0", 0}));
  EXPECT_EQ(v4[0].state, kTcpListen);
  EXPECT_EQ(v4[1].remote, (TcpEndpoint{"127.0.0.1", 40000}));
  EXPECT_EQ(v4[1].inode, 2222u);
  EXPECT_EQ(v4[3].uid, 1000u);
  EXPECT_EQ(v4[3].local, (TcpEndpoint{"0.0.0.0", 9090}));

  const auto v6 = ParseTcpTable(kTcp6);
  ASSERT_EQ(v6.size(), 3u);
  EXPECT_EQ(v6[0].local, (TcpEndpoint{"::", 8080}));
  EXPECT_EQ(v6[1].local, (TcpEndpoint{"127.0.0.1", 8080}));  // mapped, written as IPv4
  // 0xA028 is 41000. This connection stands only in the IPv6 table although both its ends are IPv4
  // addresses, so a lookup that read the IPv4 table alone would miss it.
  EXPECT_EQ(v6[1].remote, (TcpEndpoint{"127.0.0.1", 41000}));
  EXPECT_EQ(v6[1].state, 3);
  EXPECT_EQ(v6[1].uid, 65534u);
  // A row without an inode is kept, not skipped as incomplete: it is the far end of a connection
  // still waiting to be accepted.
  EXPECT_EQ(v6[1].inode, 0u);
  // The byte swap works on each 32-bit word by itself. The last word 01000000 turns into 00 00 00
  // 01, which gives ::1, and port 0x0016 is 22.
  EXPECT_EQ(v6[2].local, (TcpEndpoint{"::1", 22}));
}

// ServerSideOf looks for the row seen from the other side: its local end is our peer and its
// remote end is our local address. ListenersFor looks at listening rows only and matches the
// address asked for, wildcards included.
TEST(PortOwner, FindsTheFarEndAndTheListeners) {
  auto sockets = ParseTcpTable(kTcp);
  const auto v6 = ParseTcpTable(kTcp6);
  // One list holds both families, IPv4 rows first. The order of the inodes expected from
  // ListenersFor below depends on this.
  sockets.insert(sockets.end(), v6.begin(), v6.end());
  struct Case {
    std::string name;
    TcpEndpoint peer;
    TcpEndpoint local;
    std::optional<uid_t> wantUid;  // none: no far end
  };
  const Case cases[] = {
      {"accepted by root", {"127.0.0.1", 8080}, {"127.0.0.1", 40000}, 0},
      {"waiting at a dual-stack listener", {"127.0.0.1", 8080}, {"127.0.0.1", 41000}, 65534},
      {"the same, named as mapped", {"::ffff:127.0.0.1", 8080}, {"::ffff:127.0.0.1", 41000}, 65534},
      {"no such connection", {"127.0.0.1", 8080}, {"127.0.0.1", 42000}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = ServerSideOf(sockets, c.peer, c.local);
    // Asserted, not just expected: once both agree on whether there is a value, reading *c.wantUid
    // below is valid.
    ASSERT_EQ(found.has_value(), c.wantUid.has_value());
    if (found) {
      EXPECT_EQ(found->uid, *c.wantUid);
    }
  }
  // Our own end (port 40000 to 8080) is found as the far end of the reverse direction.
  EXPECT_EQ(ServerSideOf(sockets, {"127.0.0.1", 40000}, {"127.0.0.1", 8080})->inode, 3333u);

  // Inodes serve as row names here, since each listener in the two tables has a different one.
  std::vector<unsigned long> inodes;
  for (const auto& s : ListenersFor(sockets, {"127.0.0.1", 8080})) inodes.push_back(s.inode);
  // 1111 listens on the exact address and 5555 on [::]:8080, which takes IPv4 connections too. Row
  // 2222 has the same local end but is an established connection (state 01), so it is no listener.
  EXPECT_EQ(inodes, (std::vector<unsigned long>{1111, 5555}));
  inodes.clear();
  for (const auto& s : ListenersFor(sockets, {"10.0.0.1", 9090})) inodes.push_back(s.inode);
  EXPECT_EQ(inodes, (std::vector<unsigned long>{4444}));
  EXPECT_TRUE(ListenersFor(sockets, {"127.0.0.1", 22}).empty());  // [::1]:22 takes no IPv4
}

// One row as a 6.1 kernel prints it: a connection not yet accepted has no socket file
// (inode 0) and shows uid 0, whoever listens.
std::string row(int sl, std::string_view local, std::string_view remote, std::string_view state, uid_t uid,
                unsigned long inode) {
  // The zero columns are fillers that keep the later fields in place: split at blanks, the uid is
  // the eighth field and the inode the tenth.
  return "   " + std::to_string(sl) + ": " + std::string(local) + " " + std::string(remote) + " " +
         std::string(state) + " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 " +
         std::to_string(inode) + " 1 0 20 4 30 10 -1\n";
}

// Used above IPv4 and IPv6 rows alike, so a test table can mix both families in one text.
constexpr std::string_view kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
constexpr std::string_view kApiV4 = "0100007F:1F90";
constexpr std::string_view kOurV4 = "0100007F:9C40";  // 127.0.0.1:40000
constexpr std::string_view kAnyV4 = "00000000:0000";
constexpr std::string_view kApiV6Any = "00000000000000000000000000000000:1F90";
constexpr std::string_view kAnyV6 = "00000000000000000000000000000000:0000";
// No process on any host holds these: only a listener's own uid can decide.
constexpr unsigned long kListenerInode = 4000000001;
// Also given to the second listener in the case with two listeners, where no accepted end needs
// it.
constexpr unsigned long kAcceptedInode = 4000000002;
constexpr unsigned long kOurInode = 4000000003;

// JudgePortOwner needs a far end and then weighs two things: the uid of every listener on the
// port, and the uid of the far end once it has an inode. One uid other than root among them is
// enough to refuse.
TEST(PortOwner, TheListenerDecidesOnTheTablesOfA61Kernel) {
  // Our own end is in every table. It must not pass for the far end, which the last case shows:
  // with only a listener beside it, the answer is that there is no far end.
  const std::string ours = row(9, kOurV4, kApiV4, "01", 0, kOurInode);
  // Its uid 0 says nothing about the owner. Taken at face value, it would let a listener of uid
  // 1000 pass as root's, as in the first case.
  const std::string waiting = row(8, kApiV4, kOurV4, "01", 0, 0);
  struct Case {
    std::string name;
    std::string table;
    std::string want;  // empty: passes
  };
  // The cases come in pairs that differ in one row. With the listener gone, an accepted end of uid
  // 0 still passes, but a waiting end leaves no owner to be seen and is refused.
  const Case cases[] = {
      {"another account's listener that accepts late", row(0, kApiV4, kAnyV4, "0A", 1000, kListenerInode) + waiting + ours,
       "Port 8080 gehört Benutzer 1000"},
      {"the same on the dual-stack wildcard", row(0, kApiV6Any, kAnyV6, "0A", 65534, kListenerInode) + waiting + ours,
       "Port 8080 gehört Benutzer 65534"},
      {"another account's listener that has accepted",
       row(0, kApiV4, kAnyV4, "0A", 1000, kListenerInode) + row(8, kApiV4, kOurV4, "01", 1000, kAcceptedInode) + ours,
       "Port 8080 gehört Benutzer 1000"},
      {"root's listener, not accepted yet", row(0, kApiV4, kAnyV4, "0A", 0, kListenerInode) + waiting + ours, ""},
      {"root's listener, accepted by root",
       row(0, kApiV4, kAnyV4, "0A", 0, kListenerInode) + row(8, kApiV4, kOurV4, "01", 0, kAcceptedInode) + ours, ""},
      {"root's listener, accepted by another account",
       row(0, kApiV4, kAnyV4, "0A", 0, kListenerInode) + row(8, kApiV4, kOurV4, "01", 1000, kAcceptedInode) + ours,
       "Port 8080 gehört Benutzer 1000"},
      {"root's listener beside another account's on the wildcard",
       row(0, kApiV4, kAnyV4, "0A", 0, kListenerInode) + row(1, kApiV6Any, kAnyV6, "0A", 1000, kAcceptedInode) +
           waiting + ours,
       "Port 8080 gehört Benutzer 1000"},
      {"a waiting end and no listener: no owner", waiting + ours, "Port 8080: Besitzer nicht erkennbar"},
      {"accepted by root, listener gone", row(8, kApiV4, kOurV4, "01", 0, kAcceptedInode) + ours, ""},
      {"no far end", row(0, kApiV4, kAnyV4, "0A", 0, kListenerInode) + ours,
       "Port 8080: keine Gegenstelle auf diesem Rechner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status got = JudgePortOwner(ParseTcpTable(std::string(kHeading) + c.table), {"127.0.0.1", 8080},
                                      {"127.0.0.1", 40000});
    // An empty Status means the owner was accepted, so it is compared as the empty text.
    EXPECT_EQ(got ? got->message : "", c.want);
  }
}

TEST(PortOwner, OnlyTheEnginesCgroupsAreContainers) {
  // A container id is 64 lowercase hex digits. The refused cases below break that one rule at a
  // time: 63 digits, the letter G, capital A.
  const std::string id(64, 'a');
  struct Case {
    std::string text;
    bool want;
  };
  // The text may have several lines, one per hierarchy. In the case with pids and memory the last
  // line is the bare root, which does not undo the match of the lines before it.
  const Case cases[] = {
      {"0::/system.slice/docker-" + id + ".scope\n", true},
      {"0::/docker/" + id + "\n", true},
      {"0::/docker/" + id + "/inner\n", true},
      {"12:pids:/docker/" + id + "\n11:memory:/docker/" + id + "\n0::/\n", true},
      {"1:name=systemd:/system.slice/docker-" + id + ".scope\n", true},
      // A user's own subtree can hold any name, so only the anchored path counts.
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/docker-" + id + ".scope\n", false},
      {"0::/user.slice/docker/" + id + "\n", false},
      {"0::/system.slice/docker.service\n", false},
      {"0::/system.slice/docker-" + id.substr(1) + ".scope\n", false},
      {"0::/system.slice/docker-" + std::string(64, 'G') + ".scope\n", false},
      {"0::/docker/" + std::string(64, 'A') + "\n", false},
      {"0::/system.slice/sshd.service\n", false},
      {"0::/\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsContainerCgroup(c.text), c.want);
  }
}

// Two spellings of one address must become the same text, because endpoints are compared by their
// address text and port.
TEST(PortOwner, CanonicalAddresses) {
  struct Case {
    std::string in;
    std::string want;
  };
  // A mapped address turns into plain IPv4, an IPv6 address into its short form, and text that is
  // no address, like localhost, comes back unchanged.
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},       {"::ffff:127.0.0.1", "127.0.0.1"}, {"0:0:0:0:0:0:0:1", "::1"},
      {"::", "::"},                     {"fe80::0001", "fe80::1"},         {"localhost", "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CanonicalAddress(c.in), c.want);
  }
}

}  // namespace
}  // namespace korvane
