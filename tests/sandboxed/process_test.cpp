#include "support/checks.h"
#include "support/sandbox.h"
#include "core/fd.h"
#include "core/files.h"
#include "core/process.h"
#include "core/text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

using korvane::testing::messageOf;

constexpr char kMissing[] = "korvane-no-such-program";

// Every call must have reaped its child: we have none left, not even a zombie.
void ExpectNoChildLeft() {
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Points our stdin at a pipe that still holds unread text, so a child that inherited
// our stdin instead of reading end of input would print it.
class PendingStdin {
 public:
  PendingStdin() : saved_(::dup(STDIN_FILENO)) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], "leaked\n", 7), 7);
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  ~PendingStdin() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

volatile sig_atomic_t gCaught[NSIG];

void Record(int sig) { gCaught[sig] = gCaught[sig] + 1; }

struct sigaction ActionOf(int sig) {
  struct sigaction current {};
  ::sigaction(sig, nullptr, &current);
  return current;
}

// Installs a handler (or SIG_IGN) for the test's duration.
class ScopedHandler {
 public:
  ScopedHandler(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, &saved_);
    gCaught[sig] = 0;
  }
  ~ScopedHandler() { ::sigaction(sig_, &saved_, nullptr); }

 private:
  int sig_;
  struct sigaction saved_ {};
};

// One captured run and what it must give back.
struct RunCase {
  std::string program;
  std::vector<std::string> args;
  std::string value;
  std::optional<std::string> error;
};

// Runs every case with our own stdin holding unread input, which no child may see.
void expectRuns(Result<std::string> (*run)(std::string_view, const std::vector<std::string>&),
                const std::vector<RunCase>& cases) {
  PendingStdin stdinWithInput;
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args.back()));
    Result<std::string> r = run(c.program, c.args);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.error ? std::optional(r.error->message) : std::nullopt, c.error);
    ExpectNoChildLeft();
  }
}

TEST(RunOutputTest, KeepsTrimmedStdoutAndReportsReasonWithStderr) {
  const std::vector<RunCase> cases = {
      {"sh", {"-c", "printf '  hello\\n\\n'"}, "hello", std::nullopt},
      {"sh", {"-c", "echo out; echo warning >&2"}, "out", std::nullopt},
      {"sh", {"-c", "echo x >&2; exit 3"}, "", "exit status 3: x"},
      {"sh", {"-c", "printf '  partial \\n'; printf '\\n  boom  \\n' >&2; exit 2"}, "partial",
       "exit status 2: boom"},
      {"sh", {"-c", "exit 1"}, "", "exit status 1: "},
      {"sh", {"-c", "echo half; echo dying >&2; kill -TERM $$"}, "half",
       "signal: terminated: dying"},
      {"sh", {"-c", "kill -KILL $$"}, "", "signal: killed: "},
      {"cat", {}, "", std::nullopt},
      {"printf", {"%s|", "a b", "'c'", "$HOME", "*"}, "a b|'c'|$HOME|*|", std::nullopt},
      {kMissing, {}, "", std::string(kMissing) + ": Programm nicht gefunden: "},
      {"/dev/null", {}, "", "/dev/null: konnte nicht gestartet werden: Permission denied: "},
  };
  expectRuns(RunOutput, cases);
}

TEST(RunOutputTest, ReadsTenMegabytesOnStdoutAndStderrAtOnce) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  const std::string n = std::to_string(kSize);
  // Both streams are written at the same time, so reading one to its end first would deadlock;
  // the alarm turns such a hang into a quick, visible death of this binary.
  ::alarm(60);
  Result<std::string> r = RunOutput(
      "sh", {"-c", "head -c " + n + " /dev/zero >&2 & head -c " + n + " /dev/zero; wait; exit 1"});
  ::alarm(0);
  const std::string prefix = "exit status 1: ";
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.value.size(), kSize);
  EXPECT_EQ(std::count(r.value.begin(), r.value.end(), '\0'), static_cast<long>(kSize));
  EXPECT_EQ(r.error->message.size(), prefix.size() + kSize);
  EXPECT_EQ(r.error->message.compare(0, prefix.size(), prefix), 0);
  ExpectNoChildLeft();
}

TEST(RunOutputShellTest, RunsTheCommandLineWithBash) {
  struct Case {
    std::string commandLine;
    std::string value;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"[[ -n $BASH_VERSION ]] && echo bash", "bash", std::nullopt},
      {"echo one | cat; echo two >&2; exit 7", "one", "exit status 7: two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    Result<std::string> r = RunOutputShell(c.commandLine);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.error ? std::optional(r.error->message) : std::nullopt, c.error);
  }
}

