// The event loop on a pseudo-terminal: messages in their order, background work,
// timers, resizes, signals, and the terminal given back on every way out.

#include "tui/program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <thread>

#include "support/pty.h"
#include "tui/keys.h"

namespace korvane::tui {
namespace {

using testing::Cooked;
using testing::Pty;
using testing::SameModes;
using namespace std::chrono_literals;

// A message of the test's own, carrying a text.
struct TextMsg final : AppMsg {
  explicit TextMsg(std::string value) : text(std::move(value)) {}
  std::string text;
};
Msg Text(std::string value) { return MakeMsg(TextMsg(std::move(value))); }

// Writes every message into its log and shows the last entry as its view.
class RecordingModel : public Model {
 public:
  Cmd init;
  // Runs after the message is logged, and its command becomes the result of Update. Ctrl+C never
  // gets here.
  std::function<Cmd(RecordingModel&, const Msg&)> onMessage;
  // Filled on the thread that runs the loop. The tests read it only after joining that thread or
  // after Run has returned, so it needs no lock.
  std::vector<std::string> log;

  Cmd Init() override { return init; }

  Cmd Update(const Msg& msg) override {
    if (const auto* size = std::get_if<WindowSizeMsg>(&msg)) {
      log.push_back("size " + std::to_string(size->width) + "x" + std::to_string(size->height));
    } else if (const auto* key = std::get_if<KeyMsg>(&msg)) {
      log.push_back("key " + key->name);
    } else if (const auto* text = AppMsgAs<TextMsg>(msg)) {
      log.push_back("msg " + text->text);
    } else {
      // Tests compare the whole log, so a message of an unexpected kind shows up as an extra entry
      // and fails them.
      log.push_back("other");
    }
    // Quits after logging but before the hook, so a test can end the loop by typing \x03 whatever
    // its hook does.
    if (const auto* key = std::get_if<KeyMsg>(&msg); key && key->name == "ctrl+c") return Cmd::Quit();
    return onMessage ? onMessage(*this, msg) : Cmd();
  }

