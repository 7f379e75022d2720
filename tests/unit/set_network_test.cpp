// `set network` with fewer than two words stops before the root check and the system.

#include <gtest/gtest.h>

#include "shell/commands/common.h"
#include "shell/commands/set.h"

namespace korvane::commands {
namespace {

TEST(SetNetwork, FewerThanTwoWordsIsTheGeneralUsageError) {
  const Args cases[] = {{}, {"eth0"}, {"eth9"}, {"dns"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    OutputCapture out;
    const Status err = SetNetwork(args);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "usage: set network <interface> <address|gateway|dns|dhcp> [wert]");
    EXPECT_EQ(out.text(), "");
  }
}

}  // namespace
}  // namespace korvane::commands