// Whatever directory and environment the operator (or `sudo -E`) hands us, a child
// starts in "/" and sees only the kept variables and the account it runs as.
TEST(ChildStartTest, StartsInRootWithTheCleanedEnvironment) {
  struct Var {
    const char* name;
    const char* value;
    bool kept;
  };
  const Var vars[] = {
      {"BASH_ENV", "/tmp/x", false},  {"ENV", "/tmp/x", false},         {"SHELLOPTS", "xtrace", false},
      {"BASHOPTS", "extglob", false}, {"CDPATH", "/tmp", false},        {"GLOBIGNORE", "*", false},
      {"PYTHONPATH", "/tmp", false},  {"PYTHONSTARTUP", "/tmp", false}, {"PERL5LIB", "/tmp", false},
      {"PERL5OPT", "-d", false},      {"RUBYOPT", "-r/tmp/x", false},   {"TAR_OPTIONS", "--to-command=x", false},
      {"GZIP", "-S x", false},        {"LD_PRELOAD", "/tmp/x.so", false}, {"CURL_HOME", "/tmp", false},
      {"PAGER", "/tmp/x", false},     {"TMPDIR", "/tmp/x", false},      {"DOCKER_HOST", "tcp://x", false},
      {"HOME", "/tmp/elsewhere", false}, {"USER", "nobody", false},     {"TERM", "vt220", true},
      {"LANG", "C.UTF-8", true},      {"LC_TIME", "C", true},           {"TZ", "UTC", true},
      {"https_proxy", "http://127.0.0.1:3128", true},
  };
  for (const Var& v : vars) ::setenv(v.name, v.value, 1);
  ASSERT_EQ(::chdir("/tmp"), 0);
  const auto pwd = RunOutput("pwd", {"-P"});
  const auto env = RunOutput("env", {});
  const auto bashPwd = RunOutputShell("pwd");
  ASSERT_EQ(::chdir("/"), 0);
  for (const Var& v : vars) ::unsetenv(v.name);
  ::setenv("HOME", "/root", 1);

  EXPECT_EQ(pwd.value, "/");
  EXPECT_EQ(bashPwd.value, "/");
  ASSERT_TRUE(env.ok());
  const std::string lines = "\n" + env.value + "\n";
  for (const Var& v : vars) {
    SCOPED_TRACE(v.name);
    const bool found = lines.find("\n" + std::string(v.name) + "=" + v.value + "\n") != std::string::npos;
    EXPECT_EQ(found, v.kept);
  }
  // The sandbox runs us as root.
  EXPECT_NE(lines.find("\nHOME=/root\n"), std::string::npos);
  EXPECT_NE(lines.find("\nUSER=root\n"), std::string::npos);
  EXPECT_NE(lines.find("\nLOGNAME=root\n"), std::string::npos);
  EXPECT_NE(lines.find("\nPATH="), std::string::npos);
}

TEST(RunCombinedTest, InterleavesBothStreamsAndReportsTheBareReason) {
  const std::vector<RunCase> cases = {
      {"sh", {"-c", "printf ' a\\n'; printf 'b\\n' >&2; printf 'c\\n'; printf 'd \\n' >&2"},
       "a\nb\nc\nd", std::nullopt},
      {"sh", {"-c", "echo out; echo err >&2; exit 4"}, "out\nerr", "exit status 4"},
      {"sh", {"-c", "echo bye >&2; kill -TERM $$"}, "bye", "signal: terminated"},
      {"cat", {}, "", std::nullopt},
      {kMissing, {}, "", std::string(kMissing) + ": Programm nicht gefunden"},
  };
  expectRuns(RunCombined, cases);
}

TEST(RunCombinedTest, FailureReadsOutputThenReason) {
  const Result<std::string> r = RunCombined("sh", {"-c", "echo ' Name ungültig ' >&2; exit 1"});
  EXPECT_EQ(CombinedRunError(r).message, "Name ungültig: exit status 1");
}

// A shell keeps a signal ignored if it was ignored on entry, so each child here only
// dies if it started with the default action although we ignore or block the signal.
TEST(RunOutputTest, ChildGetsDefaultSignalsWhateverWeIgnoreOrBlock) {
  struct Case {
    int sig;
    const char* name;
    bool block;  // block instead of ignore
    std::string error;
  };
  const std::vector<Case> cases = {
      {SIGINT, "INT", false, "signal: interrupt: "},
      {SIGQUIT, "QUIT", false, "signal: quit: "},
      {SIGPIPE, "PIPE", false, "signal: broken pipe: "},
      {SIGHUP, "HUP", false, "signal: hangup: "},
      {SIGTERM, "TERM", false, "signal: terminated: "},
      {SIGTERM, "TERM", true, "signal: terminated: "},
      {SIGINT, "INT", true, "signal: interrupt: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.block ? " blocked" : " ignored"));
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, c.sig);
    std::optional<ScopedHandler> ignore;
    if (c.block) {
      ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &set, nullptr), 0);
    } else {
      ignore.emplace(c.sig, SIG_IGN);
    }
    const std::string script = std::string("kill -") + c.name + " $$; echo survived";
    Result<std::string> r = RunOutput("sh", {"-c", script});
    if (c.block) ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    EXPECT_EQ(r.value, "");
    EXPECT_EQ(messageOf(r.error), c.error);
  }
}

