// The wizard's address checks, interface choice and default-route reading.

#include <net/if.h>

#include <gtest/gtest.h>

#include "setup-wizard/netcheck.h"

namespace korvane::setup {
namespace {

TEST(ValidateIP, AcceptsPlainAddressesOfBothFamilies) {
  struct Case {
    std::string_view in;
    bool want;
  };
  const Case cases[] = {
      {"192.168.1.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"1.1.1.1", true},
      {"  10.0.0.1  ", true},  // white space around is ignored
      {"\t8.8.8.8\n", true},
      {"::", true},
      {"::1", true},
      {"2001:db8::1", true},
      {"2001:DB8::A", true},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", true},
      {"fe80::1", true},
      {"::ffff:192.0.2.1", true},
      {"", false},
      {"   ", false},
      {"192.168.1", false},
      {"192.168.1.256", false},
      {"192.168.1.1.1", false},
      {"192.168.01.1", false},  // reads as octal to many tools
      {"01.2.3.4", false},
      {"1.2.3.00", false},
      {"0x7f.0.0.1", false},
      {"192.168.1.1/24", false},
      {"192.168.1.1 1", false},
      {"192.168.1.-1", false},
      {"192.168.1.1a", false},
      {"fe80::1%eth0", false},  // no zone
      {"2001:db8::1::1", false},
      {"2001:db8:0:0:0:0:0:0:1", false},
      {":::1", false},
      {"[::1]", false},
      {"localhost", false},
      {"-f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(validateIP(c.in), c.want);
  }
}

TEST(ValidateCIDR, AcceptsAddressWithPrefixOfItsFamily) {
  struct Case {
    std::string_view in;
    bool want;
  };
  const Case cases[] = {
      {"192.168.1.10/24", true},  // host bits may be set
      {"10.0.0.5/8", true},
      {"0.0.0.0/0", true},
      {"1.2.3.4/32", true},
      {" 203.0.113.100/24 ", true},
      {"2001:db8::10/64", true},
      {"::/0", true},
      {"::1/128", true},
      {"192.168.1.10", false},
      {"192.168.1.10/33", false},
      {"192.168.1.10/", false},
      {"/24", false},
      {"192.168.1.10/-1", false},
      {"192.168.1.10/+24", false},
      {"192.168.1.10/024", false},
      {"192.168.1.10/ 24", false},
      {"192.168.1.10 /24", false},
      {"192.168.1.10/24/1", false},
      {"192.168.1.10/2a", false},
      {"192.168.01.10/24", false},
      {"2001:db8::1/129", false},
      {"fe80::1%eth0/64", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(validateCIDR(c.in), c.want);
  }
}

NetInterface iface(std::string name, unsigned flags = IFF_UP) {
  NetInterface i;
  i.name = std::move(name);
  i.flags = flags;
  return i;
}

TEST(OfferedInterfaces, SkipsLoopbackContainerAndBridgeInterfaces) {
  struct Case {
    std::string name;
    std::vector<NetInterface> system;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"appliance with engine and bridges",
       {iface("lo", IFF_UP | IFF_LOOPBACK), iface("docker0"), iface("veth12ab"), iface("br-1f2e"), iface("virbr0"),
        iface("ens18")},
       {"ens18"}},
      {"only loopback", {iface("lo", IFF_UP | IFF_LOOPBACK)}, {"eth0"}},
      {"nothing listed", {}, {"eth0"}},
      {"down interfaces are offered, kernel order kept",
       {iface("lo", IFF_UP | IFF_LOOPBACK), iface("ens19", 0), iface("ens18")},
       {"ens19", "ens18"}},
      {"loopback by flag, not by name", {iface("lo0"), iface("loop", IFF_LOOPBACK)}, {"lo0"}},
      {"only the prefixes count",
       {iface("br0"), iface("mydocker0"), iface("dockerd1"), iface("vethx"), iface("virbr1-nic"), iface("bond0")},
       {"br0", "mydocker0", "bond0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offeredInterfaces(c.system), c.want);
  }
}

TEST(DefaultGateway, FirstDefaultViaLineCounts) {
  struct Case {
    std::string_view routes;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"default via 192.0.2.1 dev ens18 proto dhcp metric 100", "192.0.2.1"},
      {"default via 192.0.2.1 dev ens18 metric 100\ndefault via 192.0.2.254 dev ens19 metric 200\n", "192.0.2.1"},
      {"default dev ppp0 scope link", std::nullopt},
      {"default dev ppp0 scope link\ndefault via 10.0.0.1 dev eth0", "10.0.0.1"},
      {"10.0.0.0/8 via 10.0.0.1 dev eth0\ndefault via 10.0.0.254 dev eth0", "10.0.0.254"},
      {"default via  10.0.0.1   dev eth0", "10.0.0.1"},
      {"default via 10.0.0.1\tdev eth0", "10.0.0.1"},
      {"default via 10.0.0.1", "10.0.0.1"},
      {"default via \ndefault via 10.0.0.1 dev eth0", std::nullopt},  // the first match ends the search
      {"default via", std::nullopt},
      {" default via 10.0.0.1 dev eth0", std::nullopt},
      {"default  via 10.0.0.1 dev eth0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.routes));
    EXPECT_EQ(defaultGatewayFromRoutes(c.routes), c.want);
  }
}

TEST(RouteLeavesThrough, InterfaceAndSourceOfIpRouteGet) {
  const auto fresh = ParseIP("10.99.0.42");
  const auto v6 = ParseIP("2001:db8::42");
  struct Case {
    std::string_view route;
    std::string_view interface;
    std::optional<IPAddress> source;
    bool want;
  };
  const Case cases[] = {
      {"10.99.0.1 dev eth0 src 10.99.0.42 uid 0 \n    cache \n", "eth0", fresh, true},
      {"10.99.0.1 dev eth0 src 10.99.0.42 uid 0 \n    cache \n", "eth0", std::nullopt, true},
      // The old address is still the source: the new one is not in use yet.
      {"10.99.0.1 dev eth0 src 10.99.0.2 uid 0 \n    cache \n", "eth0", fresh, false},
      {"10.99.0.1 dev eth0 src 10.99.0.2 uid 0 \n    cache \n", "eth0", std::nullopt, true},
      {"10.99.0.1 via 192.0.2.1 dev ens18 src 192.0.2.5 uid 0 \n", "eth0", std::nullopt, false},
      {"10.99.0.1 dev eth0.100 src 10.99.0.42 uid 0 \n", "eth0", fresh, false},
      {"local 10.99.0.42 dev lo table local src 10.99.0.42 uid 0 \n", "eth0", fresh, false},
      {"2001:db8::1 from :: dev eth0 proto kernel src 2001:db8:0:0::42 metric 256 pref medium\n", "eth0", v6, true},
      {"10.99.0.1 dev eth0 src not-an-address\n", "eth0", fresh, false},
      {"10.99.0.1 dev", "eth0", std::nullopt, false},
      {"", "eth0", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route));
    EXPECT_EQ(routeLeavesThrough(c.route, c.interface, c.source), c.want);
  }
}

}  // namespace
}  // namespace korvane::setup
