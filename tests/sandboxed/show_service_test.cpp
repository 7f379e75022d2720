// `show service`: containers from the docker stand-in, native units from the systemctl
// stand-in (keepalived and unbound are the real daemons there, both stopped here).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/show.h"
#include "shell/commands/show.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;

// Writes padding as a number, so that column widths can be checked by adding: a name of 3
// characters and Spaces(27) fill 30 columns.
std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// Each line is name, status and health, separated by bars. The list mixes running, stopped,
// restarting and dead containers with three odd lines: one without separators, an empty one, and
// one with a fourth field.
const std::string kContainers =
    "korvane-api|Up 2 hours (healthy)|healthy\n"
    "korvane-ui|Up 5 seconds (health: starting)|starting\n"
    "korvane-waf|Exited (1) 3 hours ago|\n"
    "korvane-haproxy|Restarting (1) 5 seconds ago|\n"
    "korvane-crowdsec|Up 3 days (unhealthy)|unhealthy\n"
    "korvane-unbound-exporter|Up 3 days|\n"
    "redis-cache|Dead|\n"
    "a line without separators\n"
    "\n"
    "korvane-postgres|Up 3 days (healthy)|healthy|extra\n";

const std::string kContainerHeading = "  \033[1mContainer:\033[0m\n  \033[2mNAME\033[0m" + Spaces(21) +
                                      "\033[2mSTATUS\033[0m \033[2mHEALTH\033[0m\n  \033[2m" + Rule(50) + "\033[0m\n";
const std::string kNativeHeading = "  \033[1mNative systemd-Services:\033[0m\n  \033[2mSERVICE\033[0m" + Spaces(6) +
                                   "\033[2mSTATUS\033[0m\n  \033[2m" + Rule(35) + "\033[0m\n";

// The korvane- prefix is dropped and the rest padded to 30 columns, here 3 + 27. Status and health
// get their colours separately.
const std::string kApi =
    "  \033[1mapi" + Spaces(27) + "\033[0m \033[32mUp 2 hours (healthy)\033[0m \033[32mhealthy\033[0m\n";
// A status beginning with Up is green even while the health check is still starting; only the
// health word turns yellow.
const std::string kUi = "  \033[1mui" + Spaces(28) +
                        "\033[0m \033[32mUp 5 seconds (health: starting)\033[0m \033[33mstarting\033[0m\n";
const std::string kWaf = "  \033[1mwaf" + Spaces(27) + "\033[0m \033[31mExited (1) 3 hours ago\033[0m \n";
const std::string kHaproxy =
    "  \033[1mhaproxy" + Spaces(23) + "\033[0m \033[33mRestarting (1) 5 seconds ago\033[0m \n";
const std::string kCrowdsec =
    "  \033[1mcrowdsec" + Spaces(22) + "\033[0m \033[32mUp 3 days (unhealthy)\033[0m \033[31munhealthy\033[0m\n";
// The status cell is padded to 22 characters with its colour codes counted: 5 for the green code,
// 9 for the text and 4 for the reset make 18, so 4 blanks follow. Longer statuses, such as the
// ones above, get none. The further blank separates the empty health cell.
const std::string kExporter =
    "  \033[1munbound-exporter" + Spaces(14) + "\033[0m \033[32mUp 3 days\033[0m" + Spaces(4) + " \n";
// A name without the prefix is shown whole. The cell adds up as before: 5 + 4 + 4 = 13, and 9
// blanks make 22.
const std::string kRedis = "  \033[1mredis-cache" + Spaces(19) + "\033[0m \033[31mDead\033[0m" + Spaces(9) + " \n";
// The fourth field of this line costs it its health: the word healthy appears in the status but
// not in the last column.
const std::string kPostgres = "  \033[1mpostgres" + Spaces(22) + "\033[0m \033[32mUp 3 days (healthy)\033[0m \n";

// Unit names fill 21 columns: 7 + 14 here, 10 + 11 for keepalived. An inactive unit is red.
const std::string kUnbound = "  unbound" + Spaces(14) + "\033[31m● inactive\033[0m\n";
const std::string kKeepalived = "  keepalived" + Spaces(11) + "\033[31m● inactive\033[0m\n";
const std::string kChronyd = "  chronyd" + Spaces(14) + "\033[32m● active\033[0m\n";
// failed is neither active nor inactive and gets the dim badge, not the red one.
const std::string kNftables = "  nftables" + Spaces(13) + "\033[2m● failed\033[0m\n";

// Both headings are part of the result even when a list is empty, so a filter that matches nothing
// still gives the full frame.
std::string Golden(const std::string& containers, const std::string& units) {
  return HeaderBytes("Service Status") + kContainerHeading + containers + "\n" + kNativeHeading + units + "\n";
}

class ShowServiceTest : public ::testing::Test {
 protected:
  // Rewrites the state that the tests change. Removing fail/docker.ps matters because
  // EngineUnreachable leaves it behind. The log is cleared last, so that it starts empty for the
  // test.
  void SetUp() override {
    SetState("docker/ps", kContainers);
    RemoveState("fail/docker.ps");
    SetState("units/chronyd", "active\n");
    SetState("units/nftables", "failed\n");
    ClearCalls();
  }
};

