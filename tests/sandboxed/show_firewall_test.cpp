// `show firewall` with a real nftables rule set in the sandbox's network namespace,
// the real sudo for an unprivileged operator, and the systemctl stand-in for the unit.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/show.h"
#include "shell/commands/show.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;

// SetUp deletes this rule file, so rights granted in one test never reach the next.
constexpr char kSudoers[] = "/etc/sudoers.d/korvane-show-test";

// `nft list ruleset` of tests/fixtures/show/ruleset.nft, each line indented by two spaces.
const std::string kRules =
    "  table inet filter {\n"
    "  \tset admin_hosts {\n"
    "  \t\ttype ipv4_addr\n"
    "  \t\telements = { 10.99.0.10, 10.99.0.11 }\n"
    "  \t}\n"
    "  \n"
    "  \tchain input {\n"
    "  \t\ttype filter hook input priority filter; policy drop;\n"
    "  \t\tct state established,related accept\n"
    "  \t\tiif \"lo\" accept\n"
    "  \t\tip saddr @admin_hosts tcp dport 22 accept\n"
    "  \t\ttcp dport { 80, 443, 3000 } accept\n"
    "  \t\ticmp type echo-request limit rate 5/second accept comment \"ping\"\n"
    "  \t}\n"
    "  \n"
    "  \tchain forward {\n"
    "  \t\ttype filter hook forward priority filter; policy drop;\n"
    "  \t}\n"
    "  }\n"
    "  table ip nat {\n"
    "  \tchain postrouting {\n"
    "  \t\ttype nat hook postrouting priority srcnat; policy accept;\n"
    "  \t\toifname \"eth0\" masquerade\n"
    "  \t}\n"
    "  }\n";

const std::string kStatusActive = "  \033[36mStatus:\033[0m         \033[32m● active\033[0m\n";

class ShowFirewallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // sudo looks its host up; without this line it warns on stderr.
    Sh("echo '127.0.1.1 korvane-sandbox' >> /etc/hosts");
  }
  void SetUp() override {
    // kRules holds each rule once, so loading the fixture again must replace the earlier rules and
    // not append to them.
    Sh("nft -f " + kFixtures + "/ruleset.nft");
    SetState("units/nftables", "active\n");
    std::filesystem::remove(kSudoers);
  }
};

TEST_F(ShowFirewallTest, FullViewGolden) {
  for (const Args& words : {Args{}, Args{"status"}}) {
    SCOPED_TRACE(Join(words, " "));
    const ViewRun run = RunView([&] { return ShowFirewall(words); });
    EXPECT_EQ(run.error, "<none>");
    // The empty line between status and rules belongs to the full view only; RulesOnly expects the
    // rules right after the header.
    EXPECT_EQ(run.out, HeaderBytes("Firewall (nftables)") + kStatusActive + "\n" + kRules + "\n");
  }
}

TEST_F(ShowFirewallTest, RulesOnly) {
  const ViewRun run = RunView([] { return ShowFirewall({"rules"}); });
  EXPECT_EQ(run.error, "<none>");
  EXPECT_EQ(run.out, HeaderBytes("Firewall (nftables)") + kRules + "\n");
}

TEST_F(ShowFirewallTest, OtherWordShowsOnlyTheHeader) {
  // An unknown word is not refused: neither section is printed, and the closing empty line still
  // is.
  const ViewRun run = RunView([] { return ShowFirewall({"foo"}); });
  EXPECT_EQ(run.error, "<none>");
  EXPECT_EQ(run.out, HeaderBytes("Firewall (nftables)") + "\n");
}

TEST_F(ShowFirewallTest, EmptyRuleSetAndStoppedUnit) {
  // Flushing removes the tables as well, so the listing is empty and the view prints its dimmed
  // notice in place of the rules.
  Sh("nft flush ruleset");
  SetState("units/nftables", "inactive\n");
  const ViewRun run = RunView([] { return ShowFirewall({}); });
  EXPECT_EQ(run.error, "<none>");
  EXPECT_EQ(run.out, HeaderBytes("Firewall (nftables)") + "  \033[36mStatus:\033[0m         \033[31m● inactive\033[0m\n\n" +
                         "  \033[2m(keine Regeln konfiguriert)\033[0m\n\n");
}

TEST_F(ShowFirewallTest, UnprivilegedOperatorWithoutSudoRights) {
  const ViewRun run = RunViewAs(kNobody, [] { return ShowFirewall({"rules"}); });
  // sudo's own stderr text is part of the expected error, so a host lookup warning would break
  // this comparison; the hosts entry from SetUpTestSuite prevents it.
  EXPECT_EQ(run.error, "nftables: exit status 1: sudo: a password is required (Root-Rechte erforderlich)");
  // The header is already out when the listing fails, and the closing empty line is not printed.
  EXPECT_EQ(run.out, HeaderBytes("Firewall (nftables)"));
}

TEST_F(ShowFirewallTest, UnprivilegedOperatorThroughSudo) {
  // The rule covers exactly "list ruleset", so the view must call nft with these arguments and no
  // others to be let through.
  PutFile(kSudoers, "nobody ALL=(root) NOPASSWD: /usr/sbin/nft list ruleset\n", 0440);
  const ViewRun run = RunViewAs(kNobody, [] { return ShowFirewall({"rules"}); });
  EXPECT_EQ(run.error, "<none>");
  EXPECT_EQ(run.out, HeaderBytes("Firewall (nftables)") + kRules + "\n");
}

}  // namespace
}  // namespace korvane::commands
