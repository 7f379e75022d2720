/*
 * Checks the rule for a host name: 1 to 63 letters, digits or hyphens, with no hyphen at either
 * end. One table drives both functions, the one that names the first fault and the one that only
 * says yes or no.
 */
#include "core/hostname.h"

#include <string>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(HostNameRule, FirstFaultInOrder) {
  struct Case {
    std::string name;
    std::optional<HostNameFault> want;
  };
  // 63 is the longest name accepted; one more "a" makes 64 and gives kTooLong.
  const std::string label63(63, 'a');
  const Case cases[] = {
      {"korvane-prod", std::nullopt},
      {"WAF-01", std::nullopt},
      {"a--b", std::nullopt},
      {"7", std::nullopt},
      {label63, std::nullopt},
      {"", HostNameFault::kEmpty},
      {label63 + "a", HostNameFault::kTooLong},
      {"proxy.local", HostNameFault::kBadCharacter},
      {"proxy_1", HostNameFault::kBadCharacter},
      {"proxy 1", HostNameFault::kBadCharacter},
      {"prüfung", HostNameFault::kBadCharacter},
      {"name\n", HostNameFault::kBadCharacter},
      {"-", HostNameFault::kEdgeHyphen},
      {"-fw", HostNameFault::kEdgeHyphen},
      {"fw-", HostNameFault::kEdgeHyphen},
      // Length is judged before the characters, the characters before the hyphens' place.
      {label63 + ".", HostNameFault::kTooLong},
      {"-fw.", HostNameFault::kBadCharacter},
      {"-" + label63, HostNameFault::kTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HostNameFaultOf(c.name), c.want);
    // The yes-or-no form must agree with the fault on each row, so the two cannot drift apart.
    EXPECT_EQ(IsHostName(c.name), !c.want.has_value());
  }
}

}  // namespace
}  // namespace korvane
