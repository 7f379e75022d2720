// The speed test: its curl line and arithmetic against a curl stand-in, and the real
// curl failing without a route (the test file's server is never reached).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/diagnose.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"
#include "shell/commands/diagnose_internal.h"

namespace korvane::commands {
namespace {

using testing::CheckOutcome;
using testing::messageOf;
using testing::Recorder;
using testing::RunCheck;

const std::string kBefore = [] {
  std::string line;
  for (int i = 0; i < 54; ++i) line += "─";
  return "\n\033[1mNetzwerk Speedtest\033[0m\n\033[2m" + line + "\033[0m\n" +
         "  \033[2mSpeedtest via curl...\033[0m\n\n  Download: ";
}();

TEST(DiagnoseSpeed, CurlLineAndFigure) {
  struct Case {
    std::string name;
    std::string curlPrints;
    int curlExit;
    std::string printed;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"100 Mbps", "12500000.000", 0, kBefore + "\033[32m100.0\033[0m Mbps\n\n", std::nullopt},
      {"whole bytes per second", "12500000", 0, kBefore + "\033[32m100.0\033[0m Mbps\n\n", std::nullopt},
      {"nothing received", "0.000", 0, kBefore + "\033[32m0.0\033[0m Mbps\n\n", std::nullopt},
      {"around blanks", "  987654.321\n", 0, kBefore + "\033[32m7.9\033[0m Mbps\n\n", std::nullopt},
      {"not a number", "n/a", 0, kBefore + "\033[2mKonnte Geschwindigkeit nicht ermitteln\033[0m\n\n", std::nullopt},
      {"empty output", "", 0, kBefore + "\033[2mKonnte Geschwindigkeit nicht ermitteln\033[0m\n\n", std::nullopt},
      // curl prints its figure also when it fails; the failure decides.
      {"cut off after 10 s", "2500000.000", 28, kBefore, "Speedtest nicht verfügbar: exit status 28: "},
      {"server unreachable", "0", 7, kBefore, "Speedtest nicht verfügbar: exit status 7: "},
  };
  Recorder recorder({"curl"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.reset();
    recorder.print("curl", c.curlPrints);
    recorder.exitWith("curl", c.curlExit);
    const CheckOutcome o = RunCheck(DiagnoseSpeed, {"ignored", "words"});
    EXPECT_EQ(o.status ? std::optional(o.status->message) : std::nullopt, c.error);
    EXPECT_EQ(o.printed, c.printed);
    EXPECT_EQ(recorder.calls(),
              (std::vector<std::vector<std::string>>{{"curl", "-L", "--max-time", "10", "-o", "/dev/null", "-w",
                                                      "%{speed_download}", std::string(diagnose::speedTestURL())}}));
  }
}

TEST(DiagnoseSpeed, RealCurlWithoutRouteFails) {
  // No default route, and a resolver only reachable through it: name lookup fails at once.
  ASSERT_EQ(messageOf(RunOutput("ip", {"route", "del", "default"}).error), "<none>");
  ::unlink("/etc/resolv.conf");  // the sandbox's copy; it may point into /run, which is empty here
  testing::WriteText("/etc/resolv.conf", "nameserver 1.1.1.1\n");
  for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(proxy);
  const auto start = std::chrono::steady_clock::now();
  const CheckOutcome o = RunCheck(DiagnoseSpeed, {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(messageOf(o.status), "Speedtest nicht verfügbar: exit status 6: ");  // could not resolve host
  EXPECT_EQ(o.printed, kBefore);
  EXPECT_EQ(o.terminal, "");
  RunOutput("ip", {"route", "add", "default", "via", "10.99.0.1"});
}

}  // namespace
}  // namespace korvane::commands
