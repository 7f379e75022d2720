#include <net/if.h>

#include <string>

#include <gtest/gtest.h>

#include "core/netif.h"

namespace korvane {
namespace {

// Each list leaves out its own share of the interfaces that are not the appliance's.
TEST(InterfaceFilter, EachListHidesItsShare) {
  struct Case {
    std::string name;
    bool container;  // kContainerInterfaces (show system's address)
    bool local;      // kLocalInterfaces (the wizard's uplink choice)
    bool isVirtual;  // kVirtualInterfaces (Tab, names alone)
  };
  const Case cases[] = {
      {"eth0", false, false, false},
      {"ens18", false, false, false},
      {"bond0", false, false, false},
      {"docker0", true, true, true},
      {"veth1a2b", true, true, true},
      {"br-4f1c", false, true, true},
      {"virbr0", false, true, true},
      {"lo", false, false, true},  // by name only where no flags are known
      {"dummy0", false, false, true},
      {"tunl0", false, false, true},
      {"sit0", false, false, true},
      {"bridge0", false, false, false},  // "br-" with its hyphen, not any "br"
      {"eth-docker", false, false, false},  // a prefix, not a part of the name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kContainerInterfaces.HidesName(c.name), c.container);
    EXPECT_EQ(kLocalInterfaces.HidesName(c.name), c.local);
    EXPECT_EQ(kVirtualInterfaces.HidesName(c.name), c.isVirtual);
  }
}

TEST(InterfaceFilter, TheLoopbackFlagHidesWhateverTheName) {
  NetInterface loopback;
  loopback.name = "uplink";
  loopback.flags = IFF_UP | IFF_LOOPBACK;
  NetInterface plain;
  plain.name = "uplink";
  plain.flags = IFF_UP;
  for (const InterfaceFilter& filter : {kContainerInterfaces, kLocalInterfaces, kVirtualInterfaces}) {
    SCOPED_TRACE(filter.prefixes);
    EXPECT_TRUE(filter.Hides(loopback));
    EXPECT_FALSE(filter.Hides(plain));
  }
}

}  // namespace
}  // namespace korvane
