/*
 * Runs a model in one thread around poll(). Messages wait in a queue, each goes through Update,
 * the command it returns may queue more or start a timer or a worker thread, and once the queue is
 * empty a changed screen is drawn and the loop sleeps. Two pipes can end that sleep, one written
 * by the signal handlers and one by the workers, so both hand over their news without touching the
 * model. Handlers must be in place before the terminal is taken and stay until it is given back.
 */
#include "tui/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "core/fd.h"
#include "core/signals.h"
#include "tui/keys.h"
#include "tui/renderer.h"
#include "tui/terminal.h"

namespace korvane::tui {
namespace {

using Clock = std::chrono::steady_clock;

// ---- Signals -------------------------------------------------------------------

constexpr int kWatched[] = {SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The write end of the running loop's signal pipe, global because a handler gets no argument of
// its own; -1 while no SignalWatch exists.
int gSignalWrite = -1;
// Set by the first terminating signal and cleared when the loop has read it from the pipe.
volatile sig_atomic_t gFatalPending = 0;
// The crash handlers, where a handler finds the action each signal had before.
std::optional<ScopedSignalActions> gCrashActions;

// SIGINT is left out: it quits the loop too, but leaves RunOutcome::signal at 0.
bool EndsProgram(int sig) { return sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT; }

// Passes the signal number on as one byte, SIGTERM as 15 on Linux, so the real work is done in the
// loop and not in handler context.
extern "C" void OnWatchedSignal(int sig) {
  if (EndsProgram(sig)) {
    if (gFatalPending) {
      // The loop has not come round to the first one (it may be stuck): end here.
      EmergencyRestoreTerminal();
      ::signal(sig, SIG_DFL);
      ::raise(sig);
      // A signal is blocked while its own handler runs, so the raised one is delivered, with the
      // default action, as this returns.
      return;
    }
    gFatalPending = 1;
  }
  // write() may change errno while the interrupted code is about to read its own value.
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(gSignalWrite, &byte, 1);
  errno = savedErrno;
}

// Gives the terminal back first, then lets the signal take its former course. On Linux si_code is
// 0 for kill() and negative for tgkill(), which abort() uses, so those are raised again; faults
// found by the kernel carry a positive code.
extern "C" void OnCrashSignal(int sig, siginfo_t* info, void*) {
  EmergencyRestoreTerminal();
  const struct sigaction* previous = gCrashActions ? gCrashActions->previous(sig) : nullptr;
  if (previous != nullptr) {
    ::sigaction(sig, previous, nullptr);
  } else {
    ::signal(sig, SIG_DFL);
  }
  // A fault raised by the CPU repeats when the handler returns and meets the previous
  // handler; a signal sent by someone has to be sent again.
  if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

// Handlers and the self-pipe for as long as the loop runs.
class SignalWatch {
 public:
  // The order counts: gSignalWrite has its descriptor before a handler can use it, and the
  // alternate stack exists before the handlers that run on it.
  SignalWatch() {
    int fds[2];
    // Non-blocking, so a handler never hangs on a full pipe and Drain() stops at an empty one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = MakeError(std::string("Signale: ") + std::strerror(errno));
      return;
    }
    read_ = Fd(fds[0]);
    write_ = Fd(fds[1]);
    gSignalWrite = fds[1];
    gFatalPending = 0;
    InstallAltStack();
    watched_.emplace(kWatched, SignalHandler(OnWatchedSignal, SA_RESTART));
    // A watch that finds crash handlers already in place leaves them alone, here and in the
    // destructor.
    if (!gCrashActions) {
      gCrashActions.emplace(kCrash, SignalInfoHandler(OnCrashSignal, SA_ONSTACK));
      ownsCrashActions_ = true;
    }
  }

  // Undoes the handlers before the descriptor they write to goes. The alternate stack is switched
  // off here because its memory is freed right after, with the members.
  ~SignalWatch() {
    watched_.reset();
    if (ownsCrashActions_) gCrashActions.reset();
    gSignalWrite = -1;
    if (altStack_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
  }

  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int fd() const { return read_.get(); }

  // Reads until the pipe is empty, so one wake-up takes every waiting signal in the order of
  // arrival.
  std::vector<int> Drain() {
    std::vector<int> out;
    unsigned char buf[64];
    ssize_t n;
    while ((n = ::read(read_.get(), buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
  }

  // From here on a further terminating signal goes through the pipe again and does not end the
  // process on the spot.
  void FatalHandled() { gFatalPending = 0; }

  Status error;

 private:
  // A stack overflow must still be able to give the terminal back.
  void InstallAltStack() {
    stack_t current{};
    // Without SS_DISABLE the thread already has an alternate stack. It is kept, and altStack_
    // stays null so that the destructor does not switch it off.
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    altStack_ = std::make_unique<char[]>(kAltStackSize);
    stack_t ss{};
    ss.ss_sp = altStack_.get();
    ss.ss_size = kAltStackSize;
    if (::sigaltstack(&ss, nullptr) != 0) altStack_.reset();
  }

  static constexpr std::size_t kAltStackSize = 64 * 1024;
  Fd read_;
  Fd write_;  // the handlers write through gSignalWrite, a copy of it
  std::unique_ptr<char[]> altStack_;
  std::optional<ScopedSignalActions> watched_;
  bool ownsCrashActions_ = false;
};

// ---- Messages from background threads ------------------------------------------

// Work that threw instead of producing its message.
struct WorkFailed final : AppMsg {
  explicit WorkFailed(std::string reason) : what(std::move(reason)) {}
  std::string what;
};

// Shared with the worker threads, which may outlive the loop: the pipe stays open
// until the last of them is done, so a late result never writes into a reused fd.
class Inbox {
 public:
  Inbox() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      read_ = Fd(fds[0]);
      write_ = Fd(fds[1]);
    }
  }
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  bool ok() const { return read_.open(); }
  int fd() const { return read_.get(); }

  // Called from the workers. The message is stored before the byte is written, so the woken loop
  // finds it. A byte lost to a full pipe does no harm, since the unread ones already wake the
  // loop.
  void Push(Msg msg) {
    {
      std::lock_guard lock(mu_);
      messages_.push_back(std::move(msg));
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(write_.get(), &byte, 1);
  }

  // Empties the pipe first and takes the messages second. The other way round, a push in between
  // would lose its byte and its message would lie there until something else woke the loop; this
  // way the worst case is one wake-up for nothing.
  std::deque<Msg> Take() {
    char buf[64];
    while (::read(read_.get(), buf, sizeof buf) > 0) {
    }
    std::lock_guard lock(mu_);
    return std::exchange(messages_, {});
  }

 private:
  std::mutex mu_;
  std::deque<Msg> messages_;
  Fd read_;
  Fd write_;
};

// ---- The loop ------------------------------------------------------------------

struct Timer {
  Clock::time_point at;
  std::uint64_t seq;
  Cmd cmd;
  // Reversed for the priority queue, which then has the earliest deadline on top. Of two timers
  // due at the same instant, the one with seq 3 fires before the one with seq 4.
  bool operator>(const Timer& o) const { return at != o.at ? at > o.at : seq > o.seq; }
};

// Borrows the model, the options and the terminal, which must outlive it; `signals` is null when
// the caller wants none caught.
class Loop {
 public:
  Loop(Model& model, const ProgramOptions& options, Terminal& terminal, SignalWatch* signals)
      : model_(model), options_(options), terminal_(terminal), signals_(signals), inbox_(std::make_shared<Inbox>()) {
    renderer_.SetGlyphProfile(options.glyphs);
  }

  RunOutcome Run() {
    if (!inbox_->ok()) return Failed(std::string("Ereigniskanal: ") + std::strerror(errno));
    SignalWatch* signals = signals_;
    std::tie(width_, height_) = terminal_.Size();
    // Queued ahead of anything Init() asks for, so the size is the first message Update sees.
    queue_.push_back(WindowSizeMsg{width_, height_});
    Execute(model_.Init());

    while (true) {
      // 1. Every waiting message through Update, then one fresh frame.
      while (!queue_.empty() && !quit_) {
        Msg msg = std::move(queue_.front());
        queue_.pop_front();
        if (const auto* failed = AppMsgAs<WorkFailed>(msg)) {
          return Failed("Hintergrundaufgabe: " + failed->what);
        }
        // A message command joins the end of the queue and is handled before the next frame, so a
        // burst of messages costs one drawing.
        Execute(model_.Update(msg));
        dirty_ = true;
      }
      // Quitting draws no last frame and drops the messages still queued.
      if (quit_) return outcome_;
      if (dirty_) {
        if (auto err = terminal_.Write(renderer_.Render(model_.View(), width_, height_))) {
          return RunOutcome{err, 0};
        }
        dirty_ = false;
      }

      // 2. Wait for input, a signal, a result or the next deadline.
      struct pollfd fds[3] = {{terminal_.input(), POLLIN, 0},
                              {inbox_->fd(), POLLIN, 0},
                              {signals ? signals->fd() : -1, POLLIN, 0}};
      const int ready = ::poll(fds, 3, Timeout());
      // poll() is not restarted after a handler, even with SA_RESTART. EINTR is therefore normal,
      // and the signal's byte is waiting in the pipe for the next pass.
      if (ready < 0 && errno != EINTR) return Failed(std::string("poll: ") + std::strerror(errno));

      // 3. Collect what arrived.
      if (signals && (fds[2].revents & POLLIN)) {
        for (int sig : signals->Drain()) {
          HandleSignal(sig, *signals);
          if (quit_) return outcome_;
        }
      }
      if (fds[1].revents & POLLIN) {
        for (Msg& msg : inbox_->Take()) queue_.push_back(std::move(msg));
      }
      // A hang-up or error is reported without being asked for and would end each poll() at once.
      // Reading turns it into an end of input or an error that ends the loop.
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        if (auto err = ReadInput()) return RunOutcome{err, 0};
      }
      FireTimers();
      // Checked after ReadInput(), which moves or clears the deadline, so a sequence whose rest
      // has just arrived is not split into Esc and plain keys.
      if (escDeadline_ && Clock::now() >= *escDeadline_) {
        for (KeyMsg& key : decoder_.Flush()) queue_.push_back(std::move(key));
        escDeadline_.reset();
      }
    }
  }

 private:
  RunOutcome Failed(std::string message) { return RunOutcome{MakeError(std::move(message)), 0}; }

  void Execute(const Cmd& cmd) {
    switch (cmd.kind()) {
      case Cmd::Kind::None:
        break;
      case Cmd::Kind::Quit:
        quit_ = true;
        break;
      case Cmd::Kind::Message:
        queue_.push_back(cmd.Produce());
        break;
      case Cmd::Kind::Timer:
        timers_.push(Timer{Clock::now() + cmd.delay(), nextTimer_++, cmd});
        break;
      case Cmd::Kind::Batch:
        // A quit inside a batch does not stop the commands after it: they are still carried out,
        // but their messages are no longer read.
        for (const Cmd& c : cmd.commands()) Execute(c);
        break;
      case Cmd::Kind::Work:
        StartWork(cmd);
        break;
    }
  }

  // Each piece of work gets a thread of its own and is never waited for.
  void StartWork(const Cmd& cmd) {
    // The thread holds the inbox and its own copy of the command, nothing of the Loop, because it
    // may still run after the loop is gone.
    std::shared_ptr<Inbox> inbox = inbox_;
    try {
      std::thread([inbox, cmd] {
        // An exception that leaves a thread function ends the process, so it travels to the loop
        // as a message instead.
        try {
          inbox->Push(cmd.Produce());
        } catch (const std::exception& e) {
          inbox->Push(MakeMsg(WorkFailed(e.what())));
        } catch (...) {
          inbox->Push(MakeMsg(WorkFailed("unbekannter Fehler")));
        }
      }).detach();
    } catch (const std::exception& e) {
      queue_.push_back(MakeMsg(WorkFailed(e.what())));
    }
  }

  // Milliseconds for poll(): 0 when messages wait, -1 to sleep without limit when nothing is due,
  // otherwise the time to the nearer of the Esc deadline and the first timer.
  int Timeout() const {
    std::optional<Clock::time_point> next = escDeadline_;
    if (!timers_.empty() && (!next || timers_.top().at < *next)) next = timers_.top().at;
    if (!queue_.empty()) return 0;
    if (!next) return -1;
    // Rounded up: 0.4 ms cut down to 0 would make the loop spin until the deadline.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    // An overdue deadline gives 0. A wait above a minute is cut to one, and the next pass works
    // out the rest.
    return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
  }

  void FireTimers() {
    const Clock::time_point now = Clock::now();
    while (!timers_.empty() && timers_.top().at <= now) {
      // The message is produced before pop(), which destroys the timer that top() refers to.
      queue_.push_back(timers_.top().cmd.Produce());
      timers_.pop();
    }
  }

  Status ReadInput() {
    char buf[4096];
    const ssize_t n = ::read(terminal_.input(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
    if (n <= 0) {
      return MakeError(n == 0 ? std::string("Terminal-Eingabe geschlossen")
                              : std::string("Terminal-Eingabe: ") + std::strerror(errno));
    }
    for (KeyMsg& key : decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
      queue_.push_back(std::move(key));
    }
    // Each read that leaves bytes held starts the wait anew. With 50 ms, reads at 0 and 30 ms put
    // the deadline at 80 ms.
    if (decoder_.Pending()) {
      escDeadline_ = Clock::now() + options_.escTimeout;
    } else {
      escDeadline_.reset();
    }
    return std::nullopt;
  }

  void HandleSignal(int sig, SignalWatch& signals) {
    switch (sig) {
      case SIGWINCH:
        std::tie(width_, height_) = terminal_.Size();
        queue_.push_back(WindowSizeMsg{width_, height_});
        // Forces a full redraw even when the size comes out unchanged, where Render would see no
        // reason for one.
        renderer_.Invalidate();
        break;
      case SIGINT:  // the same as Ctrl+C on the keyboard
        quit_ = true;
        break;
      case SIGTSTP:
        // Give the terminal back while stopped, take it again on continue.
        terminal_.Restore();
        ::raise(SIGSTOP);
        // Runs once the process is continued. SIGCONT has its own handler as well, so its byte
        // brings a second Resume() on a later pass.
        Resume();
        break;
      case SIGCONT:
        Resume();
        break;
      default:
        if (EndsProgram(sig)) {
          signals.FatalHandled();
          outcome_.signal = sig;
          quit_ = true;
        }
        break;
    }
  }

  // While the process was stopped the window may have changed size and others may have written to
  // the screen, so the size is read again and nothing on the screen is relied on.
  void Resume() {
    if (auto err = terminal_.Resume()) {
      outcome_.error = err;
      quit_ = true;
      return;
    }
    std::tie(width_, height_) = terminal_.Size();
    queue_.push_back(WindowSizeMsg{width_, height_});
    renderer_.Invalidate();
    dirty_ = true;
  }

  Model& model_;
  const ProgramOptions& options_;
  Terminal& terminal_;
  SignalWatch* signals_;
  std::shared_ptr<Inbox> inbox_;
  std::deque<Msg> queue_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
  std::uint64_t nextTimer_ = 0;
  KeyDecoder decoder_;
  std::optional<Clock::time_point> escDeadline_;
  Renderer renderer_;
  int width_ = 80;
  int height_ = 24;
  bool dirty_ = true;
  bool quit_ = false;
  RunOutcome outcome_;
};

}  // namespace

RunOutcome Run(Model& model, const ProgramOptions& options) {
  // Handlers first and terminal second, given back in the opposite order, so no
  // signal finds the terminal taken over without a handler to give it back.
  std::optional<SignalWatch> signals;
  if (options.catchSignals) {
    signals.emplace();
    if (signals->error) return RunOutcome{signals->error, 0};
  }
  auto terminal = Terminal::Open(options.input, options.output, options.altScreen);
  if (!terminal.ok()) return RunOutcome{terminal.error, 0};
  RunOutcome outcome;
  // An exception from the model must not skip the Restore() below, so it becomes an ordinary
  // error.
  try {
    outcome = Loop(model, options, *terminal.value, signals ? &*signals : nullptr).Run();
  } catch (const std::exception& e) {
    outcome = RunOutcome{MakeError(e.what()), 0};
  }
  terminal.value->Restore();
  return outcome;
}

}  // namespace korvane::tui
