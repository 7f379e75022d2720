// `show dns` with a real unbound started in the sandbox (control interface on
// 127.0.0.1), the counters read by the real unbound-control, sudo for an unprivileged
// operator, and the sandbox's own resolv.conf.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/show.h"
#include "shell/commands/show.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;

// The suite installs the fixture configuration here once, and UnprivilegedOperator narrows its
// mode to 0600, which SetUp widens again.
constexpr char kUnboundConf[] = "/etc/unbound/unbound.conf";
constexpr char kSudoers[] = "/etc/sudoers.d/korvane-show-test";

const std::string kStatusActive = "  \033[36mStatus:\033[0m         \033[32m● active\033[0m\n";
// Four queries answered from the local zone: every one a cache hit, nothing cached.
const std::string kCounters =
    "  \033[36mQueries (total):\033[0m 4\n"
    "  \033[36mCache Hits:\033[0m     4\n"
    "  \033[36mCache Einträge:\033[0m 0\n";
const std::string kNameservers = "  \033[36mNameserver (/etc/resolv.conf):\033[0m 127.0.0.1, 9.9.9.9\n";

// One resolver serves the whole suite, so its counters carry over from test to test. Any further
// query sent to it before a test that expects kCounters would push the total past 4. SetUp
// restores only the files, not the resolver or its counters.
class ShowDNSTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sh("echo '127.0.1.1 korvane-sandbox' >> /etc/hosts");  // no lookups of our own name
    PutFile(kUnboundConf, ReadFile(kFixtures + "/unbound.conf").value_or(""));
    Sh("systemctl start unbound");
    // Three lookups of gw and one of api give the total of 4 in kCounters; a single try per lookup
    // keeps a retry from being counted as another query.
    Sh("for name in gw gw gw api; do dig +short +tries=1 @127.0.0.1 $name.korvane.test A; done");
  }

  void SetUp() override {
    // NameserverRow deletes or replaces this file, so each test gets it back with the two servers
    // in the order kNameservers expects.
    PutFile("/etc/resolv.conf", "# written by the test\nsearch korvane.test\nnameserver 127.0.0.1\nnameserver 9.9.9.9\n");
    ::chmod(kUnboundConf, 0644);
    std::filesystem::remove(kSudoers);
  }
};

TEST_F(ShowDNSTest, CountersGolden) {
  ASSERT_EQ(Sh("systemctl is-active unbound"), "active");
  // An extra word after "cache" is ignored. The same total on all three passes also shows that
  // reading the counters neither resets them nor adds a query.
  for (const Args& words : {Args{}, Args{"cache"}, Args{"cache", "extra"}}) {
    SCOPED_TRACE(Join(words, " "));
    const ViewRun run = RunView([&] { return ShowDNS(words); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out, HeaderBytes("DNS (Unbound)") + kStatusActive + kCounters + kNameservers + "\n");
  }
}

TEST_F(ShowDNSTest, StatusAndOtherWordsLeaveTheCountersOut) {
  for (const Args& words : {Args{"status"}, Args{"foo"}}) {
    SCOPED_TRACE(Join(words, " "));
    const ViewRun run = RunView([&] { return ShowDNS(words); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out, HeaderBytes("DNS (Unbound)") + kStatusActive + kNameservers + "\n");
  }
}

TEST_F(ShowDNSTest, NameserverRow) {
  struct Case {
    std::string_view name;
    std::optional<std::string> resolvConf;
    std::string row;
  };
  const Case cases[] = {
      {"one server", "nameserver 127.0.0.53\noptions edns0 trust-ad\n",
       "  \033[36mNameserver (/etc/resolv.conf):\033[0m 127.0.0.53\n"},
      {"CRLF and blanks", "nameserver  1.1.1.1 \r\nnameserver 2001:db8::53\r\n",
       "  \033[36mNameserver (/etc/resolv.conf):\033[0m 1.1.1.1, 2001:db8::53\n"},
      {"no nameserver lines", "search korvane.test\n# nameserver 1.1.1.1\n", ""},
      {"empty file", "", ""},
      {"no file", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::filesystem::remove("/etc/resolv.conf");
    if (c.resolvConf) PutFile("/etc/resolv.conf", *c.resolvConf);
    const ViewRun run = RunView([] { return ShowDNS({"status"}); });
    EXPECT_EQ(run.out, HeaderBytes("DNS (Unbound)") + kStatusActive + c.row + "\n");
  }
}

TEST_F(ShowDNSTest, UnprivilegedOperator) {
  // The operator cannot read unbound's configuration, so unbound-control fails for him.
  ::chmod(kUnboundConf, 0600);
  const ViewRun denied = RunViewAs(kNobody, [] { return ShowDNS({}); });
  EXPECT_EQ(denied.error, "<none>");
  // A failed counter read is no error of the view; the three counter rows just drop out.
  EXPECT_EQ(denied.out, HeaderBytes("DNS (Unbound)") + kStatusActive + kNameservers + "\n");

  // The configuration is still at 0600, so the counters can only come through sudo. The rule names
  // the argument too, and sudo then matches no other unbound-control call.
  PutFile(kSudoers, "nobody ALL=(root) NOPASSWD: /usr/sbin/unbound-control stats_noreset\n", 0440);
  const ViewRun allowed = RunViewAs(kNobody, [] { return ShowDNS({}); });
  EXPECT_EQ(allowed.error, "<none>");
  EXPECT_EQ(allowed.out, HeaderBytes("DNS (Unbound)") + kStatusActive + kCounters + kNameservers + "\n");
}

// Last: it stops the resolver.
TEST_F(ShowDNSTest, StoppedResolverLeavesTheCountersOut) {
  Sh("systemctl stop unbound");
  const ViewRun run = RunView([] { return ShowDNS({}); });
  EXPECT_EQ(run.error, "<none>");
  // The nameserver row stays, because it comes from resolv.conf and not from the resolver.
  EXPECT_EQ(run.out, HeaderBytes("DNS (Unbound)") + "  \033[36mStatus:\033[0m         \033[31m● inactive\033[0m\n" +
                         kNameservers + "\n");
}

}  // namespace
}  // namespace korvane::commands