TEST(RunInteractiveTest, ReturnsTheExitReason) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"sh", {"-c", "exit 0"}, std::nullopt},
      {"sh", {"-c", "exit 5"}, "exit status 5"},
      {"sh", {"-c", "kill -TERM $$"}, "signal: terminated"},
      // We ignore SIGINT and SIGQUIT meanwhile; the child must not.
      {"sh", {"-c", "kill -INT $$; exit 0"}, "signal: interrupt"},
      {"sh", {"-c", "kill -QUIT $$; exit 0"}, "signal: quit"},
      {kMissing, {}, std::string(kMissing) + ": Programm nicht gefunden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args.back()));
    Status s = RunInteractive(c.program, c.args);
    EXPECT_EQ(s ? std::optional(s->message) : std::nullopt, c.error);
    ExpectNoChildLeft();
  }
  EXPECT_EQ(messageOf(RunInteractiveShell("[[ -n $BASH_VERSION ]] && exit 6")), "exit status 6");
}

// A recording handler rather than the default action, so a signal that got through
// is seen even where the kernel would spare us (as a namespace's init).
TEST(RunInteractiveTest, IgnoresInterruptsWhileTheChildRunsAndRestoresOurHandler) {
  struct Case {
    int sig;
    std::string commandLine;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {SIGINT, "kill -INT $PPID", std::nullopt},
      {SIGQUIT, "kill -QUIT $PPID", std::nullopt},
      {SIGINT, "kill -INT $PPID; exit 9", "exit status 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    ScopedHandler record(c.sig, Record);
    const struct sigaction before = ActionOf(c.sig);
    Status s = RunInteractiveShell(c.commandLine);
    EXPECT_EQ(s ? std::optional(s->message) : std::nullopt, c.error);
    EXPECT_EQ(gCaught[c.sig], 0);
    const struct sigaction after = ActionOf(c.sig);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(after.sa_flags, before.sa_flags);
    ::raise(c.sig);
    EXPECT_EQ(gCaught[c.sig], 1);
  }
}

TEST(RunInteractiveTest, RestoresOurHandlersWhenTheProgramIsMissing) {
  ScopedHandler recordInt(SIGINT, Record);
  ScopedHandler recordQuit(SIGQUIT, Record);
  EXPECT_EQ(messageOf(RunInteractive(kMissing, {})),
            std::string(kMissing) + ": Programm nicht gefunden");
  EXPECT_EQ(ActionOf(SIGINT).sa_handler, &Record);
  EXPECT_EQ(ActionOf(SIGQUIT).sa_handler, &Record);
}

TEST(ScopedIgnoreInterruptsTest, IgnoresWhileAliveAndRestoresInNestedOrder) {
  ScopedHandler recordInt(SIGINT, Record);
  ScopedHandler recordQuit(SIGQUIT, Record);
  {
    ScopedIgnoreInterrupts outer;
    {
      ScopedIgnoreInterrupts inner;
      EXPECT_EQ(ActionOf(SIGINT).sa_handler, SIG_IGN);
      EXPECT_EQ(ActionOf(SIGQUIT).sa_handler, SIG_IGN);
    }
    EXPECT_EQ(ActionOf(SIGINT).sa_handler, SIG_IGN);
    EXPECT_EQ(ActionOf(SIGQUIT).sa_handler, SIG_IGN);
    ::raise(SIGINT);
    ::raise(SIGQUIT);
  }
  EXPECT_EQ(ActionOf(SIGINT).sa_handler, &Record);
  EXPECT_EQ(ActionOf(SIGQUIT).sa_handler, &Record);
  EXPECT_EQ(gCaught[SIGINT], 0);
  EXPECT_EQ(gCaught[SIGQUIT], 0);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// ---- What a child inherits and what a wait watches ----------------------------------

// Waits for pid at most `seconds`, polling; its status, or nothing when it had to be killed.
std::optional<int> reap(pid_t pid, int seconds) {
  int status = 0;
  if (testing::PollUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(seconds))) {
    return status;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

// The descriptors `ls /proc/self/fd` shows: only 0-2, and the 3 it lists them through.
TEST(ChildStartTest, OnlyTheStandardStreamsAreInherited) {
  const int file = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as a careless parent leaves it
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(file, 7), 7);
  ::close(file);
  const std::vector<std::string> want = {"0", "1", "2", "3"};
  const auto listed = [](const std::string& out) { return Split(TrimSpace(out), '\n'); };
  EXPECT_EQ(listed(RunOutput("ls", {"/proc/self/fd"}).value), want);
  EXPECT_EQ(listed(RunCombined("ls", {"/proc/self/fd"}).value), want);
  const std::string path = "/tmp/process-test-fds";
  const Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(out.open());
  EXPECT_EQ(messageOf(RunToFile("ls", {"/proc/self/fd"}, out.get())), "<none>");
  EXPECT_EQ(listed(ReadFile(path).value_or("")), want);
  {
    testing::TerminalCapture terminal;
    EXPECT_EQ(messageOf(RunInteractive("ls", {"/proc/self/fd"})), "<none>");
    EXPECT_EQ(listed(terminal.text()), want);
  }
  ::close(7);
  ::unlink(path.c_str());
}

// SIGTERM or SIGHUP while the caller holds them back and a child hangs: the child is
// ended after its grace, the caller's code after the run still runs, then the signal
// ends the process.
TEST(ChildWaitTest, AHeldTerminationEndsAHungChild) {
  enum class Run { kOutput, kInteractive, kGrandchildHoldsThePipe };
  struct Case {
    std::string name;
    int sig;
    Run run;
    std::string error;
  };
  const Case cases[] = {
      {"SIGTERM, captured", SIGTERM, Run::kOutput, "signal: terminated: "},
      {"SIGHUP, attached", SIGHUP, Run::kInteractive, "signal: terminated"},
      {"SIGTERM, a grandchild keeps the output open", SIGTERM, Run::kGrandchildHoldsThePipe, "signal: terminated: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Blocked before the fork, so the signal can only wait for the child's holder.
    sigset_t held;
    ::sigemptyset(&held);
    ::sigaddset(&held, c.sig);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &held, nullptr), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      Status err = c.run == Run::kOutput        ? RunOutput("sleep", {"60"}).error
                   : c.run == Run::kInteractive ? RunInteractive("sleep", {"60"})
                                                : RunOutput("bash", {"-c", "sleep 60; true"}).error;
      const std::string text = messageOf(err);
      (void)!::write(report[1], text.data(), text.size());
      ::close(report[1]);
      ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);  // the held signal ends us here
      std::_Exit(3);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    ::close(report[1]);
    ASSERT_EQ(::kill(pid, c.sig), 0);
    const std::optional<int> status = reap(pid, 30);
    ASSERT_TRUE(status.has_value()) << "the hung child kept it";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.sig) << *status;
    std::string text(256, '\0');
    const ssize_t n = ::read(report[0], text.data(), text.size());
    ::close(report[0]);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(text, c.error);
  }
}

