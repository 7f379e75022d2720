// `show log`: journalctl attached to the terminal, docker logs captured and filtered (the
// stand-ins answer from their state files), read at file descriptor 1 after the header.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/show.h"
#include "shell/commands/show.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;

// Lines "<prefix> 1" ... "<prefix> n", each ended by a line feed.
std::string NumberedLines(const std::string& prefix, int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += prefix + " " + std::to_string(i) + "\n";
  return text;
}

class ShowLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetState("journal/system", NumberedLines("Dec 15 04:00:00.000000 korvane-sandbox kernel: system line", 1, 60));
    SetState("journal/korvane-waf", NumberedLines("waf line", 1, 5));
    SetState("journal/korvane-api", NumberedLines("api line", 1, 8));
    SetState("journal/korvane-haproxy", NumberedLines("haproxy line", 1, 4));
    SetState("docker/logs/korvane-redis", NumberedLines("redis line", 1, 30));
    ClearCalls();
  }
};

TEST_F(ShowLogTest, SourcesOnTheTerminal) {
  struct Case {
    Args words;
    std::string terminal;  // header, then what the program printed; no empty line after it
    std::string call;
    std::string error;
  };
  const Case cases[] = {
      {{},
       HeaderBytes("System Log (letzte 50 Zeilen)") +
           NumberedLines("Dec 15 04:00:00.000000 korvane-sandbox kernel: system line", 11, 60),
       "journalctl --lines=50 --no-pager -o short-precise", "<none>"},
      {{"system", "50"},
       HeaderBytes("System Log (letzte 50 Zeilen)") +
           NumberedLines("Dec 15 04:00:00.000000 korvane-sandbox kernel: system line", 11, 60),
       "journalctl --lines=50 --no-pager -o short-precise", "<none>"},
      {{"waf", "200"}, HeaderBytes("WAF Log (letzte 200 Zeilen)") + NumberedLines("waf line", 1, 5),
       "journalctl --lines=200 --no-pager -o short-precise -u docker CONTAINER_NAME=korvane-waf", "<none>"},
      {{"haproxy", "2"}, HeaderBytes("HAProxy Log (letzte 2 Zeilen)") + NumberedLines("haproxy line", 3, 4),
       "journalctl --lines=2 --no-pager -u docker CONTAINER_NAME=korvane-haproxy", "<none>"},
      {{"korvane", "3"}, HeaderBytes("Korvane API Log (letzte 3 Zeilen)") + NumberedLines("api line", 6, 8),
       "journalctl --lines=3 --no-pager -o short-precise -u docker CONTAINER_NAME=korvane-api", "<none>"},
      {{"api"}, HeaderBytes("Korvane API Log (letzte 50 Zeilen)") + NumberedLines("api line", 1, 8),
       "journalctl --lines=50 --no-pager -o short-precise -u docker CONTAINER_NAME=korvane-api", "<none>"},
      {{"redis", "20"}, HeaderBytes("redis Log (letzte 20 Zeilen)") + NumberedLines("redis line", 11, 30),
       "docker logs --tail=20 korvane-redis", "<none>"},
      // A count that is no positive number is refused before anything runs or is shown.
      {{"system", "abc"}, "", "", "Ungültige Zeilenanzahl: abc (eine positive ganze Zahl, z.B. 100)"},
      {{"system", "-f"}, "", "", "Ungültige Zeilenanzahl: -f (eine positive ganze Zahl, z.B. 100)"},
      {{"redis", "0"}, "", "", "Ungültige Zeilenanzahl: 0 (eine positive ganze Zahl, z.B. 100)"},
      // docker's own complaint comes back inside the error, through the session's filter.
      {{"nosuch"}, HeaderBytes("nosuch Log (letzte 50 Zeilen)"), "docker logs --tail=50 korvane-nosuch",
       "Error: No such container: korvane-nosuch: exit status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words, " "));
    ClearCalls();
    TerminalCapture terminal;
    const Status status = ShowLog(c.words);
    const std::string text = terminal.text();
    EXPECT_EQ(messageOf(status), c.error);
    EXPECT_EQ(text, c.terminal);
    EXPECT_EQ(SandboxCalls(), c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
  }
}

}  // namespace
}  // namespace korvane::commands
