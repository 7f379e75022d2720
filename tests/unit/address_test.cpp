/*
 * Checks the address functions with tables of inputs and expected results: parsing single
 * addresses and prefixes, naming a prefix's network, and deciding whether a gateway lies inside
 * one. Refused inputs matter as much as accepted ones, since they fix how strict the parsers are.
 * The later tests build their values with the same parsers the first ones check, so a parsing
 * fault shows up in several places.
 */
#include "core/address.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Address, ParseIP) {
  struct Case {
    std::string_view in;
    bool ok;
    std::string_view text;  // standard form when ok
    bool loopback;
  };
  // An IPv4 address mapped into IPv6 is expected in its plain IPv4 form, and its loopback answer
  // follows that form. The last two inputs carry an explicit length because a NUL inside a literal
  // would otherwise end the view early and hide the bytes after it.
  const Case cases[] = {
      {"192.168.1.10", true, "192.168.1.10", false},
      {"127.0.0.1", true, "127.0.0.1", true},
      {"127.8.9.10", true, "127.8.9.10", true},
      {"::1", true, "::1", true},
      {"2001:DB8:0:0::1", true, "2001:db8::1", false},
      {"::ffff:10.0.0.1", true, "10.0.0.1", false},
      {"::ffff:127.0.0.1", true, "127.0.0.1", true},
      {"", false, "", false},
      {"10.0.0.5/24", false, "", false},
      {"256.1.1.1", false, "", false},
      {"010.1.1.1", false, "", false},
      {" 10.0.0.1", false, "", false},
      {"10.0.0", false, "", false},
      {"fe80::1%eth0", false, "", false},
      {"x", false, "", false},
      {std::string_view("10.0.0.1\0\n", 10), false, "", false},
      {std::string_view("::1\0x", 5), false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    const auto ip = ParseIP(c.in);
    ASSERT_EQ(ip.has_value(), c.ok);
    // A correctly refused input has no value, so the checks below must not dereference it.
    if (!ip) continue;
    EXPECT_EQ(ip->toString(), c.text);
    EXPECT_EQ(ip->isLoopback(), c.loopback);
  }
}

TEST(Address, ParsePrefix) {
  struct Case {
    std::string_view in;
    bool ok;
    std::string_view address;
    int length;
  };
  const Case cases[] = {
      {"192.168.1.10/24", true, "192.168.1.10", 24},
      {"10.0.0.5/0", true, "10.0.0.5", 0},
      {"10.0.0.5/32", true, "10.0.0.5", 32},
      {"2001:db8::5/64", true, "2001:db8::5", 64},
      {"2001:db8::5/128", true, "2001:db8::5", 128},
      {"10.0.0.5", false, "", 0},
      {"10.0.0.5/33", false, "", 0},
      {"2001:db8::5/129", false, "", 0},
      {"10.0.0.5/", false, "", 0},
      {"10.0.0.5/-1", false, "", 0},
      {"10.0.0.5/+8", false, "", 0},
      {"10.0.0.5/024", false, "", 0},
      {"10.0.0.5/24/1", false, "", 0},
      {"/24", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    const auto prefix = ParsePrefix(c.in);
    ASSERT_EQ(prefix.has_value(), c.ok);
    if (!prefix) continue;
    EXPECT_EQ(prefix->address.toString(), c.address);
    EXPECT_EQ(prefix->length, c.length);
  }
}

TEST(Address, NetworksAndGatewaysInThem) {
  struct Case {
    std::string_view prefix;
    std::string network;
    std::string_view gateway;
    bool inside;
  };
  const Case cases[] = {
      {"192.168.1.10/24", "192.168.1.0/24", "192.168.1.1", true},
      {"192.168.1.10/24", "192.168.1.0/24", "192.168.2.1", false},
      {"192.168.1.200/25", "192.168.1.128/25", "192.168.1.1", false},
      {"192.168.1.200/25", "192.168.1.128/25", "192.168.1.254", true},
      {"10.0.0.5/32", "10.0.0.5/32", "10.0.0.1", false},
      {"10.0.0.0/31", "10.0.0.0/31", "10.0.0.1", true},
      {"172.16.0.10/12", "172.16.0.0/12", "172.31.255.254", true},
      {"10.1.2.3/0", "0.0.0.0/0", "203.0.113.9", true},
      {"10.1.2.3/8", "10.0.0.0/8", "2001:db8::1", false},  // another family is never inside
      {"2001:db8::10/64", "2001:db8::/64", "2001:db8::1", true},
      {"2001:db8:0:1::10/63", "2001:db8::/63", "2001:db8:0:2::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + std::string(c.gateway));
    const auto prefix = ParsePrefix(c.prefix);
    const auto gateway = ParseIP(c.gateway);
    ASSERT_TRUE(prefix && gateway);
    EXPECT_EQ(NetworkText(*prefix), c.network);
    EXPECT_EQ(InNetwork(*gateway, *prefix), c.inside);
  }
}

TEST(Address, GatewayInNetworksJudgesOnlyIPv4) {
  // Both helpers dereference the parse result unchecked, so the texts given to them must be valid.
  const auto prefixes = [](std::initializer_list<std::string_view> texts) {
    std::vector<IPPrefix> out;
    for (const auto text : texts) out.push_back(*ParsePrefix(text));
    return out;
  };
  const auto ip = [](std::string_view text) { return *ParseIP(text); };
  const std::vector<IPPrefix> eth0 = IPv4Networks(prefixes({"10.99.0.2/24", "10.99.0.3/24", "192.0.2.9/28", "fe80::1/64"}));
  ASSERT_EQ(eth0.size(), 2u);  // one per network, IPv6 left out
  EXPECT_EQ(NetworkText(eth0[0]), "10.99.0.0/24");
  EXPECT_EQ(NetworkText(eth0[1]), "192.0.2.0/28");
  EXPECT_TRUE(GatewayInNetworks(ip("10.99.0.1"), eth0));
  EXPECT_TRUE(GatewayInNetworks(ip("192.0.2.14"), eth0));
  EXPECT_FALSE(GatewayInNetworks(ip("192.0.2.17"), eth0));
  EXPECT_TRUE(GatewayInNetworks(ip("fe80::1"), eth0));        // IPv6: not judged
  EXPECT_TRUE(GatewayInNetworks(ip("10.0.0.1"), {}));          // no IPv4 network: nothing to judge
  EXPECT_TRUE(IPv4Networks(prefixes({"2001:db8::1/64"})).empty());
}

}  // namespace
}  // namespace korvane