// With no hold of the caller's: the attached child is ended before the signal ends us,
// so nothing is left running on the terminal of a session that is gone.
TEST(ChildWaitTest, ATerminationDuringAnAttachedRunEndsTheChildFirst) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    const std::vector<std::string> sleeper = {"sleep", "3737." + std::to_string(sig)};
    const pid_t pid = ::fork();
    if (pid == 0) {
      (void)RunInteractive(sleeper[0], {sleeper[1]});
      std::_Exit(3);
    }
    ASSERT_TRUE(testing::PollUntil([&] { return testing::ProcessRuns(sleeper); }, std::chrono::seconds(10)));
    ASSERT_EQ(::kill(pid, sig), 0);
    const std::optional<int> status = reap(pid, 30);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << *status;
    EXPECT_FALSE(testing::ProcessRuns(sleeper)) << "the attached child outlived the shell";
  }
}

// An ignored SIGCHLD, inherited from whoever started us, makes the kernel reap every
// child before we can wait for it; reset at the start, every run is waited for again.
TEST(ChildWaitTest, AnInheritedIgnoredChildSignalIsReset) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGCHLD, SIG_IGN);
    const bool failsIgnored = !RunOutput("true", {}).ok();
    ResetChildSignal();
    const bool worksReset = RunOutput("true", {}).ok() && RunOutput("sh", {"-c", "exit 4"}).error &&
                            messageOf(RunOutput("sh", {"-c", "exit 4"}).error) == "exit status 4: ";
    std::_Exit(failsIgnored && worksReset ? 0 : 1);
  }
  const std::optional<int> status = reap(pid, 30);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace korvane
