// The idle logout of the real korvane on pseudo-terminals, with its clock sped up by
// libfaketime (15 minutes pass in 3 seconds): at the prompt the session ends by itself;
// while a command has the terminal, or with piped input, it never does.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/journal_listener.h"
#include "support/pty_session.h"
#include "support/sandbox.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::PtySession;

const std::string kIdleLine = "  \033[2mSitzung nach 15 Minuten ohne Eingabe beendet.\033[0m\r\n";
const std::string kGoodbye = "\033[2m\r\n  Auf Wiedersehen.\r\n\033[0m\r\n";
const std::string kPrompt = "\033[1;32mKorvane\033[0m# ";
// Far longer than 15 minutes at 300 times the speed, on a machine under load.
constexpr auto kIdleWait = 60s;

// The Debian package's library, whichever architecture's directory holds it.
std::string faketimeLibrary() {
  for (const auto& dir : std::filesystem::directory_iterator("/usr/lib")) {
    const std::filesystem::path candidate = dir.path() / "faketime" / "libfaketime.so.1";
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  return "";
}

// korvane with a clock 300 times as fast; the children it starts get no such clock.
void execFastKorvane() {
  ::setenv("LD_PRELOAD", faketimeLibrary().c_str(), 1);
  ::setenv("FAKETIME", "+0 x300", 1);
  // A sanitizer build wants its runtime first; the preloaded clock comes before it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", (std::string(asan == nullptr ? "" : asan) + ":verify_asan_link_order=0").c_str(), 1);
  const std::string korvane = std::string(KORVANE_BIN_DIR) + "/korvane";
  ::execl(korvane.c_str(), "korvane", static_cast<char*>(nullptr));
  std::_Exit(127);
}

int runFastKorvane() {
  execFastKorvane();
  return 127;
}

class ShellIdle : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(faketimeLibrary(), "") << "libfaketime is missing (scripts/install-deps)"; }
};

TEST_F(ShellIdle, FifteenMinutesAtThePromptEndTheSession) {
  testing::JournalListener journal;
  ASSERT_TRUE(journal.bound());
  PtySession terminal(runFastKorvane);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitNext(kPrompt)) << terminal.seen();
  // A line typed but never sent stays unrun.
  terminal.send("show system");
  ASSERT_TRUE(terminal.waitNext("show system")) << terminal.seen();

  ASSERT_TRUE(terminal.waitNext(kIdleLine + kGoodbye, kIdleWait)) << terminal.seen();
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_EQ(terminal.seen().find("System Status"), std::string::npos);

  std::vector<std::string> events;
  for (const testing::JournalFields& entry : journal.entries()) {
    const auto event = entry.find("KORVANE_EVENT");
    events.push_back(event == entry.end() ? "<none>" : event->second);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"session-start", "session-idle-logout", "session-end"}));
}

// A session whose input is a pipe the test holds open, with nothing in it.
struct PipedSession {
  pid_t pid = -1;
  int input = -1;
  std::string output = "/tmp/idle-piped-out";
};

PipedSession startPiped() {
  PipedSession session;
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  session.pid = ::fork();
  if (session.pid == 0) {
    const int out = ::open(session.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(ends[0], 0);
    ::dup2(out, 1);
    ::close(ends[1]);
    execFastKorvane();
  }
  ::close(ends[0]);
  session.input = ends[1];
  return session;
}

TEST_F(ShellIdle, NeverWhileACommandHasTheTerminalNorInAPipedSession) {
  struct Case {
    std::string name;
    std::string line;      // typed with Enter
    std::string running;   // shown while the command waits
    std::string leave;     // the keys that end the command
  };
  const std::vector<Case> cases = {
      {"diagnose top", "diagnose top\r", "Tasks:", "q"},
      {"the pager", "help\r", "Befehlsreferenz", "q"},
      {"a question", "set hostname idle-probe\r", "[j/N]: ", "n\r"},
  };
  // 1. Each command running, and a piped session waiting for input.
  std::vector<std::unique_ptr<PtySession>> busy;
  for (const Case& c : cases) {
    busy.push_back(std::make_unique<PtySession>(runFastKorvane));
    ASSERT_TRUE(busy.back()->waitNext(kPrompt)) << c.name;
    busy.back()->send(c.line);
    ASSERT_TRUE(busy.back()->waitNext(c.running)) << c.name << ": " << busy.back()->seen();
  }
  const PipedSession piped = startPiped();

  // 2. A session idle since after they all started logs out: more than 15 minutes have
  //    passed for each of them.
  PtySession reference(runFastKorvane);
  ASSERT_TRUE(reference.waitNext(kPrompt));
  ASSERT_TRUE(reference.waitNext(kIdleLine, kIdleWait)) << reference.seen();
  EXPECT_EQ(reference.wait(), 0);

  // 3. None of them has ended; once the command is done, the prompt's own idle time runs.
  int status = 0;
  EXPECT_EQ(::waitpid(piped.pid, &status, WNOHANG), 0) << "the piped session ended";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    PtySession& session = *busy[i];
    session.send(cases[i].leave);
    ASSERT_TRUE(session.waitNext(kPrompt)) << session.seen();
    EXPECT_EQ(session.seen().find("Sitzung nach"), std::string::npos);
    EXPECT_TRUE(session.waitNext(kIdleLine + kGoodbye, kIdleWait)) << session.seen();
    EXPECT_EQ(session.wait(), 0);
  }

  // 4. The piped session ends at the end of its input, as ever.
  ::close(piped.input);
  EXPECT_EQ(::waitpid(piped.pid, &status, 0), piped.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string out = ReadFile(piped.output).value_or("");
  EXPECT_EQ(out.find("Sitzung nach"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\033[2m\n  Auf Wiedersehen.\n\033[0m\n")) << out;
}

}  // namespace
}  // namespace korvane
