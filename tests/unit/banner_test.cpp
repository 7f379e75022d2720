#include "shell/shell.h"

#include <gtest/gtest.h>

namespace korvane::shell {
namespace {

TEST(Banner, VersionLineFollowsTheOsVersion) {
  struct Case {
    std::string os, app;
    std::string_view versionLine;  // between the tagline's two line feeds and the hint
  };
  const Case cases[] = {
      {"1.4.2", "2.0.1", "  Korvane OS v1.4.2  │  App v2.0.1\n"},
      {"1.4.2", "", "  Korvane OS v1.4.2\n"},
      {"", "2.0.1", ""},  // no OS version: no version line at all
      {"", "", ""},
  };
  const std::string tagline = "\033[0m\033[2m   Reverse Proxy · WAF · Load Balancer\033[0m\n\n";
  const std::string hint = "\033[2m  Tippe 'help' für verfügbare Befehle. 'exit' zum Beenden.\n\033[0m\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os + "/" + c.app);
    const std::string banner = Banner(c.os, c.app);
    ASSERT_TRUE(banner.starts_with("\n\033[34m\033[1m"));
    const auto tag = banner.find(tagline);
    ASSERT_NE(tag, std::string::npos);
    EXPECT_EQ(banner.substr(tag + tagline.size()), std::string(c.versionLine) + hint);
    // Five art lines: four line feeds inside the art, none after its last line.
    const std::string art = banner.substr(10, tag - 10);
    EXPECT_EQ(std::count(art.begin(), art.end(), '\n'), 4);
  }
}

}  // namespace
}  // namespace korvane::shell
