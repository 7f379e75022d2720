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

}  // namespace
}  // namespace korvane
