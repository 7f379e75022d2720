// The interface list as the sandbox's own network shows it: lo, then eth0.

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/address.h"
#include "core/netif.h"
#include "support/sandbox.h"

namespace korvane {
namespace {

// Compares the interface list and the name lookup with the network the sandbox sets up, so the
// expected values hold only there. Entries are checked by position, which is why the size is
// asserted before list[0] and list[1] are touched.
TEST(NetInterfaces, ListsTheSandboxInterfacesInKernelOrder) {
  const auto list = ListInterfaces();
  ASSERT_EQ(list.size(), 2u);

  const NetInterface& lo = list[0];
  EXPECT_EQ(lo.name, "lo");
  EXPECT_TRUE(lo.isLoopback());
  EXPECT_TRUE(lo.isUp());
  EXPECT_EQ(lo.hardwareAddress, "");
  ASSERT_FALSE(lo.addresses.empty());
  EXPECT_EQ(lo.addresses.front(), "127.0.0.1/8");

  const NetInterface& eth0 = list[1];
  EXPECT_EQ(eth0.name, "eth0");
  EXPECT_FALSE(eth0.isLoopback());
  EXPECT_TRUE(eth0.isUp());
  EXPECT_EQ(eth0.mtu, 1500);
  EXPECT_GT(eth0.index, lo.index);
  // Six two-digit hex bytes and five separators make 17 characters.
  EXPECT_EQ(eth0.hardwareAddress.size(), 17u);
  ASSERT_FALSE(eth0.addresses.empty());
  EXPECT_EQ(eth0.addresses.front(), std::getenv("KORVANE_SANDBOX_ADDRESS"));
  for (const auto& address : eth0.addresses) {
    EXPECT_TRUE(ParsePrefix(address).has_value()) << address;
  }
}

TEST(NetInterfaces, ExistsByExactName) {
  EXPECT_TRUE(InterfaceExists("eth0"));
  EXPECT_TRUE(InterfaceExists("lo"));
  EXPECT_FALSE(InterfaceExists("eth9"));
  EXPECT_FALSE(InterfaceExists("ETH0"));
  EXPECT_FALSE(InterfaceExists("eth"));
  EXPECT_FALSE(InterfaceExists(""));
  // Linux interface names have at most 15 characters, so a name of 300 can belong to no interface
  // and has to give false.
  EXPECT_FALSE(InterfaceExists(std::string(300, 'e')));
}

}  // namespace
}  // namespace korvane
