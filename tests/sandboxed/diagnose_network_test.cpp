// ping, traceroute (and mtr), dig (and nslookup) for real inside the sandbox: against
// its gateway host and a real unbound on 127.0.0.1 serving a local test name. The
// fallbacks run when the first program is hidden from PATH.

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/diagnose.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"

namespace korvane::commands {
namespace {

using testing::CaptureFd;
using testing::CaptureFd1;
using testing::HiddenPrograms;
using testing::messageOf;

// Serves as the target for ping and traceroute and also as the address that the test name must
// resolve to.
constexpr char kGateway[] = "10.99.0.1";
constexpr char kTestName[] = "gateway.korvane.test";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DiagnosePingReal, TwoRepliesFromTheGateway) {
  const testing::CheckOutcome o = testing::RunCheck(DiagnosePing, {kGateway, "2"});
  EXPECT_EQ(messageOf(o.status), "<none>");
  EXPECT_EQ(o.printed, "\n  Ping zu \033[36m10.99.0.1\033[0m (2 Pakete):\n\n");
  EXPECT_TRUE(Contains(o.terminal, "2 packets transmitted, 2 received, 0% packet loss")) << o.terminal;
}

// ping exits with 1 when no reply came back, and the check passes that on as its error. The
// summary line proves that a packet was really sent.
TEST(DiagnosePingReal, NoReplyIsTheError) {
  // The gateway refuses every address it has no route for.
  const testing::CheckOutcome o = testing::RunCheck(DiagnosePing, {"10.99.5.5", "1"});
  EXPECT_EQ(messageOf(o.status), "exit status 1");
  EXPECT_TRUE(Contains(o.terminal, "1 packets transmitted, 0 received")) << o.terminal;
}

TEST(DiagnosePingReal, NegativeCountIsTheValueOfC) {
  // Declared outside the lambda so that the result is still there after the capture of stderr has
  // ended.
  Status status;
  // ping writes its complaint to stderr, so that descriptor is captured here. The inner
  // OutputCapture takes the heading.
  const std::string err = CaptureFd(STDERR_FILENO, [&] {
    OutputCapture out;
    status = DiagnosePing({kGateway, "-3"});
  });
  // ping judges -3 as its count (exit 1), not as an unknown option (usage, exit 2).
  EXPECT_EQ(messageOf(status), "exit status 1");
  EXPECT_TRUE(Contains(err, "invalid argument: '-3'")) << err;
}

// "HOST:" opens the report of mtr, so its absence shows that the fallback was not used.
TEST(DiagnoseTracerouteReal, OneHopToTheGateway) {
  const testing::CheckOutcome o = testing::RunCheck(DiagnoseTraceroute, {kGateway});
  EXPECT_EQ(messageOf(o.status), "<none>");
  EXPECT_EQ(o.printed, "\n  Traceroute zu \033[36m10.99.0.1\033[0m:\n\n");
  EXPECT_TRUE(Contains(o.terminal, "traceroute to 10.99.0.1")) << o.terminal;
  EXPECT_TRUE(Contains(o.terminal, " 1  10.99.0.1 ")) << o.terminal;
  EXPECT_FALSE(Contains(o.terminal, "HOST:")) << "mtr must not run after a working traceroute";
}

// A program that cannot be found is treated like one that fails: mtr takes over and the check
// succeeds.
TEST(DiagnoseTracerouteReal, MtrReportWithoutTraceroute) {
  HiddenPrograms hidden({"traceroute"});
  const testing::CheckOutcome o = testing::RunCheck(DiagnoseTraceroute, {kGateway});
  EXPECT_EQ(messageOf(o.status), "<none>");
  EXPECT_TRUE(Contains(o.terminal, "HOST: korvane-sandbox")) << o.terminal;
  EXPECT_TRUE(Contains(o.terminal, "1.|-- 10.99.0.1")) << o.terminal;
  // Five report cycles: the Snt column.
  EXPECT_TRUE(Contains(o.terminal, "0.0%     5")) << o.terminal;
}

// The error names the program tried last. The heading is there nevertheless, since it is printed
// before the first attempt.
TEST(DiagnoseTracerouteReal, NeitherProgramInstalled) {
  HiddenPrograms hidden({"traceroute", "mtr"});
  const testing::CheckOutcome o = testing::RunCheck(DiagnoseTraceroute, {kGateway});
  EXPECT_EQ(messageOf(o.status), "mtr: Programm nicht gefunden");
  EXPECT_EQ(o.printed, "\n  Traceroute zu \033[36m10.99.0.1\033[0m:\n\n");
}

// A real unbound on 127.0.0.1 for the lookups of this suite.
class DiagnoseNSLookupReal : public ::testing::Test {
 protected:
  // One resolver serves the whole suite. Spawning only starts the process, so the loop asks until
  // the test name resolves and gives up after 60 seconds.
  static void SetUpTestSuite() {
    const std::string config = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/diagnose/unbound.conf";
    // The -d keeps unbound in the foreground, so the stored pid stays that of the server and
    // teardown can signal and await it. The array points into config, which has to live until the
    // spawn.
    const char* argv[] = {"unbound", "-d", "-c", config.c_str(), nullptr};
    ASSERT_EQ(::posix_spawnp(&unbound_, "unbound", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The steady clock does not jump when the system time is changed, so the limit holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // One try of one second keeps a silent server from holding up a round for long.
      const auto answer = RunOutput("dig", {"@127.0.0.1", kTestName, "+short", "+time=1", "+tries=1"});
      // Waits for the right address, not just for any answer. The return leaves the function and
      // so skips the FAIL below.
      if (answer.value == kGateway) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "unbound did not answer on 127.0.0.1";
  }
  static void TearDownTestSuite() {
    // The check matters: kill with -1 would signal every process this one may reach. Waiting
    // afterwards makes sure that the server has ended before the suite is left.
    if (unbound_ > 0) {
      ::kill(unbound_, SIGTERM);
      ::waitpid(unbound_, nullptr, 0);
    }
  }
  // Stays -1 until a spawn succeeds, which teardown reads as nothing to stop.
  static inline pid_t unbound_ = -1;
};

// No server is given, yet the heading names 127.0.0.1. The terminal must hold the bare address
// alone, so a second query or tool would show up.
TEST_F(DiagnoseNSLookupReal, DigAsksTheLocalResolverByDefault) {
  const testing::CheckOutcome o = testing::RunCheck(DiagnoseNSLookup, {kTestName});
  EXPECT_EQ(messageOf(o.status), "<none>");
  EXPECT_EQ(o.printed, "\n  DNS-Abfrage für \033[36mgateway.korvane.test\033[0m (Server: 127.0.0.1):\n\n");
  EXPECT_EQ(o.terminal, "10.99.0.1\n");
}

// Both the server and the answer lines are in the format of nslookup, which proves that the
// fallback did the lookup.
TEST_F(DiagnoseNSLookupReal, NslookupWithoutDig) {
  HiddenPrograms hidden({"dig"});
  const testing::CheckOutcome o = testing::RunCheck(DiagnoseNSLookup, {kTestName, "127.0.0.1"});
  EXPECT_EQ(messageOf(o.status), "<none>");
  EXPECT_TRUE(Contains(o.terminal, "Server:\t\t127.0.0.1\n")) << o.terminal;
  EXPECT_TRUE(Contains(o.terminal, "Name:\tgateway.korvane.test\nAddress: 10.99.0.1\n")) << o.terminal;
}

TEST_F(DiagnoseNSLookupReal, AnEmptyAnswerSaysWhy) {
  struct Case {
    std::string name;
    Args args;
    std::string reason;  // the yellow line after the heading; empty when the answer has addresses
  };
  const Case cases[] = {
      {"an address", {kTestName}, ""},
      {"no such name", {"nosuch.korvane.test"}, "Den Namen nosuch.korvane.test gibt es nicht (NXDOMAIN)."},
      {"a name without an A record", {"text.korvane.test"}, "Keine Adresse für text.korvane.test: der Name hat keinen A-Eintrag."},
      {"the server refuses", {"refused.korvane.test", "127.0.0.1"}, "Der DNS-Server 127.0.0.1 hat die Anfrage abgelehnt (REFUSED)."},
      // dig gives up with status 9 and says so on the terminal; no second tool runs.
      {"no server there", {kTestName, "127.0.0.2"},
       "Keine Antwort vom DNS-Server 127.0.0.2 (Zeitüberschreitung oder Verbindung abgelehnt)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::CheckOutcome o = testing::RunCheck(DiagnoseNSLookup, c.args);
    EXPECT_EQ(messageOf(o.status), "<none>");
    // Repeats the default for rows with a single argument, so both kinds share one expected
    // heading.
    const std::string heading = "\n  DNS-Abfrage für \033[36m" + c.args[0] + "\033[0m (Server: " +
                                (c.args.size() > 1 ? c.args[1] : "127.0.0.1") + "):\n\n";
    EXPECT_EQ(o.printed, heading + (c.reason.empty() ? "" : "  \033[33m" + c.reason + "\033[0m\n"));
    // Only the row with an address fixes the terminal text. In the others dig may write messages
    // of its own, as it does when no server answers.
    if (c.reason.empty()) {
      EXPECT_EQ(o.terminal, "10.99.0.1\n");
    }
    // "Server:" followed by a tab is how the output of nslookup begins, so its absence shows that
    // dig alone did the work.
    EXPECT_FALSE(Contains(o.terminal, "Server:\t")) << "nslookup must not run: " << o.terminal;
  }
}

// With dig hidden the check moves on to nslookup and reports that one as missing. The terminal
// stays empty because no program ran.
TEST_F(DiagnoseNSLookupReal, NeitherProgramInstalled) {
  HiddenPrograms hidden({"dig", "nslookup"});
  const testing::CheckOutcome o = testing::RunCheck(DiagnoseNSLookup, {kTestName});
  EXPECT_EQ(messageOf(o.status), "nslookup: Programm nicht gefunden");
  EXPECT_EQ(o.terminal, "");
}

}  // namespace
}  // namespace korvane::commands
