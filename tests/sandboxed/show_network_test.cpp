// `show network` against the sandbox's real network: veth interfaces made with ip,
// link speeds (the kernel's for a live veth, files bound over /sys for the others),
// the real routing table, and neighbour entries added with `ip neigh add`.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "support/show.h"
#include "shell/commands/show.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;

// The interfaces are built once for the whole suite and stay in place between tests, so a test
// that changes an address, a link state or an MTU here changes what the golden tests expect.
// ArpGolden touches eth0's neighbour entries only.
class ShowNetworkTest : public ::testing::Test {
 protected:
  // Interfaces with fixed hardware addresses and no kernel-made link-local addresses,
  // so every byte of the views is known.
  static void SetUpTestSuite() {
    // The steps are chained with &&, so their order counts. The peers namespace has to exist
    // before a veth can place its other end there, and addrgenmode none has to be set on eth2
    // before the link comes up, or the kernel adds a link-local address to the listing. p2 is
    // brought up so that eth2 gets a carrier; eth1, eth3 and eth4 are never set up and therefore
    // read DOWN.
    Sh("ip netns add peers && "
       "ip link set eth0 addrgenmode none && ip link set eth0 address 52:54:00:12:34:56 && "
       "ip -6 addr flush dev eth0 scope link && "
       "ip link add eth1 type veth peer name p1 netns peers && ip link set eth1 address 52:54:00:00:01:01 && "
       "ip link add eth2 type veth peer name p2 netns peers && "
       "ip link set eth2 address 52:54:00:00:01:02 addrgenmode none mtu 9000 && ip -n peers link set p2 up && "
       "ip addr add 192.168.50.2/24 dev eth2 && ip -6 addr add 2001:db8:50::2/64 dev eth2 nodad && "
       "ip link set eth2 up && "
       "ip link add eth3 type veth peer name p3 netns peers && ip link set eth3 address 52:54:00:00:01:03 && "
       "ip link add eth4 type veth peer name p4 netns peers && ip link set eth4 address 52:54:00:00:01:04");
    // A veth that is down has no readable speed; these two get one of their own.
    speed100_ = new BoundFile("/sys/class/net/eth1/speed", "100\n");
    // The two values test both units: 100 stays 100Mbps and 1000 becomes 1Gbps. eth4 gets no file,
    // which is why its MTU row ends without a speed.
    speed1000_ = new BoundFile("/sys/class/net/eth3/speed", "1000\n");
  }
  static void TearDownTestSuite() {
    // Plain static pointers run no destructor of their own, so both objects are deleted by hand,
    // in reverse order of creation.
    delete speed1000_;
    delete speed100_;
  }

  // Static because gtest makes a new fixture object for each test, while these bindings have to
  // last for the suite.
  static inline BoundFile* speed100_ = nullptr;
  static inline BoundFile* speed1000_ = nullptr;
};

