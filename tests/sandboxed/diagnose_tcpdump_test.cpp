// The packet capture for real: on eth0 on a pseudo-terminal until Ctrl+C, against
// filter words that try to be tcpdump options, and through sudo for other users.
// top shares the terminal harness.

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/diagnose.h"
#include "support/journal_listener.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"

namespace korvane::commands {
namespace {

using namespace std::chrono_literals;
using testing::messageOf;
using testing::PtySession;
using testing::Recorder;
using testing::ReportOnTerminal;

constexpr unsigned kNobody = 65534;

TEST(DiagnoseTCPDumpReal, CapturesOnEth0UntilCtrlC) {
  PtySession terminal([] { return ReportOnTerminal(DiagnoseTCPDump({"eth0", "icmp"})); });
  ASSERT_TRUE(terminal.waitFor("listening on eth0", 10s)) << terminal.seen();
  EXPECT_TRUE(terminal.seen().starts_with(
      "\r\n  TCPDump auf \033[36meth0\033[0m — Filter: \033[36micmp\033[0m\r\n  \033[2mDrücke Ctrl+C zum Beenden\033[0m\r\n\r\n"))
      << terminal.seen();

  // Three echo requests through eth0, each with its reply.
  ASSERT_EQ(messageOf(RunOutput("ping", {"-c", "3", "-i", "0.2", "10.99.0.1"}).error), "<none>");
  const std::size_t listening = terminal.seen().find("listening on eth0");
  for (int i = 0; i < 60 && terminal.count("ICMP echo reply") < 3; ++i) terminal.waitFor("\n", 100ms, terminal.seen().size());
  EXPECT_EQ(terminal.count("IP 10.99.0.2 > 10.99.0.1: ICMP echo request"), 3u) << terminal.seen();
  EXPECT_EQ(terminal.count("IP 10.99.0.1 > 10.99.0.2: ICMP echo reply"), 3u) << terminal.seen();

  terminal.send("\x03");  // Ctrl+C: the terminal sends SIGINT to its foreground process group
  ASSERT_TRUE(terminal.waitFor("PROMPT-AGAIN", 10s, listening)) << terminal.seen();
  EXPECT_TRUE(terminal.waitFor("\r\n", 2s, terminal.seen().find("PROMPT-AGAIN")));
  EXPECT_TRUE(terminal.seen().find("6 packets captured") != std::string::npos) << terminal.seen();
  // tcpdump ends on the interrupt without failing; the shell itself lives on.
  EXPECT_TRUE(terminal.seen().find("PROMPT-AGAIN ok\r\n") != std::string::npos) << terminal.seen();
  EXPECT_EQ(terminal.wait(), 0);
}

// SIGTERM to the shell while a capture runs on its terminal: tcpdump is ended, the
// capture's end is recorded, and only then does the signal end the shell.
TEST(DiagnoseTCPDumpReal, ASigtermEndsTheCaptureRecordsItsEndThenEndsTheShell) {
  testing::JournalListener journal;
  ASSERT_TRUE(journal.bound());
  const std::vector<std::string> capture = {"tcpdump", "-i", "lo", "-n", "-q"};
  const std::string pidFile = "/tmp/korvane-under-a-leader.pid";
  std::filesystem::remove(pidFile);
  PtySession terminal([&] { return testing::RunKorvaneUnderALeader(pidFile); });
  const pid_t korvane = testing::KorvaneStartedUnderALeader(pidFile);
  ASSERT_GT(korvane, 0);
  ASSERT_TRUE(terminal.waitFor("Korvane\033[0m# ", 10s)) << terminal.seen();
  terminal.send("diagnose tcpdump lo\r");
  ASSERT_TRUE(terminal.waitFor("listening on lo", 10s)) << terminal.seen();
  ASSERT_TRUE(testing::ProcessRuns(capture));
  ASSERT_EQ(::kill(korvane, SIGTERM), 0);
  ASSERT_TRUE(terminal.endsWithin(20s)) << terminal.seen();
  EXPECT_EQ(terminal.wait(), 128 + SIGTERM);
  EXPECT_FALSE(testing::ProcessRuns(capture)) << "the capture outlived the shell";
  std::vector<std::string> events;
  std::string endResult;
  for (const auto& entry : journal.entries()) {
    const auto event = entry.find("KORVANE_EVENT");
    events.push_back(event == entry.end() ? "<none>" : event->second);
    if (events.back() == "capture-end") endResult = entry.at("KORVANE_RESULT");
  }
  EXPECT_EQ(events, (std::vector<std::string>{"session-start", "capture-start", "capture-end"}));
  EXPECT_EQ(endResult, "ok");
}

// Traffic on lo for the duration of a test, so a capture that was turned into
// "-w FILE -c 1" would have a packet to write.
class LoopbackPings {
 public:
  LoopbackPings() {
    const char* argv[] = {"ping", "-q", "-i", "0.2", "-c", "100", "127.0.0.1", nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(::posix_spawnp(&pid_, "ping", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ~LoopbackPings() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  LoopbackPings(const LoopbackPings&) = delete;
  LoopbackPings& operator=(const LoopbackPings&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST(DiagnoseTCPDumpReal, OptionWordsInTheFilterStayFilterWords) {
  const std::string written = "/tmp/diagnose-tcpdump-written.pcap";
  LoopbackPings traffic;
  struct Case {
    std::vector<std::string> words;  // each would end tcpdump with status 0 if read as options
  };
  const Case cases[] = {
      {{"-w", written, "-c", "1"}},
      {{"icmp", "-w", written, "-c", "1"}},
      {{"--version"}},
      {{"-D"}},
      {{"-c", "1", "-z", "/bin/true", "-w", written, "-C", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.words, " "));
    std::vector<std::string> args = {"lo"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    Status status;
    const std::string err = testing::CaptureFd(STDERR_FILENO, [&] {
      OutputCapture out;
      status = DiagnoseTCPDump(args);
    });
    EXPECT_EQ(messageOf(status), "exit status 1");
    EXPECT_TRUE(err.find("can't parse filter expression: syntax error") != std::string::npos) << err;
    EXPECT_FALSE(FileExists(written)) << "tcpdump wrote a capture file";
  }
}

TEST(DiagnoseTCPDumpReal, ThroughSudoWhenNotRoot) {
  static Recorder* recorder = nullptr;
  Recorder standIns({"sudo"});
  recorder = &standIns;
  const int code = testing::RunAsUser(kNobody, [] {
    OutputCapture out;
    return DiagnoseTCPDump({"eth0", "port", "80"}) ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(recorder->calls(), (std::vector<std::vector<std::string>>{
                                   {"sudo", "-n", "tcpdump", "-i", "eth0", "-n", "-q", "--", "port", "80"}}));
  recorder = nullptr;
}

TEST(DiagnoseTCPDumpReal, SudoWithoutPasswordRuleFails) {
  // The real sudo: nobody has no rule, and -n forbids asking for a password.
  static std::string message;
  std::string err = testing::CaptureFd(STDERR_FILENO, [] {
    const int code = testing::RunAsUser(kNobody, [] {
      OutputCapture out;
      const Status status = DiagnoseTCPDump({"eth0"});
      return status && status->message == "exit status 1" ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
  });
  EXPECT_TRUE(err.find("sudo: a password is required") != std::string::npos) << err;
}

TEST(DiagnoseTopReal, RunsOnTheTerminalUntilQuit) {
  PtySession terminal([] { return ReportOnTerminal(DiagnoseTop({})); });
  ASSERT_TRUE(terminal.waitFor("PID", 10s)) << terminal.seen();
  EXPECT_TRUE(terminal.seen().starts_with("\r\n")) << terminal.seen();
  terminal.send("q");
  ASSERT_TRUE(terminal.waitFor("PROMPT-AGAIN ok\r\n", 10s)) << terminal.seen();
  EXPECT_EQ(terminal.wait(), 0);
}

}  // namespace
}  // namespace korvane::commands