  // The newest entry on a row of its own, so the renderer writes it whole.
  std::string View() const override {
    // With an empty log, size() - 1 would wrap around and back() would be undefined. Three entries
    // give two newlines and then the third entry on row three.
    if (log.empty()) return "";
    return std::string(log.size() - 1, '\n') + "VIEW<" + log.back() + ">";
  }
};

// Signal handlers belong to the whole process, so only tests that send signals switch them on.
ProgramOptions OptionsFor(const Pty& pty, bool catchSignals = false) {
  ProgramOptions o;
  o.input = pty.slave;
  o.output = pty.slave;
  o.escTimeout = 20ms;
  o.catchSignals = catchSignals;
  return o;
}

// The loop's thread writes the outcome as its last step, so it may be read only after the join.
struct Running {
  std::thread thread;
  RunOutcome outcome;
};

void Start(Running& r, Model& model, const ProgramOptions& options) {
  // The options are copied because callers pass a temporary that is gone once Start returns. The
  // model and the Running object are held by reference and must outlive the thread.
  r.thread = std::thread([&r, &model, options] { r.outcome = tui::Run(model, options); });
}

TEST(TuiProgram, SizeFirstThenInitThenKeysAndQuit) {
  Pty pty(100, 30);
  ASSERT_TRUE(pty.ok());
  const struct termios before = pty.Modes();
  RecordingModel model;
  model.init = Cmd::Send(Text("init"));
  Running run;
  Start(run, model, OptionsFor(pty));
  // Seeing the view proves that the loop has taken the terminal over; checking the modes earlier
  // would race with its start.
  ASSERT_TRUE(pty.WaitFor("VIEW<msg init>"));
  EXPECT_FALSE(Cooked(pty.Modes()));  // raw while running
  pty.Type("x\x1b[A");
  ASSERT_TRUE(pty.WaitFor("VIEW<key up>"));
  pty.Type("\x03");
  run.thread.join();
  EXPECT_FALSE(run.outcome.error);
  EXPECT_EQ(run.outcome.signal, 0);
  EXPECT_EQ(model.log, (std::vector<std::string>{"size 100x30", "msg init", "key x", "key up", "key ctrl+c"}));
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  pty.Drain();
  // rfind with position 0 tests for a prefix, so nothing may be written ahead of these two
  // sequences.
  EXPECT_EQ(pty.output.rfind("\x1b[?25l\x1b[?2004h", 0), 0u);  // cursor hidden, paste markers on
  EXPECT_NE(pty.output.find("\x1b[?2004l\x1b[?25h"), std::string::npos);
}

TEST(TuiProgram, LoneEscAfterTheTimeout) {
  Pty pty(80, 24);
  ASSERT_TRUE(pty.ok());
  RecordingModel model;
  Running run;
  Start(run, model, OptionsFor(pty));
  ASSERT_TRUE(pty.WaitFor("VIEW<size 80x24>"));
  pty.Type("\x1b");
  // Esc stays undecided until the 20 ms timeout. Typing \x03 before this view appears could put
  // both bytes in front of the decoder together.
  ASSERT_TRUE(pty.WaitFor("VIEW<key esc>"));
  pty.Type("\x03");
  run.thread.join();
  EXPECT_EQ(model.log, (std::vector<std::string>{"size 80x24", "key esc", "key ctrl+c"}));
}

TEST(TuiProgram, BatchOfWorkTimerAndMessage) {
  Pty pty(80, 24);
  ASSERT_TRUE(pty.ok());
  // Atomic because the worker writes it while other threads run. loopThread can be plain, as it is
  // read only after the join.
  std::atomic<std::thread::id> workThread;
  std::thread::id loopThread;
  RecordingModel model;
  // The work is listed first but sleeps on its own thread, so it must not hold up the timer or the
  // direct message. The empty command adds no log entry.
  model.init = Cmd::Batch({Cmd::Work([&] {
                             workThread = std::this_thread::get_id();
                             std::this_thread::sleep_for(30ms);
                             return Text("work");
                           }),
                           Cmd::After(10ms, [] { return Text("timer"); }), Cmd(),
                           Cmd::Send(Text("now"))});
  int seen = 0;
  model.onMessage = [&](RecordingModel&, const Msg& msg) -> Cmd {
    loopThread = std::this_thread::get_id();
    // Only text messages count, so the window size does not advance the counter and the loop quits
    // on the third text.
    if (AppMsgAs<TextMsg>(msg) && ++seen == 3) return Cmd::Quit();
    return {};
  };
  Running run;
  Start(run, model, OptionsFor(pty));
  run.thread.join();
  EXPECT_FALSE(run.outcome.error);
  // The message first, the timer after 10 ms, the work after 30 ms; each exactly once.
  EXPECT_EQ(model.log, (std::vector<std::string>{"size 80x24", "msg now", "msg timer", "msg work"}));
  EXPECT_NE(workThread.load(), loopThread);
}

TEST(TuiProgram, WorkThatThrowsEndsTheLoopWithAnError) {
  Pty pty(80, 24);
  ASSERT_TRUE(pty.ok());
  RecordingModel model;
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void.
  model.init = Cmd::Work([]() -> Msg { throw std::runtime_error("kaputt"); });
  Running run;
  Start(run, model, OptionsFor(pty));
  run.thread.join();
  ASSERT_TRUE(run.outcome.error);
  EXPECT_EQ(run.outcome.error->message, "Hintergrundaufgabe: kaputt");
  EXPECT_TRUE(Cooked(pty.Modes()));
}

TEST(TuiProgram, ResizeArrivesAsWindowSize) {
  Pty pty(80, 24);
  ASSERT_TRUE(pty.ok());
  RecordingModel model;
  Running run;
  Start(run, model, OptionsFor(pty, true));
  ASSERT_TRUE(pty.WaitFor("VIEW<size 80x24>"));
  pty.Resize(120, 40);
  ::kill(::getpid(), SIGWINCH);
  ASSERT_TRUE(pty.WaitFor("VIEW<size 120x40>"));
  // A single column cannot show the view text, so the wait below looks for the clear-screen
  // sequence instead.
  pty.Resize(1, 1);
  ::kill(::getpid(), SIGWINCH);
  ASSERT_TRUE(pty.WaitFor("\x1b[2J"));  // a resize repaints
  pty.Type("\x03");
  run.thread.join();
  EXPECT_EQ(model.log, (std::vector<std::string>{"size 80x24", "size 120x40", "size 1x1", "key ctrl+c"}));
  // Passing null as the new action makes sigaction only report the current handler.
  struct sigaction now {};
  ::sigaction(SIGWINCH, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // our handler is gone again
}

TEST(TuiProgram, SignalsEndTheLoopAndGiveTheTerminalBack) {
  struct Case {
    int sig;
    int wantSignal;  // 0: a normal end, like Ctrl+C
  };
  const Case cases[] = {{SIGINT, 0}, {SIGTERM, SIGTERM}, {SIGHUP, SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    Pty pty(80, 24);
    ASSERT_TRUE(pty.ok());
    const struct termios before = pty.Modes();
    RecordingModel model;
    Running run;
    Start(run, model, OptionsFor(pty, true));
    // The signal goes to the test process itself. Sent before the loop has its handlers in place,
    // it would end the whole test run by its default action.
    ASSERT_TRUE(pty.WaitFor("VIEW<size 80x24>"));
    ::kill(::getpid(), c.sig);
    run.thread.join();
    EXPECT_FALSE(run.outcome.error);
    EXPECT_EQ(run.outcome.signal, c.wantSignal);
    EXPECT_TRUE(SameModes(pty.Modes(), before));
  }
}

TEST(TuiProgram, ClosedInputIsAnError) {
  auto pty = std::make_unique<Pty>(80, 24);
  ASSERT_TRUE(pty->ok());
  RecordingModel model;
  Running run;
  Start(run, model, OptionsFor(*pty));
  ASSERT_TRUE(pty->WaitFor("VIEW<size 80x24>"));
  ::close(pty->master);  // the terminal hangs up
  pty->master = -1;
  run.thread.join();
  ASSERT_TRUE(run.outcome.error);
  EXPECT_EQ(run.outcome.error->message.rfind("Terminal-Eingabe", 0), 0u) << run.outcome.error->message;
}

// Runs the loop on a pipe in a child of its own session, which has no controlling
// terminal whether or not this test run has one. Returns the child's exit status
// (0, or one of the codes below) and the error text it reported.
struct DetachedRun {
  // Stays -1 when the pipe, the fork or the wait fails, or when a signal ends the child.
  int status = -1;
  std::string error;
};
constexpr int kDetachedModelGotMessages = 1;
constexpr int kDetachedNoSession = 2;
constexpr int kDetachedStillHasTerminal = 3;

DetachedRun RunWithoutControllingTerminal() {
  DetachedRun result;
  int report[2];
  if (::pipe(report) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    // A freshly forked child leads no process group, which setsid requires. The new session starts
    // without a controlling terminal, and the failed open of /dev/tty confirms it.
    if (::setsid() < 0) ::_exit(kDetachedNoSession);
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty >= 0) ::_exit(kDetachedStillHasTerminal);
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(kDetachedNoSession);
    RecordingModel model;
    ProgramOptions o;
    o.input = fds[0];
    o.output = fds[1];
    o.catchSignals = false;
    const RunOutcome outcome = tui::Run(model, o);
    const std::string text = outcome.error ? outcome.error->message : "(no error)";
    // The child works on its own copy of memory, so the error text has to travel through the pipe.
    // Leaving by _exit keeps it from running on into the remaining tests.
    if (::write(report[1], text.data(), text.size()) < 0) ::_exit(kDetachedNoSession);
    ::_exit(model.log.empty() ? 0 : kDetachedModelGotMessages);
  }
  ::close(report[1]);
  // The parent gives up its write end first, or read would never see the end of the data. Reading
  // comes before waitpid so that a child blocked on a full pipe cannot stall both.
  char buf[512];
  ssize_t n;
  while ((n = ::read(report[0], buf, sizeof buf)) > 0) result.error.append(buf, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  // After a failed fork pid is -1, which waitpid would take as any child.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

TEST(TuiProgram, NoTerminalIsAnError) {
  const DetachedRun run = RunWithoutControllingTerminal();
  ASSERT_GE(run.status, 0) << "the child did not end normally";
  ASSERT_NE(run.status, kDetachedNoSession) << "the child could not start a session of its own";
  ASSERT_NE(run.status, kDetachedStillHasTerminal) << "the child's session still has a controlling terminal";
  EXPECT_EQ(run.error.rfind("kein Terminal verfügbar", 0), 0u) << run.error;
  EXPECT_EQ(run.status, 0) << "the model got messages although the loop never started";
}

// Runs the loop in a child process on the pty; `onKey` runs in the child for every key.
pid_t StartChild(Pty& pty, std::function<void(const std::string&)> onKey) {
  const pid_t pid = ::fork();
  // The parent returns here, also with -1 when the fork failed; the child never returns and leaves
  // through _exit below.
  if (pid != 0) return pid;
  RecordingModel model;
  model.onMessage = [&](RecordingModel&, const Msg& msg) -> Cmd {
    if (const auto* key = std::get_if<KeyMsg>(&msg)) onKey(key->name);
    return {};
  };
  const RunOutcome outcome = tui::Run(model, OptionsFor(pty, true));
  ::_exit(outcome.error ? 3 : 0);
}

TEST(TuiProgram, CrashSignalsGiveTheTerminalBack) {
  struct Case {
    std::string name;
    std::function<void()> crash;
  };
  const Case cases[] = {
      {"SIGSEGV", [] { ::raise(SIGSEGV); }},
      {"abort", [] { std::abort(); }},
      {"SIGBUS from outside", [] { ::kill(::getpid(), SIGBUS); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(80, 24);
    ASSERT_TRUE(pty.ok());
    const struct termios before = pty.Modes();
    const pid_t pid = StartChild(pty, [&](const std::string& key) {
      if (key == "!") c.crash();
    });
    ASSERT_TRUE(pty.WaitFor("VIEW<size 80x24>"));
    EXPECT_FALSE(Cooked(pty.Modes()));
    pty.Type("!");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Death by a signal passes as well as a non-zero exit; only a normal end with status 0 counts
    // as no crash.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not crash";
    EXPECT_TRUE(SameModes(pty.Modes(), before));
    pty.Drain();
    EXPECT_NE(pty.output.find("\x1b[?2004l\x1b[?25h"), std::string::npos);
  }
}

TEST(TuiProgram, StoppedFromOutsideGivesTheTerminalBackAndTakesItAgain) {
  Pty pty(80, 24);
  ASSERT_TRUE(pty.ok());
  const struct termios before = pty.Modes();
  const pid_t pid = StartChild(pty, [](const std::string&) {});
  ASSERT_TRUE(pty.WaitFor("VIEW<size 80x24>"));
  ::kill(pid, SIGTSTP);
  int status = 0;
  // WUNTRACED makes waitpid report a child that is merely stopped; without it the call would
  // block, since the child is still alive.
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(SameModes(pty.Modes(), before));  // a shell would find its terminal as it left it
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(pty.WaitFor("\x1b[?25l"));  // taken over again
  ASSERT_TRUE(pty.WaitFor("VIEW<size 80x24>"));
  EXPECT_FALSE(Cooked(pty.Modes()));
  pty.Type("\x03");
  // Without WUNTRACED this waits for the real end and reaps the child.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(SameModes(pty.Modes(), before));
}

}  // namespace
}  // namespace korvane::tui