TEST_F(ShowNetworkTest, InterfacesGolden) {
  // The golden row for eth2 shows 10Gbps, which rests on the kernel reporting 10000 for a live
  // veth. Checking that first separates a different kernel from a formatting error.
  ASSERT_EQ(Sh("cat /sys/class/net/eth2/speed"), "10000");
  // UP is padded by two blanks to the width of DOWN. lo has an empty hardware address, and an
  // interface without addresses gets one dim line in place of its address rows.
  const std::string golden =
      HeaderBytes("Netzwerk Interfaces") +
      "\n  \033[1mlo            \033[0m  \033[32mUP  \033[0m  \033[2mHWaddr: \033[0m\033[2m  [LOOPBACK]\033[0m\n"
      "               \033[36m127.0.0.1/8\033[0m\n"
      "               \033[36m::1/128\033[0m\n"
      "               \033[2mMTU: 65536\033[0m\n"
      "\n  \033[1meth0          \033[0m  \033[32mUP  \033[0m  \033[2mHWaddr: 52:54:00:12:34:56\033[0m"
      "\033[2m  [MULTICAST]\033[0m\n"
      "               \033[36m10.99.0.2/24\033[0m\n"
      "               \033[2mMTU: 1500  Speed: 10Gbps\033[0m\n"
      "\n  \033[1meth1          \033[0m  \033[31mDOWN\033[0m  \033[2mHWaddr: 52:54:00:00:01:01\033[0m"
      "\033[2m  [MULTICAST]\033[0m\n"
      "\033[2m               (keine IP)\033[0m\n"
      "               \033[2mMTU: 1500  Speed: 100Mbps\033[0m\n"
      "\n  \033[1meth2          \033[0m  \033[32mUP  \033[0m  \033[2mHWaddr: 52:54:00:00:01:02\033[0m"
      "\033[2m  [MULTICAST]\033[0m\n"
      "               \033[36m192.168.50.2/24\033[0m\n"
      "               \033[36m2001:db8:50::2/64\033[0m\n"
      "               \033[2mMTU: 9000  Speed: 10Gbps\033[0m\n"
      "\n  \033[1meth3          \033[0m  \033[31mDOWN\033[0m  \033[2mHWaddr: 52:54:00:00:01:03\033[0m"
      "\033[2m  [MULTICAST]\033[0m\n"
      "\033[2m               (keine IP)\033[0m\n"
      "               \033[2mMTU: 1500  Speed: 1Gbps\033[0m\n"
      "\n  \033[1meth4          \033[0m  \033[31mDOWN\033[0m  \033[2mHWaddr: 52:54:00:00:01:04\033[0m"
      "\033[2m  [MULTICAST]\033[0m\n"
      "\033[2m               (keine IP)\033[0m\n"
      "               \033[2mMTU: 1500\033[0m\n"
      "\n";
  // The three forms must give the same bytes: the bare command, its named form, and one with a
  // further word. The word eth0 therefore does not narrow the listing.
  for (const Args& words : {Args{}, Args{"interfaces"}, Args{"interfaces", "eth0"}}) {
    SCOPED_TRACE(Join(words, " "));
    const ViewRun run = RunView([&] { return shell::dispatch("show network " + Join(words, " ")); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out, golden);
  }
}

TEST_F(ShowNetworkTest, RoutesGolden) {
  const ViewRun run = RunView([] { return shell::dispatch("show network routes"); });
  EXPECT_EQ(run.error, "<none>");
  // The default route is the green one. ip ends its lines with a blank, and the last row is
  // expected without it because the end of the captured text is trimmed. eth2's IPv6 network has
  // no row.
  EXPECT_EQ(run.out, HeaderBytes("Routing-Tabelle") +
                         "  \033[32mdefault via 10.99.0.1 dev eth0 \033[0m\n"
                         "  10.99.0.0/24 dev eth0 proto kernel scope link src 10.99.0.2 \n"
                         "  192.168.50.0/24 dev eth2 proto kernel scope link src 192.168.50.2\n"
                         "\n");
}

TEST_F(ShowNetworkTest, ArpGolden) {
  // The longer reachable time keeps the first entry from turning STALE before the view runs. The
  // flush comes before the additions, so that leftovers of eth0 do not add rows.
  Sh("sysctl -qw net.ipv4.neigh.eth0.base_reachable_time_ms=600000 && ip neigh flush dev eth0 && "
     "ip neigh add 10.99.0.7 lladdr aa:bb:cc:dd:ee:ff dev eth0 nud reachable && "
     "ip neigh add 10.99.0.8 dev eth0 nud failed && "
     "ip neigh add 10.99.0.9 lladdr 52:54:00:00:00:09 dev eth0 nud stale && "
     "ip neigh add 10.99.0.10 lladdr 52:54:00:00:00:0a dev eth0 nud permanent && "
     "ip neigh add 2001:db8:0:1234::99 lladdr 52:54:00:00:00:99 dev eth0 nud stale");
  // Keyed by address, the first field of a line of ip neigh. A missing hardware address and a
  // permanent entry's state both show as a dash. Addresses fill 18 columns and a blank;
  // 2001:db8:0:1234::99 has 19 characters and pushes its row one column to the right.
  const std::map<std::string, std::string> rows{
      {"10.99.0.7", "  10.99.0.7          eth0   aa:bb:cc:dd:ee:ff    \033[32mREACHABLE\033[0m\n"},
      {"10.99.0.8", "  10.99.0.8          eth0   –                    \033[31mFAILED\033[0m\n"},
      {"10.99.0.9", "  10.99.0.9          eth0   52:54:00:00:00:09    \033[2mSTALE\033[0m\n"},
      {"10.99.0.10", "  10.99.0.10         eth0   52:54:00:00:00:0a    –\n"},
      {"2001:db8:0:1234::99", "  2001:db8:0:1234::99 eth0   52:54:00:00:00:99    \033[2mSTALE\033[0m\n"},
  };
  // The kernel lists its neighbour table in hash order: the rows follow ip's own order.
  std::string body;
  for (const auto& line : Split(Sh("ip neigh show"), '\n')) {
    const auto fields = Fields(line);
    ASSERT_FALSE(fields.empty());
    // An entry the test did not add stops it here with the line as message, before rows.at could
    // throw.
    ASSERT_TRUE(rows.contains(fields[0])) << line;
    body += rows.at(fields[0]);
  }
  // The body ends in a line feed, so splitting it gives one empty piece more: five rows make six
  // pieces. A smaller count means that an added entry is missing from ip's list.
  ASSERT_EQ(Split(body, '\n').size(), rows.size() + 1);

  const ViewRun run = RunView([] { return shell::dispatch("show network arp"); });
  EXPECT_EQ(run.error, "<none>");
  EXPECT_EQ(run.out, HeaderBytes("ARP Tabelle") +
                         "  \033[1mIP-Adresse\033[0m \033[1mIface\033[0m \033[1mMAC-Adresse\033[0m  \033[1mStatus\033[0m\n"
                         "\033[2m" + Rule(54) + "\033[0m\n" + body + "\n");
}

TEST_F(ShowNetworkTest, UnknownSubcommand) {
  const ViewRun run = RunView([] { return shell::dispatch("show network neigh"); });
  // The subcommand is refused before anything is printed, so not even a header appears.
  EXPECT_EQ(run.error, "unbekannter Unterbefehl: show network neigh");
  EXPECT_EQ(run.out, "");
}

TEST_F(ShowNetworkTest, MissingIpProgramIsReportedAfterTheHeader) {
  // The value is copied into a string because setenv may invalidate the pointer that getenv
  // returned, and the copy is needed to put PATH back.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  const ViewRun routes = RunView([] { return shell::dispatch("show network routes"); });
  const ViewRun arp = RunView([] { return shell::dispatch("show network arp"); });
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(routes.error, "ip: Programm nicht gefunden: ");
  // Unlike an unknown subcommand, a missing program is noticed only when it is run, after the
  // header has gone out.
  EXPECT_EQ(routes.out, HeaderBytes("Routing-Tabelle"));
  EXPECT_EQ(arp.error, "ip: Programm nicht gefunden: ");
  EXPECT_EQ(arp.out, HeaderBytes("ARP Tabelle"));
}

}  // namespace
}  // namespace korvane::commands
