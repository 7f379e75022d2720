// The exact text of the `show` views' rows and blocks, escape codes included.

#include "shell/commands/show_format.h"

#include <net/if.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/checks.h"

namespace korvane::commands {
namespace {

// Keeps padding in the expected strings as a number that can be checked against a column width.
std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// The width counts characters, not bytes: each "─" is three bytes long, so the line is built by
// appending.
std::string Rule(int width) {
  std::string line;
  for (int i = 0; i < width; ++i) line += "─";
  return line;
}

// Cases give only what matters to them: without the last two arguments the interface has no
// hardware address and an MTU of 1500.
NetInterface Interface(std::string name, unsigned flags, std::vector<std::string> addresses,
                       std::string hardware = "", int mtu = 1500) {
  NetInterface i;
  i.name = std::move(name);
  i.flags = flags;
  i.addresses = std::move(addresses);
  i.hardwareAddress = std::move(hardware);
  i.mtu = mtu;
  return i;
}

// ---- show system --------------------------------------------------------------------

TEST(ShowFormat, UptimeAndLoadValues) {
  struct Case {
    std::optional<std::string> file;
    std::string uptime, load, performanceLoad;
  };
  // The same text goes to all three functions, although they are meant for files of different
  // shape. 93784 seconds are 1 day and 7384, which is 2 hours and 184, which is 3 minutes; the
  // remaining 4 seconds are dropped. Days and hours that are zero are left out, as in "0 Min". The
  // load functions need three fields, so an uptime file with two gives the dash. They do not parse
  // numbers, so "abc" passes, but control characters become "?".
  const Case cases[] = {
      {"93784.51 183000.20\n", "1 Tage, 2 Std, 3 Min", "–", "–"},
      {"0.52 0.58 0.59 1/123 4567\n", "0 Min", "0.52, 0.58, 0.59", "0.52 (1min)  0.58 (5min)  0.59 (15min)"},
      {"86399.99 1", "23 Std, 59 Min", "–", "–"},
      {"", "–", "–", "–"},
      {"abc def ghi", "–", "abc, def, ghi", "abc (1min)  def (5min)  ghi (15min)"},
      {"\033[2J \033 x", "–", "?[2J, ?, x", "?[2J (1min)  ? (5min)  x (15min)"},
      {std::nullopt, "–", "–", "–"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("(unreadable)"));
    EXPECT_EQ(uptimeValue(c.file), c.uptime);
    EXPECT_EQ(loadValue(c.file), c.load);
    EXPECT_EQ(performanceLoadValue(c.file), c.performanceLoad);
  }
}

// The shown figures come from `free -h`; the percentage only from `free -b`'s byte counts,
// so used and total in different units (Mi of Gi) cannot skew it.
TEST(ShowFormat, MemoryPercentFromByteCounts) {
  const std::string header = "               total        used        free      shared  buff/cache   available\n";
  struct Case {
    std::string_view name;
    std::optional<std::string> human, bytes;
    std::string want;
  };
  // 601882624 of 24696061952 bytes is about 2.4 percent, shown as 2; dividing the displayed 574 by
  // 23 would give far over 100. In the huge case, used times 100 is 4.5e20, more than 64 bits can
  // hold, so a plain integer product would be wrong. A zero total must not be divided by. Without
  // usable byte counts the whole value becomes the dash, not just the percentage.
  const Case cases[] = {
      {"mixed units", header + "Mem:            23Gi       574Mi        20Gi\n",
       header + "Mem:     24696061952   601882624 21474836480\n", "574Mi/23Gi (2%)"},
      {"same unit, truncated", header + "Mem:           7.8Gi       2.3Gi       3.1Gi\n",
       header + "Mem:      8375304192  2469606195  3328599654\n", "2.3Gi/7.8Gi (29%)"},
      {"all used", header + "Mem:           1.0Gi       1.0Gi          0B\n",
       header + "Mem:      1073741824  1073741824           0\n", "1.0Gi/1.0Gi (100%)"},
      {"huge counts do not overflow", header + "Mem:           7.8Ei       3.9Ei\n",
       header + "Mem: 9000000000000000000 4500000000000000000\n", "3.9Ei/7.8Ei (50%)"},
      {"no byte counts", header + "Mem:            23Gi       574Mi\n", std::nullopt, "–"},
      {"zero total", header + "Mem:              0B          0B\n", header + "Mem: 0 0\n", "–"},
      {"byte count not a number", header + "Mem:            23Gi       574Mi\n",
       header + "Mem: 23Gi 574Mi\n", "–"},
      {"no Mem line", std::string("Swap: 0 0 0\n"), std::string("Swap: 0 0 0\n"), "–"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memoryValue(c.human, c.bytes), c.want);
  }
}

TEST(ShowFormat, PrimaryAddressSkipsLoopbackAndContainerInterfaces) {
  const unsigned up = IFF_UP | IFF_MULTICAST;
  struct Case {
    std::string_view name;
    std::vector<NetInterface> interfaces;
    std::string want;
  };
  // The first IPv4 address in list order wins, and IPv6 addresses before it are passed over.
  // "dockerish" is skipped like docker0, so the name is matched by its beginning, while "br-lan"
  // counts. Loopback goes by the flag, and being down does not exclude an interface.
  const Case cases[] = {
      {"first IPv4 of the first interface",
       {Interface("lo", IFF_UP | IFF_LOOPBACK, {"127.0.0.1/8", "::1/128"}),
        Interface("eth0", up, {"fe80::1/64", "10.99.0.2/24", "10.99.0.3/24"}),
        Interface("eth1", up, {"192.168.1.5/24"})},
       "10.99.0.2/24"},
      {"docker bridge and veth only",
       {Interface("lo", IFF_UP | IFF_LOOPBACK, {"127.0.0.1/8"}), Interface("docker0", up, {"172.17.0.1/16"}),
        Interface("veth1a2b3c", up, {"169.254.1.1/16"}), Interface("dockerish", up, {"172.18.0.1/16"})},
       "–"},
      {"interface that is down still counts", {Interface("eth0", 0, {"10.0.0.5/24"})}, "10.0.0.5/24"},
      {"IPv6 only on the first, IPv4 on the second",
       {Interface("eth0", up, {"2001:db8::2/64"}), Interface("br-lan", up, {"192.168.10.5/24"})},
       "192.168.10.5/24"},
      {"a loopback flag counts, not the name", {Interface("lo0", IFF_UP | IFF_LOOPBACK, {"10.1.1.1/32"})}, "–"},
      {"no interfaces", {}, "–"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(primaryAddress(c.interfaces), c.want);
  }
}

TEST(ShowFormat, HAModeFromKeepalivedAndTheRoleFile) {
  struct Case {
    std::string_view name;
    bool active;
    std::optional<std::string> roleFile;
    std::string want;
  };
  // Repeated keys are settled in opposite ways: the first HA_ROLE line counts, but the last
  // HA_LOCAL_IP. The role must be exactly "master"; a trailing CR or capitals make it a backup.
  // While keepalived runs, a missing file still means a cluster, but a file without a role means
  // standalone.
  const Case cases[] = {
      {"keepalived inactive, no file", false, std::nullopt, "Standalone"},
      {"active, no file", true, std::nullopt, "Cluster (aktiv)"},
      {"active, no HA_ROLE line", true, "HA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.3\n", "Standalone"},
      {"active, empty file", true, "", "Standalone"},
      {"master", true, "HA_ROLE=master\nHA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.3\n",
       "\033[32mCluster Master  (IP: 10.0.0.2)\033[0m"},
      {"backup", true, "HA_ROLE=backup\nHA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.1\n",
       "\033[33mCluster Backup  (IP: 10.0.0.2)\033[0m"},
      {"role line ending in CR is a backup", true, "HA_ROLE=master\r\nHA_LOCAL_IP=10.0.0.2\n",
       "\033[33mCluster Backup  (IP: 10.0.0.2)\033[0m"},
      {"two HA_LOCAL_IP lines: the later one", true, "HA_ROLE=master\nHA_LOCAL_IP=10.0.0.2\nHA_LOCAL_IP=10.0.0.9\n",
       "\033[32mCluster Master  (IP: 10.0.0.9)\033[0m"},
      {"the first HA_ROLE line decides", true, "HA_ROLE=backup\nHA_ROLE=master\n",
       "\033[33mCluster Backup  (IP: )\033[0m"},
      {"empty local address", true, "HA_ROLE=master\nHA_LOCAL_IP=\n", "\033[32mCluster Master  (IP: )\033[0m"},
      {"MASTER in capitals is no master", true, "HA_ROLE=MASTER\n", "\033[33mCluster Backup  (IP: )\033[0m"},
      {"hostile local address", true, "HA_ROLE=master\nHA_LOCAL_IP=\033[2J10.0.0.2\r\n",
       "\033[32mCluster Master  (IP: ?[2J10.0.0.2?)\033[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // No file stays nullopt, which is not the same as a file that parses to nothing; the table
    // expects different texts for the two.
    const auto roleFile = c.roleFile ? std::optional(ParseRoleFile(*c.roleFile)) : std::nullopt;
    // Existence is derived from readability here, so a file that exists but cannot be read does
    // not occur in this table; the next test covers it.
    EXPECT_EQ(haModeValue(c.active, roleFile, c.roleFile.has_value()), c.want);
  }
}

// A role file that names a cluster role while keepalived does not run is shown in yellow,
// never as a standalone node; `show ha` prints the same notice.
TEST(ShowFormat, ClusterConfiguredButKeepalivedNotRunning) {
  struct Case {
    std::string_view name;
    std::optional<std::string> roleFile;  // absent: not readable
    bool exists;
    std::optional<std::string> notice;
    std::string haMode;
  };
  const std::string master = "Cluster Master konfiguriert, keepalived läuft nicht";
  const std::string backup = "Cluster Backup konfiguriert, keepalived läuft nicht";
  // Used when the file exists but cannot be read: the role is unknown, yet the node must not be
  // reported as standalone.
  const std::string unknown = "Cluster konfiguriert, keepalived läuft nicht";
  // Two cases have no content and differ only in the exists flag: true gives the notice without a
  // role, false gives no notice at all. A file that was read but names no role is standalone, as
  // it is while keepalived runs.
  const Case cases[] = {
      {"master", "HA_ROLE=master\nHA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.3\n", true, master,
       "\033[33m" + master + "\033[0m"},
      {"backup", "HA_ROLE=backup\nHA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.1\n", true, backup,
       "\033[33m" + backup + "\033[0m"},
      {"any other role is a backup, as while keepalived runs", "HA_ROLE=master\r\n", true, backup,
       "\033[33m" + backup + "\033[0m"},
      {"the first HA_ROLE line decides", "HA_ROLE=master\nHA_ROLE=backup\n", true, master,
       "\033[33m" + master + "\033[0m"},
      {"there but unreadable", std::nullopt, true, unknown, "\033[33m" + unknown + "\033[0m"},
      {"no role file", std::nullopt, false, std::nullopt, "Standalone"},
      {"no HA_ROLE line", "HA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.3\n", true, std::nullopt, "Standalone"},
      {"empty file", "", true, std::nullopt, "Standalone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto roleFile = c.roleFile ? std::optional(ParseRoleFile(*c.roleFile)) : std::nullopt;
    EXPECT_EQ(clusterNotRunningNotice(roleFile, c.exists), c.notice);
    // The mode gets the same input as the notice above, with keepalived inactive. Where there is a
    // notice, the mode is that text in yellow; where there is none, it is "Standalone". Changing
    // the wording in one function alone breaks this pairing.
    EXPECT_EQ(haModeValue(false, roleFile, c.exists), c.haMode);
  }
}

// ---- show network -------------------------------------------------------------------

TEST(ShowFormat, LinkLineSpeeds) {
  struct Case {
    std::optional<std::string> speed;
    std::string want;
  };
  // From 1000 on, the figure is divided by 1000 without a fraction, so 2500 shows as 2Gbps while
  // 999 stays in Mbps. Zero, negative or non-numeric values drop the speed part. Linux reports -1
  // when the speed of a link is unknown, so that case is an ordinary one.
  const Case cases[] = {
      {"100\n", "MTU: 1500  Speed: 100Mbps"},  {"1000\n", "MTU: 1500  Speed: 1Gbps"},
      {"10000\n", "MTU: 1500  Speed: 10Gbps"}, {"2500\n", "MTU: 1500  Speed: 2Gbps"},
      {"999", "MTU: 1500  Speed: 999Mbps"},    {"10", "MTU: 1500  Speed: 10Mbps"},
      {"0\n", "MTU: 1500"},                    {"-1\n", "MTU: 1500"},
      {"unknown", "MTU: 1500"},                {"", "MTU: 1500"},
      {std::nullopt, "MTU: 1500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed.value_or("(unreadable)"));
    EXPECT_EQ(linkLine(1500, c.speed), c.want);
  }
}

TEST(ShowFormat, InterfaceBlocks) {
  struct Case {
    std::string_view name;
    NetInterface interface;
    std::optional<std::string> speed;
    std::string want;
  };
  // Names are padded to 14 columns, "lo" plus 12 blanks, and a longer name is kept whole and
  // pushes the rest to the right. "UP" is padded to the width of "DOWN". Only LOOPBACK and
  // MULTICAST are named, in that order; broadcast and point-to-point are not, and without a named
  // flag the brackets disappear. In the hostile name the escape byte becomes "?" before padding,
  // so "x?[2J" gets 9 blanks.
  const Case cases[] = {
      {"loopback",
       Interface("lo", IFF_UP | IFF_LOOPBACK, {"127.0.0.1/8", "::1/128"}, "", 65536),
       std::nullopt,
       "\n  \033[1mlo            \033[0m  \033[32mUP  \033[0m  \033[2mHWaddr: \033[0m\033[2m  [LOOPBACK]\033[0m\n"
       "               \033[36m127.0.0.1/8\033[0m\n"
       "               \033[36m::1/128\033[0m\n"
       "               \033[2mMTU: 65536\033[0m\n"},
      {"down, no address, 1 Gbit/s",
       Interface("eth1", IFF_BROADCAST | IFF_MULTICAST, {}, "52:54:00:12:34:57"),
       "1000\n",
       "\n  \033[1meth1          \033[0m  \033[31mDOWN\033[0m  \033[2mHWaddr: 52:54:00:12:34:57\033[0m"
       "\033[2m  [MULTICAST]\033[0m\n"
       "\033[2m               (keine IP)\033[0m\n"
       "               \033[2mMTU: 1500  Speed: 1Gbps\033[0m\n"},
      {"no flags worth naming, long name",
       Interface("wireguard-uplink0", IFF_UP | IFF_POINTOPOINT, {"10.8.0.1/24"}, "", 1420),
       "100",
       "\n  \033[1mwireguard-uplink0\033[0m  \033[32mUP  \033[0m  \033[2mHWaddr: \033[0m\n"
       "               \033[36m10.8.0.1/24\033[0m\n"
       "               \033[2mMTU: 1420  Speed: 100Mbps\033[0m\n"},
      {"hostile name",
       Interface("x\033[2J", IFF_UP | IFF_MULTICAST | IFF_LOOPBACK, {}, "", 0),
       std::nullopt,
       "\n  \033[1mx?[2J         \033[0m  \033[32mUP  \033[0m  \033[2mHWaddr: \033[0m\033[2m  [LOOPBACK,MULTICAST]\033[0m\n"
       "\033[2m               (keine IP)\033[0m\n"
       "               \033[2mMTU: 0\033[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(formatInterfaceBlock(c.interface, c.speed), c.want);
  }
}

TEST(ShowFormat, RouteLines) {
  struct Case {
    std::string_view line;
    std::string want;
  };
  // An empty line gives nothing at all, not an indented blank one. Otherwise two blanks are put in
  // front and the line keeps its own blanks, including the one at the end of the first case.
  const Case cases[] = {
      {"default via 10.99.0.1 dev eth0 ", "  \033[32mdefault via 10.99.0.1 dev eth0 \033[0m\n"},
      {"10.99.0.0/24 dev eth0 proto kernel scope link src 10.99.0.2",
       "  10.99.0.0/24 dev eth0 proto kernel scope link src 10.99.0.2\n"},
      {"  default via 1.2.3.4", "    default via 1.2.3.4\n"},  // only a line that starts with it
      {"", ""},
      {"blackhole 10.1.0.0/16\033[K", "  blackhole 10.1.0.0/16?[K\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(formatRouteLine(c.line), c.want);
  }
}

TEST(ShowFormat, NeighbourTable) {
  EXPECT_EQ(neighbourHeading(),
            "  \033[1mIP-Adresse\033[0m \033[1mIface\033[0m \033[1mMAC-Adresse\033[0m  \033[1mStatus\033[0m\n");
  struct Case {
    NeighbourEntry entry;
    std::string want;
  };
  // The columns are 18, 6 and 20 wide with a blank after each, and longer values are never cut:
  // the IPv6 address has 19 characters and just shifts its row. The dash is three bytes but one
  // column, so it is followed by 20 blanks where a MAC address of 17 characters gets 4. A state
  // without a colour of its own, such as DELAY, is printed without codes.
  const Case cases[] = {
      {{"192.168.1.1", "eth0", "aa:bb:cc:dd:ee:ff", "REACHABLE"},
       "  192.168.1.1        eth0   aa:bb:cc:dd:ee:ff    \033[32mREACHABLE\033[0m\n"},
      {{"10.0.0.9", "eth1", "–", "FAILED"}, "  10.0.0.9           eth1   –                    \033[31mFAILED\033[0m\n"},
      {{"10.0.0.7", "eth0", "–", "INCOMPLETE"},
       "  10.0.0.7           eth0   –                    \033[31mINCOMPLETE\033[0m\n"},
      {{"10.0.0.5", "eth0", "52:54:00:00:00:05", "STALE"},
       "  10.0.0.5           eth0   52:54:00:00:00:05    \033[2mSTALE\033[0m\n"},
      {{"10.0.0.6", "eth0", "52:54:00:00:00:06", "DELAY"}, "  10.0.0.6           eth0   52:54:00:00:00:06    DELAY\n"},
      {{"10.0.0.8", "eth0", "52:54:00:00:00:08", "–"}, "  10.0.0.8           eth0   52:54:00:00:00:08    –\n"},
      {{"2001:db8::1234:5678", "bond0.100", "aa:bb:cc:dd:ee:01", "REACHABLE"},
       "  2001:db8::1234:5678 bond0.100 aa:bb:cc:dd:ee:01    \033[32mREACHABLE\033[0m\n"},
      {{"10.0.0.1", "", "–", "–"}, "  10.0.0.1                  –                    –\n"},
  };
  for (const auto& c : cases) {
    // The addresses differ from row to row, so the address is enough to identify the failing case.
    SCOPED_TRACE(c.entry.address);
    EXPECT_EQ(formatNeighbourRow(c.entry), c.want);
  }
}

// ---- show ha / show service ---------------------------------------------------------

TEST(ShowFormat, RoleRowsInFileOrder) {
  struct Case {
    std::string_view name;
    std::string_view file;
    std::string want;
  };
  // Unlike the mode value, which settles on one address, this view prints a row for each
  // HA_LOCAL_IP line. Labels are padded to 16 columns: "Rolle:" has 6 characters and gets 10
  // blanks. A blank before the key or before "=" makes it a different key, so those lines yield no
  // row. A CR at the end of a line stays in the value, where it spoils the match with "master" and
  // shows up as "?" in the address.
  const Case cases[] = {
      {"master", "HA_ROLE=master\nHA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.3\n",
       "  \033[36mRolle:\033[0m          \033[32mMASTER\033[0m\n"
       "  \033[36mLokale IP:\033[0m      10.0.0.2\n"
       "  \033[36mPeer IP(s):\033[0m     10.0.0.3\n"},
      {"backup, file order kept", "HA_PEER_IPS=10.0.0.1\nHA_ROLE=backup\n",
       "  \033[36mPeer IP(s):\033[0m     10.0.0.1\n"
       "  \033[36mRolle:\033[0m          \033[33mBACKUP\033[0m\n"},
      {"two HA_LOCAL_IP lines give two rows", "HA_LOCAL_IP=10.0.0.2\nHA_LOCAL_IP=10.0.0.9\n",
       "  \033[36mLokale IP:\033[0m      10.0.0.2\n"
       "  \033[36mLokale IP:\033[0m      10.0.0.9\n"},
      {"other keys, blanks and lines without = are left out", "# cluster\nFOO=bar\n HA_ROLE=master\nHA_ROLE =master\n",
       ""},
      {"role with CR is a backup, the CR of a value is shown", "HA_ROLE=master\r\nHA_LOCAL_IP=10.0.0.2\r\n",
       "  \033[36mRolle:\033[0m          \033[33mBACKUP\033[0m\n"
       "  \033[36mLokale IP:\033[0m      10.0.0.2?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(formatRoleRows(ParseRoleFile(c.file)), c.want);
  }
}

TEST(ShowFormat, ActiveAddresses) {
  struct Case {
    std::string_view output;
    std::optional<std::string> want;
  };
  // Lines are trimmed, empty ones dropped and the rest joined with a comma. If nothing remains the
  // result is nullopt and not an empty string, so a caller can tell "no address" from a value.
  const Case cases[] = {
      {"10.99.0.2/24\n203.0.113.100/24", "10.99.0.2/24, 203.0.113.100/24"},
      {"  10.99.0.2/24  \r\n\n\n", "10.99.0.2/24"},
      {"", std::nullopt},
      {" \n \n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output));
    EXPECT_EQ(activeAddressesValue(c.output), c.want);
  }
}

TEST(ShowFormat, VirtualAddressBlock) {
  const std::string heading = "\n  \033[1mKonfigurierte VIPs:\033[0m\n";
  struct Case {
    std::string_view name;
    std::string_view conf;
    std::string want;
  };
  const Case cases[] = {
      {"two addresses, nothing after the brace",
       "vrrp_instance VI_1 {\n    virtual_ipaddress {\n        203.0.113.100/24\n\n        203.0.113.101/24 dev eth0\n"
       "    }\n    track_script {\n        chk\n    }\n}\nvirtual_ipaddress {\n    198.51.100.1/24\n}\n",
       heading + "    \033[36m203.0.113.100/24\033[0m\n    \033[36m203.0.113.101/24 dev eth0\033[0m\n"},
      {"opener without the blank: heading only", "    virtual_ipaddress{\n        203.0.113.100/24\n    }\n", heading},
      {"CRLF file", "virtual_ipaddress {\r\n  10.0.0.100/24\r\n}\r\n", heading + "    \033[36m10.0.0.100/24\033[0m\n"},
      {"no block at all", "vrrp_instance VI_1 {\n}\n", ""},
      {"unterminated block", "virtual_ipaddress {\n 10.0.0.1/24\n", heading + "    \033[36m10.0.0.1/24\033[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(formatVirtualAddresses(c.conf), c.want);
  }
}

// Each heading function returns its title, column names and rule as complete lines, so rows can be
// appended directly. The rules are 50 and 35 characters wide.
TEST(ShowFormat, ContainerAndNativeHeadings) {
  EXPECT_EQ(containerHeading(), "  \033[1mContainer:\033[0m\n  \033[2mNAME\033[0m" + Spaces(21) +
                                    "\033[2mSTATUS\033[0m \033[2mHEALTH\033[0m\n  \033[2m" + Rule(50) + "\033[0m\n");
  EXPECT_EQ(nativeHeading(), "  \033[1mNative systemd-Services:\033[0m\n  \033[2mSERVICE\033[0m" + Spaces(6) +
                                 "\033[2mSTATUS\033[0m\n  \033[2m" + Rule(35) + "\033[0m\n");
}

TEST(ShowFormat, ContainerColours) {
  struct Case {
    std::string_view status;
    std::string_view colour;
  };
  // The colour follows the first word of the status: Up is green, Exited and Dead are red, and
  // anything else, the empty status included, is yellow. A container that is up but still starting
  // its health check stays green, because health has a column of its own.
  const Case cases[] = {
      {"Up 2 hours (healthy)", "\033[32m"},
      {"Up 5 seconds (health: starting)", "\033[32m"},
      {"Exited (1) 3 hours ago", "\033[31m"},
      {"Dead", "\033[31m"},
      {"Restarting (1) 5 seconds ago", "\033[33m"},
      {"Created", "\033[33m"},
      {"exited (0)", "\033[33m"},  // the words are matched as the engine writes them
      {"", "\033[33m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status));
    // Both views are turned into strings first, since joining a std::string_view with + is not
    // generally available.
    EXPECT_EQ(containerStatusColour(c.status), std::string(c.colour) + std::string(c.status) + "\033[0m");
  }
  struct HealthCase {
    std::string_view health;
    std::string want;
  };
  // Health must match as a whole word: "healthy " with a trailing blank gives nothing. Unknown
  // values yield the empty string and are not passed through without colour.
  const HealthCase health[] = {
      {"healthy", "\033[32mhealthy\033[0m"}, {"starting", "\033[33mstarting\033[0m"},
      {"unhealthy", "\033[31munhealthy\033[0m"}, {"", ""}, {"Healthy", ""}, {"healthy ", ""}, {"none", ""},
  };
  for (const auto& c : health) {
    SCOPED_TRACE(std::string(c.health));
    EXPECT_EQ(containerHealthColour(c.health), c.want);
  }
}

TEST(ShowFormat, ContainerRows) {
  struct Case {
    ContainerLine container;
    std::string want;
  };
  // Names are padded to 30 columns inside the bold codes, "api" plus 27 blanks, and the status to
  // 13 after its reset, "Up" plus 11. Longer values are not cut. A control character counts as the
  // one "?" it becomes, so "Up" with a CR gets 10 blanks. Without a health value the row still
  // ends in the separating blank.
  const Case cases[] = {
      {{"api", "Up 2 hours (healthy)", "healthy"},
       "  \033[1mapi" + Spaces(27) + "\033[0m \033[32mUp 2 hours (healthy)\033[0m \033[32mhealthy\033[0m\n"},
      {{"ui", "Up", ""}, "  \033[1mui" + Spaces(28) + "\033[0m \033[32mUp\033[0m" + Spaces(11) + " \n"},
      {{"waf", "Exited (1) 3 hours ago", "unhealthy"},
       "  \033[1mwaf" + Spaces(27) + "\033[0m \033[31mExited (1) 3 hours ago\033[0m \033[31munhealthy\033[0m\n"},
      {{"a-container-name-longer-than-thirty", "Restarting", "starting"},
       "  \033[1ma-container-name-longer-than-thirty\033[0m \033[33mRestarting\033[0m" + Spaces(3) +
           " \033[33mstarting\033[0m\n"},
      {{"evil\033[2J", "Up\r", "healthy"},
       "  \033[1mevil?[2J" + Spaces(22) + "\033[0m \033[32mUp?\033[0m" + Spaces(10) + " \033[32mhealthy\033[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.container.name);
    EXPECT_EQ(formatContainerRow(c.container), c.want);
  }
}

TEST(ShowFormat, NativeRows) {
  // Names are padded to 21 columns: "unbound" has 7 characters and gets 14 blanks, "keepalived"
  // has 10 and gets 11. Only "active" and "inactive" have strong colours; "failed" and an empty
  // state are dimmed, and the empty one still prints its bullet.
  EXPECT_EQ(formatNativeRow("unbound", "active"), "  unbound" + Spaces(14) + "\033[32m● active\033[0m\n");
  EXPECT_EQ(formatNativeRow("keepalived", "inactive"), "  keepalived" + Spaces(11) + "\033[31m● inactive\033[0m\n");
  EXPECT_EQ(formatNativeRow("chronyd", "failed"), "  chronyd" + Spaces(14) + "\033[2m● failed\033[0m\n");
  EXPECT_EQ(formatNativeRow("nftables", ""), "  nftables" + Spaces(13) + "\033[2m● \033[0m\n");
}

// ---- show firewall / log / certificate ------------------------------------------------

TEST(ShowFormat, RuleSet) {
  struct Case {
    std::string_view ruleSet;
    std::string want;
  };
  // Text of nothing but white space counts as no rules. Each line is indented by two blanks, empty
  // ones included, so a final line feed leaves one more indented empty line, while a text without
  // it does not. A CR at the end of a line is removed, other control characters become "?", and
  // tabs are kept because they carry the nesting of the rules.
  const Case cases[] = {
      {"", "  \033[2m(keine Regeln konfiguriert)\033[0m\n"},
      {" \n\t\n", "  \033[2m(keine Regeln konfiguriert)\033[0m\n"},
      {"table inet filter {\n\tchain input {\n\n\t}\n}",
       "  table inet filter {\n  \tchain input {\n  \n  \t}\n  }\n"},
      {"table ip t {\r\n}\r\n", "  table ip t {\n  }\n  \n"},
      {"comment \"\033]0;pwned\007\"", "  comment \"?]0;pwned?\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ruleSet));
    EXPECT_EQ(formatRuleSet(c.ruleSet), c.want);
  }
}

TEST(ShowFormat, LogSources) {
  using Strings = std::vector<std::string>;
  const Strings precise{"-o", "short-precise"};
  struct Case {
    Args words;
    std::string title;
    std::string program;
    Strings args;
  };
  // The first word is the source, "system" if absent, and the second the count, 50 if absent; a
  // third is ignored. system, waf, haproxy, korvane and api read the journal, the last two under
  // one title and container name. Other words are taken as a container name behind "korvane-",
  // which includes "System" with a capital. In the last case the title shows "?" for control
  // characters, but the arguments keep the bytes as they were typed.
  const Case cases[] = {
      {{}, "System Log (letzte 50 Zeilen)", "journalctl", {"--lines=50", "--no-pager", "-o", "short-precise"}},
      {{"system", "50"}, "System Log (letzte 50 Zeilen)", "journalctl",
       {"--lines=50", "--no-pager", "-o", "short-precise"}},
      {{"system", "abc"}, "System Log (letzte abc Zeilen)", "journalctl",
       {"--lines=abc", "--no-pager", "-o", "short-precise"}},
      {{"waf", "200"}, "WAF Log (letzte 200 Zeilen)", "journalctl",
       {"--lines=200", "--no-pager", "-o", "short-precise", "-u", "docker", "CONTAINER_NAME=korvane-waf"}},
      {{"haproxy"}, "HAProxy Log (letzte 50 Zeilen)", "journalctl",
       {"--lines=50", "--no-pager", "-u", "docker", "CONTAINER_NAME=korvane-haproxy"}},
      {{"korvane", "10"}, "Korvane API Log (letzte 10 Zeilen)", "journalctl",
       {"--lines=10", "--no-pager", "-o", "short-precise", "-u", "docker", "CONTAINER_NAME=korvane-api"}},
      {{"api", "10", "ignored"}, "Korvane API Log (letzte 10 Zeilen)", "journalctl",
       {"--lines=10", "--no-pager", "-o", "short-precise", "-u", "docker", "CONTAINER_NAME=korvane-api"}},
      {{"redis", "20"}, "redis Log (letzte 20 Zeilen)", "docker", {"logs", "--tail=20", "korvane-redis"}},
      {{"angie"}, "angie Log (letzte 50 Zeilen)", "docker", {"logs", "--tail=50", "korvane-angie"}},
      {{"System"}, "System Log (letzte 50 Zeilen)", "docker", {"logs", "--tail=50", "korvane-System"}},
      // Operator words that look like options stay inside an option or a name.
      {{"system", "-f"}, "System Log (letzte -f Zeilen)", "journalctl",
       {"--lines=-f", "--no-pager", "-o", "short-precise"}},
      {{"-f", "--since=yesterday"}, "-f Log (letzte --since=yesterday Zeilen)", "docker",
       {"logs", "--tail=--since=yesterday", "korvane--f"}},
      {{"x\033[2J", "5\n"}, "x?[2J Log (letzte 5? Zeilen)", "docker", {"logs", "--tail=5\n", "korvane-x\033[2J"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words, " "));
    // The count is not examined here: "abc" goes straight into the arguments. checkLogCount,
    // tested next, is the function that rejects it.
    const LogCommand log = logCommand(c.words);
    EXPECT_EQ(log.title, c.title);
    EXPECT_EQ(log.program, c.program);
    EXPECT_EQ(log.args, c.args);
  }
}

TEST(ShowFormat, LogCountIsAPositiveDecimalNumber) {
  struct Case {
    Args words;
    std::string want;
  };
  const std::string tail = " (eine positive ganze Zahl, z.B. 100)";
  // A missing count is accepted, but an empty word given as the count is an error. Only digits are
  // allowed, so a sign or a decimal point fails. Leading zeros are fine in "007", while "000" is
  // zero and rejected. 999999999 with nine digits passes and 1000000000 with ten does not. The
  // word is repeated in the message with control characters replaced.
  const Case cases[] = {
      {{}, "<none>"},
      {{"system"}, "<none>"},
      {{"system", "1"}, "<none>"},
      {{"waf", "200"}, "<none>"},
      {{"system", "007"}, "<none>"},
      {{"redis", "999999999"}, "<none>"},
      {{"system", "abc"}, "Ungültige Zeilenanzahl: abc" + tail},
      {{"system", "0"}, "Ungültige Zeilenanzahl: 0" + tail},
      {{"system", "000"}, "Ungültige Zeilenanzahl: 000" + tail},
      {{"system", "-5"}, "Ungültige Zeilenanzahl: -5" + tail},
      {{"system", "+5"}, "Ungültige Zeilenanzahl: +5" + tail},
      {{"system", "1.5"}, "Ungültige Zeilenanzahl: 1.5" + tail},
      {{"system", ""}, "Ungültige Zeilenanzahl: " + tail},
      {{"system", "1000000000"}, "Ungültige Zeilenanzahl: 1000000000" + tail},
      {{"x", "5\033[2J"}, "Ungültige Zeilenanzahl: 5?[2J" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words, " "));
    EXPECT_EQ(testing::messageOf(checkLogCount(c.words)), c.want);
  }
}

TEST(ShowFormat, CertificateVolumeIsTheFirstByName) {
  using Strings = std::vector<std::string>;
  struct Case {
    Strings names;
    std::optional<std::string> want;
  };
  // The name must contain "certs" somewhere, in lower case. Of several matches the smallest by
  // name wins and not the first in the list: backup_certs_old is listed last in the first case and
  // still beats korvane_certs. No match, like an empty list, gives nullopt.
  const Case cases[] = {
      {{"korvane_pgdata", "korvane_certs", "backup_certs_old"}, "backup_certs_old"},
      {{"korvane_certs"}, "korvane_certs"},
      {{"certs"}, "certs"},
      {{"korvane_pgdata", "metadata.db"}, std::nullopt},
      {{"CERTS"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.names, ","));
    EXPECT_EQ(certificateVolume(c.names), c.want);
  }
}

TEST(ShowFormat, ApiFilterCommandIsAFixedLine) {
  // The Python program, including the filter passed in, stands between single quotes of the shell,
  // so a filter must not contain a single quote itself. curl honours -q only as its first option;
  // with -f an HTTP error yields no body for the filter to read. The helper t prints a missing
  // value as a dash, and characters that are not printable as "?". Its dash is written as a Python
  // escape, which keeps the command line ASCII.
  EXPECT_EQ(apiFilterCommand("/api/v1/ssl", "print(1)"),
            "curl -q --noproxy '*' -sf --max-time 5 http://127.0.0.1:8080/api/v1/ssl 2>/dev/null | python3 -I -X utf8 -c '"
            "import json,sys\n"
            "t=lambda v:\"\\u2013\" if v is None else \"\".join(c if c.isprintable() else \"?\" for c in str(v))\n"
            "print(1)' 2>/dev/null");
}

}  // namespace
}  // namespace korvane::commands
