// When the shell reads the host's interfaces: never at its start or in a piped session
// (watched with strace), and afresh on every Tab that offers them (on a pseudo-terminal).

#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/pty_session.h"
#include "support/show.h"

namespace korvane {
namespace {

using namespace korvane::testing;
using namespace std::chrono_literals;

const std::string kKorvane = std::string(KORVANE_BIN_DIR) + "/korvane";

// The paths korvane's process touched while it ran the piped `input`, one syscall a line.
std::string tracedFileCalls(const std::string& name, const std::string& input) {
  const std::string in = "/tmp/shell-interfaces-" + name + ".in";
  const std::string log = "/tmp/shell-interfaces-" + name + ".log";
  EXPECT_FALSE(WriteFile(in, input, 0644).has_value());
  // A leak check cannot run under ptrace: a sanitized build is traced without it.
  Sh("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -e trace=%file -o " + log + " " +
     kKorvane + " <" + in + " >/dev/null");
  return ReadFile(log).value_or("<no trace>");
}

TEST(ShellInterfaces, PipedSessionsNeverListInterfaces) {
  if (!RunCombined("strace", {"-qq", "-o", "/dev/null", "true"}).ok()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    std::string name;
    std::string input;
    bool readsInterfaces;
  };
  const Case cases[] = {
      {"exit", "exit\n", false},
      {"help", "help\nshow\nexit\n", false},
      {"end-of-input", "help set\n", false},
      // The trace sees the directory when a command does read it.
      {"show-network", "show network interfaces\nexit\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string calls = tracedFileCalls(c.name, c.input);
    EXPECT_NE(calls.find("execve("), std::string::npos) << calls;
    EXPECT_EQ(calls.find("/sys/class/net") != std::string::npos, c.readsInterfaces) << calls;
  }
}

TEST(ShellInterfaces, TabOffersAnInterfaceAddedAfterTheStart) {
  PtySession shell([] {
    ::execl(kKorvane.c_str(), "korvane", static_cast<char*>(nullptr));
    return 127;
  });
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.waitNext("# ")) << shell.seen();

  // One interface worth offering: Tab completes it whole.
  shell.send("set network \t");
  ASSERT_TRUE(shell.waitNext("set network eth0 ")) << shell.seen();

  Sh("ip link add eth5 type ifb");
  // Ctrl+U empties the line; two Tabs after the shared prefix list both candidates.
  shell.send("\x15set network eth\t\t");
  ASSERT_TRUE(shell.waitNext("eth0  eth5")) << shell.seen();

  Sh("ip link del eth5");
  shell.send("\x15set network e\t");
  EXPECT_TRUE(shell.waitNext("set network eth0 ")) << shell.seen();

  shell.send("\x15" "exit\r");
  EXPECT_TRUE(shell.waitNext("exit")) << shell.seen();
}

}  // namespace
}  // namespace korvane
