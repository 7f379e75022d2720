#include "core/hostname.h"

#include <string>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(HostNameRule, FirstFaultInOrder) {
  struct Case {
    std::string name;
    std::size_t limit;
    std::optional<HostNameFault> want;
  };
  const std::string label63(63, 'a');
  const Case cases[] = {
      {"korvane-prod", kNoHostNameLimit, std::nullopt},
      {"WAF-01", kNoHostNameLimit, std::nullopt},
      {"-", kNoHostNameLimit, std::nullopt},  // the rule says nothing of where "-" stands
      {"", kNoHostNameLimit, HostNameFault::kEmpty},
      {"", kMaxHostNameLabel, HostNameFault::kEmpty},
      {"proxy.local", kNoHostNameLimit, HostNameFault::kBadCharacter},
      {"proxy_1", kNoHostNameLimit, HostNameFault::kBadCharacter},
      {"proxy 1", kNoHostNameLimit, HostNameFault::kBadCharacter},
      {"prüfung", kNoHostNameLimit, HostNameFault::kBadCharacter},
      {"name\n", kNoHostNameLimit, HostNameFault::kBadCharacter},
      {label63, kMaxHostNameLabel, std::nullopt},
      {label63 + "a", kMaxHostNameLabel, HostNameFault::kTooLong},
      {label63 + "a", kNoHostNameLimit, std::nullopt},
      // Length is judged before the characters, so an overlong bad name is too long.
      {label63 + ".", kMaxHostNameLabel, HostNameFault::kTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " limit " + std::to_string(c.limit));
    EXPECT_EQ(HostNameFaultOf(c.name, c.limit), c.want);
    if (c.limit == kNoHostNameLimit) {
      EXPECT_EQ(IsHostName(c.name), !c.want.has_value());
    }
  }
}

}  // namespace
}  // namespace korvane