TEST_F(ShowServiceTest, FullListingGolden) {
  // Rows keep the order of docker's output. The line without separators and the empty line have no
  // row here: both are skipped without an error.
  const std::string golden = Golden(kApi + kUi + kWaf + kHaproxy + kCrowdsec + kExporter + kRedis + kPostgres,
                                    kUnbound + kKeepalived + kChronyd + kNftables);
  // "status" is the full listing that help and completion offer, not a name filter.
  for (const Args& words : {Args{}, Args{"status"}}) {
    SCOPED_TRACE(Join(words, " "));
    // The log is compared as a whole below, so the calls of the previous pass have to go first.
    ClearCalls();
    const ViewRun run = RunView([&] { return ShowService(words); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out, golden);
    // One docker call and one systemctl call serve the whole view. The backslashes belong to the
    // log's shell quoting of the braces, bars and blanks-free format argument.
    EXPECT_EQ(SandboxCalls(), (std::vector<std::string>{
                                  "docker ps -a --format \\{\\{.Names\\}\\}\\|\\{\\{.Status\\}\\}\\|\\{\\{.Health\\}\\}",
                                  "systemctl is-active unbound keepalived chronyd nftables",
                              }));
  }
}

TEST_F(ShowServiceTest, NameFilters) {
  struct Case {
    Args words;
    std::string containers;
    std::string units;
  };
  // The filter is a substring match on containers and units alike: un finds unbound-exporter and
  // unbound, and d keeps three of each but drops nftables. Only the first word counts, so the
  // second word after api changes nothing.
  const Case cases[] = {
      {{"waf"}, kWaf, ""},
      {{"un"}, kExporter, kUnbound},
      {{"api", "ignored"}, kApi, ""},
      {{"redis"}, kRedis, ""},
      {{"korvane"}, "", ""},  // the prefix is gone before the filter looks
      {{"d"}, kCrowdsec + kExporter + kRedis, kUnbound + kKeepalived + kChronyd},
      {{"WAF"}, "", ""},  // case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words, " "));
    const ViewRun run = RunView([&] { return ShowService(c.words); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out, Golden(c.containers, c.units));
  }
}

// The units a listing shows are asked in one child; a filter that keeps none asks nothing.
TEST_F(ShowServiceTest, OneSystemctlForTheUnitsShown) {
  // docker is asked whatever the filter is, since the container names are known only from its
  // answer. The unit names are fixed, so they can be filtered before systemctl runs.
  const std::string docker = "docker ps -a --format \\{\\{.Names\\}\\}\\|\\{\\{.Status\\}\\}\\|\\{\\{.Health\\}\\}";
  struct Case {
    Args words;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{"d"}, {docker, "systemctl is-active unbound keepalived chronyd"}},
      {{"tables"}, {docker, "systemctl is-active nftables"}},
      {{"waf"}, {docker}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words, " "));
    ClearCalls();
    (void)RunView([&] { return ShowService(c.words); });
    EXPECT_EQ(SandboxCalls(), c.calls);
  }
}

// systemctl failing outright leaves every unit without a word: each badge is dim and empty.
TEST_F(ShowServiceTest, SystemctlFailing) {
  // SetUp does not clear this failure, so the test removes it right after the run; otherwise later
  // tests would see dim badges.
  SetState("fail/systemctl.is-active", "Failed to connect to bus: No such file or directory\n");
  const ViewRun run = RunView([] { return ShowService({"o"}); });
  RemoveState("fail/systemctl.is-active");
  EXPECT_EQ(run.error, "<none>");
  const std::string dim = "\033[2m● \033[0m\n";
  // The filter o keeps four containers and two units, unbound and chronyd. The containers are
  // listed as usual, because systemctl's failure touches only the second list.
  EXPECT_EQ(run.out, Golden(kHaproxy + kCrowdsec + kExporter + kPostgres,
                            "  unbound" + Spaces(14) + dim + "  chronyd" + Spaces(14) + dim));
}

TEST_F(ShowServiceTest, EngineUnreachable) {
  SetState("fail/docker.ps",
           "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?\n");
  const ViewRun run = RunView([] { return ShowService({}); });
  EXPECT_EQ(run.error, "<none>");
  // The engine's error takes the place of the container rows below their heading, with the exit
  // status in front and the final line feed dropped. The native units still follow, and the
  // command itself reports no error.
  EXPECT_EQ(run.out, Golden("  \033[31mDocker nicht erreichbar: exit status 1: Cannot connect to the Docker daemon at "
                            "unix:///var/run/docker.sock. Is the docker daemon running?\033[0m\n",
                            kUnbound + kKeepalived + kChronyd + kNftables));
}

TEST_F(ShowServiceTest, OddEngineOutput) {
  struct Case {
    std::string_view name;
    std::string ps;
    std::string containers;
  };
  // With the carriage return left on, healthy would not be recognised and the empty health of waf
  // would hold one character. In the last case each escape or bell character becomes one question
  // mark, so a container's name cannot control the terminal. The padding counts the replaced text:
  // 5 + 25 = 30, and 5 + 8 + 4 + 5 = 22.
  const Case cases[] = {
      {"no containers", "", ""},
      {"CRLF lines", "korvane-api|Up 2 hours (healthy)|healthy\r\nkorvane-waf|Exited (1) 3 hours ago|\r\n",
       kApi + kWaf},
      {"escape sequences in names and states",
       "korvane-\033[2Jx|Up\033]0;t\007|healthy\n",
       "  \033[1m?[2Jx" + Spaces(25) + "\033[0m \033[32mUp?]0;t?\033[0m" + Spaces(5) + " \033[32mhealthy\033[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    SetState("docker/ps", c.ps);
    const ViewRun run = RunView([] { return ShowService({}); });
    EXPECT_EQ(run.out, Golden(c.containers, kUnbound + kKeepalived + kChronyd + kNftables));
  }
}

}  // namespace
}  // namespace korvane::commands
