#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/fd.h"
#include "core/text.h"

namespace korvane {
namespace {

// Signals a child must start with at their default action, whatever we ignore.
constexpr std::array kDefaultSignals{SIGINT,  SIGQUIT, SIGPIPE, SIGTSTP,
                                     SIGTTIN, SIGTTOU, SIGHUP,  SIGTERM};

struct Pipe {
  Fd read;
  Fd write;
};

// Returns 0 or the error number; both ends are close-on-exec so no other child inherits them.
int openPipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  p.read = Fd(fds[0]);
  p.write = Fd(fds[1]);
  return 0;
}

// Variables a child may take over from our environment. Everything else (BASH_ENV,
// PYTHON*, LD_*, PAGER, TMPDIR, DOCKER_*, ...) could make a program run other code or
// read other inputs, and under `sudo -E` another account sets it. The proxies stay:
// they steer where traffic goes, never what runs, and an appliance behind one needs them.
constexpr std::string_view kKeptVariables[] = {
    "PATH",       "TERM",        "LANG",      "LANGUAGE",  "TZ",          "COLUMNS",     "LINES",
    "http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",    "HTTP_PROXY",  "HTTPS_PROXY",
    "FTP_PROXY",  "ALL_PROXY",   "NO_PROXY"};

bool keptVariable(std::string_view entry) {
  const std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view name = entry.substr(0, eq);
  if (name.starts_with("LC_")) return true;
  for (const std::string_view kept : kKeptVariables) {
    if (name == kept) return true;
  }
  return false;
}

// HOME, USER and LOGNAME name the account we run as, whatever the caller's environment
// says, so no child reads its start-up files from a directory another account owns.
std::vector<std::string> accountVariables() {
  const uid_t uid = ::geteuid();
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::array<char, 4096> buf{};
  const bool known = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr;
  const std::string name = known ? pw.pw_name : std::to_string(uid);
  return {"HOME=" + std::string(known && pw.pw_dir[0] == '/' ? pw.pw_dir : "/"), "USER=" + name, "LOGNAME=" + name};
}

// Looked up once: a passwd lookup may go to a directory service, and we never change account.
const std::vector<std::string>& account() {
  static const std::vector<std::string> variables = accountVariables();
  return variables;
}

// Where the child's standard streams go.
enum class Streams {
  kInherit,   // ours
  kSeparate,  // stdin /dev/null, stdout and stderr on two pipes
  kCombined,  // stdin /dev/null, stdout and stderr on one pipe
  kToFile,    // stdin /dev/null, stdout to a descriptor of the caller's, stderr on a pipe
  kFed,       // stdin the read end of a pipe we write to, stdout and stderr ours
};

// "<program>: <what>: <strerror>", for failures on our side rather than the child's.
Error systemError(std::string_view program, std::string_view what, int err) {
  return MakeError(std::string(program) + ": " + std::string(what) + ": " + std::strerror(err));
}

Error startError(std::string_view program, int err) {
  if (err == ENOENT) return MakeError(std::string(program) + ": Programm nicht gefunden");
  return systemError(program, "konnte nicht gestartet werden", err);
}

// "signal: interrupt" and the like.
std::string signalReason(int sig) { return "signal: " + ToLowerASCII(::strsignal(sig)); }

// How long a child may still run once a termination we hold back has arrived: enough to
// finish a start or a stop of a service, not so long that a hung child keeps us.
constexpr auto kTerminationGrace = std::chrono::seconds(5);

// A signalfd for the termination signals the calling thread blocks (ScopedHoldTermination
// and the like), never read: a signal stays pending for the holder, and the descriptor
// only tells a wait that one came. Nothing when none is blocked.
Fd heldTerminations() {
  sigset_t blocked;
  sigset_t watched;
  ::sigemptyset(&watched);
  if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) return {};
  for (const int sig : kTerminationSignals) {
    if (::sigismember(&blocked, sig) == 1) ::sigaddset(&watched, sig);
  }
  if (::sigisemptyset(&watched) == 1) return {};
  return Fd(::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK));
}

// What a wait for one child must not sleep through: its end (a pidfd) and a termination
// we hold back. Once such a signal is pending the child gets kTerminationGrace to end,
// then SIGTERM, and SIGKILL after as long again; then the holder's clean-up runs and the
// signal ends us. Without a pidfd (an old kernel) a wait blocks as it always did.
class ChildWatch {
 public:
  // `grace`: how long the child may still run once a held termination has come.
  explicit ChildWatch(pid_t pid, std::chrono::seconds grace = kTerminationGrace)
      : pid_(pid), grace_(grace), exit_(::pidfd_open(pid, 0)), held_(heldTerminations()) {}

  // The child is being ended: a wait for its output stops once it is gone.
  bool ending() const { return deadline_.has_value() || step_ > 0; }

  // One poll over `streams` (fd -1 is skipped) and the watch's own descriptors, with
  // the escalation's timeout. poll's result, or -1 with errno.
  int poll(std::span<pollfd> streams) {
    std::array<pollfd, 4> all{};
    for (std::size_t i = 0; i < streams.size() && i < 2; ++i) all[i] = streams[i];
    for (std::size_t i = streams.size(); i < 2; ++i) all[i] = {-1, 0, 0};
    // The pidfd only while the child is being ended: it stays readable once the child is gone.
    all[2] = {exit_.open() && (ending() || streams.empty()) ? exit_.get() : -1, POLLIN, 0};
    all[3] = {held_.get(), POLLIN, 0};
    const int rc = ::poll(all.data(), all.size(), timeoutMs());
    if (rc < 0) return rc;
    for (std::size_t i = 0; i < streams.size() && i < 2; ++i) streams[i].revents = all[i].revents;
    if (all[2].revents != 0) exited_ = true;
    if (all[3].revents != 0) {
      held_.reset();
      deadline_ = std::chrono::steady_clock::now() + grace_;
    }
    escalate();
    return rc;
  }

  bool exited() const { return exited_; }
  bool canWatch() const { return exit_.open(); }

 private:
  int timeoutMs() const {
    if (!deadline_) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()) + 1);
  }

  void escalate() {
    if (!deadline_ || std::chrono::steady_clock::now() < *deadline_) return;
    const int sig = step_ == 0 ? SIGTERM : SIGKILL;
    // The pidfd names this child even after its pid was reused; without one, the pid.
    if (exit_.open()) {
      ::pidfd_send_signal(exit_.get(), sig, nullptr, 0);
    } else {
      ::kill(pid_, sig);
    }
    ++step_;
    if (step_ < 2) {
      deadline_ = std::chrono::steady_clock::now() + kTerminationGrace;
    } else {
      deadline_.reset();
    }
  }

  pid_t pid_;
  std::chrono::seconds grace_;
  Fd exit_;
  Fd held_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  int step_ = 0;
  bool exited_ = false;
};

// Waits for pid, retrying on EINTR; the reason it failed, if it did.
Status waitFor(pid_t pid, std::string_view program, ChildWatch& watch) {
  // 1. Until it has ended, watching a held termination.
  while (watch.canWatch() && !watch.exited()) {
    if (watch.poll({}) < 0 && errno != EINTR) break;
  }
  // 2. Its status.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return systemError(program, "konnte nicht abgewartet werden", errno);
  }
  if (WIFSIGNALED(status)) return MakeError(signalReason(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) {
    return MakeError("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  return std::nullopt;
}

// A started child and the read ends of its output pipes. Dropping it closes the
// pipes first, so a child still writing gets EPIPE, and then reaps it.
class Child {
 public:
  Child() = default;
  Child(pid_t pid, Fd out, Fd err, std::chrono::seconds grace = kTerminationGrace)
      : pid_(pid), out_(std::move(out)), err_(std::move(err)), watch_(std::make_unique<ChildWatch>(pid, grace)) {}
  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        out_(std::move(other.out_)),
        err_(std::move(other.err_)),
        watch_(std::move(other.watch_)) {}
  Child& operator=(Child&&) = delete;
  ~Child() {
    if (pid_ > 0) (void)wait("");
  }

  Fd& out() { return out_; }
  Fd& err() { return err_; }
  ChildWatch& watch() { return *watch_; }
  // Hands the child over to a caller who waits for it.
  pid_t release() { return std::exchange(pid_, -1); }

  Status wait(std::string_view program) {
    out_.reset();
    err_.reset();
    return waitFor(std::exchange(pid_, -1), program, *watch_);
  }

 private:
  pid_t pid_ = -1;
  Fd out_;
  Fd err_;
  std::unique_ptr<ChildWatch> watch_;
};

// Owns what posix_spawnp needs besides argv; every step returns 0 or an error number.
class SpawnPlan {
 public:
  SpawnPlan() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnPlan() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  // Default dispositions and an empty mask, so nothing we ignore or block leaks into the child.
  int resetSignals() {
    sigset_t defaults;
    sigset_t empty;
    ::sigemptyset(&defaults);
    ::sigemptyset(&empty);
    for (int sig : kDefaultSignals) ::sigaddset(&defaults, sig);
    int rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr_, &empty);
    if (rc == 0) {
      rc = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    return rc;
  }

  // Every child starts in "/": the operator's working directory is no input of ours.
  int startInRoot() { return ::posix_spawn_file_actions_addchdir_np(&actions_, "/"); }

  // Last of the actions: whatever else we hold or inherited stays with us.
  int onlyStandardStreams() { return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3); }

  int redirect(int out, int err) {
    int rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
    return rc;
  }

  // The child reads `in`; it writes to `out` instead of our standard output, if given.
  int feed(int in, int out) {
    int rc = ::posix_spawn_file_actions_adddup2(&actions_, in, STDIN_FILENO);
    if (rc == 0 && out != STDOUT_FILENO) rc = ::posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
    return rc;
  }

  // `overrides` ("NAME=value") replace or join the child's environment.
  int spawn(pid_t& pid, const std::string& file, const std::vector<std::string>& args,
            const std::vector<std::string>& overrides = {}) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment(environ);
    for (const std::string& entry : overrides) {
      const std::size_t equals = entry.find('=');
      // Without its "=", an entry's empty prefix would match, and drop, every variable.
      if (equals == std::string::npos) continue;
      const std::string name = entry.substr(0, equals + 1);
      std::erase_if(env, [&](const std::string& kept) { return kept.starts_with(name); });
      env.push_back(entry);
    }
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    return ::posix_spawnp(&pid, file.c_str(), &actions_, &attr_, argv.data(), envp.data());
  }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// Starts program (PATH search, no shell) with its streams set up as asked; outFd is
// standard output for kToFile.
Result<Child> spawn(std::string_view program, const std::vector<std::string>& args, Streams streams,
                    int outFd = -1, const std::vector<std::string>& overrides = {}, int fedOutput = STDOUT_FILENO) {
  // Nobody watches a program on the terminal once the session is asked to end.
  const auto grace = streams == Streams::kInherit ? std::chrono::seconds(0) : kTerminationGrace;
  Pipe out;
  Pipe err;
  SpawnPlan plan;
  int rc = plan.resetSignals();
  if (rc == 0) rc = plan.startInRoot();
  if (rc == 0 && (streams == Streams::kSeparate || streams == Streams::kCombined)) rc = openPipe(out);
  if (rc == 0 && (streams == Streams::kSeparate || streams == Streams::kToFile)) rc = openPipe(err);
  if (rc == 0 && streams == Streams::kFed) rc = plan.feed(outFd, fedOutput);
  if (rc == 0 && streams != Streams::kInherit && streams != Streams::kFed) {
    const int stdoutFd = streams == Streams::kToFile ? outFd : out.write.get();
    rc = plan.redirect(stdoutFd, streams == Streams::kCombined ? out.write.get() : err.write.get());
  }
  if (rc == 0) rc = plan.onlyStandardStreams();
  pid_t pid = -1;
  if (rc == 0) rc = plan.spawn(pid, std::string(program), args, overrides);
  if (rc != 0) return {Child(), startError(program, rc)};
  // Our copies of the write ends close on return, so end of file comes when the child exits.
  return {Child(pid, std::move(out.read), std::move(err.read), grace), std::nullopt};
}

// Appends what one read returns; false at end of file or on failure, which sets err.
bool readChunk(const Fd& fd, std::string& data, int& err) {
  char buf[64 * 1024];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) < 0 && errno == EINTR) {
  }
  if (n < 0) err = errno;
  if (n <= 0) return false;
  data.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Reads both pipes to end of file at the same time, so a child blocked on one full
// pipe never waits for us to finish the other. Returns 0 or the error number.
int readBoth(Fd& out, std::string& outData, Fd& err, std::string& errData, ChildWatch& watch) {
  std::array<Fd*, 2> fds{&out, &err};
  std::array<std::string*, 2> data{&outData, &errData};
  int error = 0;
  // A child that was ended may leave a grandchild holding the pipes: we stop with it.
  while (error == 0 && (out.open() || err.open()) && !(watch.ending() && watch.exited())) {
    std::array<pollfd, 2> polled{};
    // A closed stream has fd -1, which poll skips.
    for (std::size_t i = 0; i < fds.size(); ++i) polled[i] = {fds[i]->get(), POLLIN, 0};
    if (watch.poll(polled) < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (polled[i].revents != 0 && !readChunk(*fds[i], *data[i], error)) fds[i]->reset();
    }
  }
  return error;
}

struct Captured {
  std::string out;
  std::string err;
  Status reason;  // why the run failed, if it did
};

Captured capture(std::string_view program, const std::vector<std::string>& args, Streams streams,
                 int outFd = -1) {
  Captured c;
  Result<Child> child = spawn(program, args, streams, outFd);
  if (child.error) {
    c.reason = child.error;
    return c;
  }
  int readError = readBoth(child.value.out(), c.out, child.value.err(), c.err, child.value.watch());
  c.reason = child.value.wait(program);
  if (!c.reason && readError != 0) {
    c.reason = systemError(program, "Ausgabe konnte nicht gelesen werden", readError);
  }
  return c;
}

}  // namespace

std::vector<std::string> ChildEnvironment(char* const* environment) {
  std::vector<std::string> env;
  for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (keptVariable(*entry)) env.emplace_back(*entry);
  }
  env.insert(env.end(), account().begin(), account().end());
  return env;
}

Result<std::string> RunOutput(std::string_view program, const std::vector<std::string>& args) {
  Captured run = capture(program, args, Streams::kSeparate);
  Result<std::string> result{TrimSpace(run.out), std::nullopt};
  if (run.reason) result.error = MakeError(run.reason->message + ": " + TrimSpace(run.err));
  return result;
}

Result<std::string> RunOutputShell(std::string_view commandLine) {
  return RunOutput("bash", {"-c", std::string(commandLine)});
}

Status RunToFile(std::string_view program, const std::vector<std::string>& args, int outFd) {
  Captured run = capture(program, args, Streams::kToFile, outFd);
  if (run.reason) return MakeError(run.reason->message + ": " + TrimSpace(run.err));
  return std::nullopt;
}

Result<std::string> RunCombined(std::string_view program, const std::vector<std::string>& args) {
  Captured run = capture(program, args, Streams::kCombined);
  return {TrimSpace(run.out), run.reason};
}

bool EndedByInterrupt(const Status& error) {
  return error && error->message.starts_with(signalReason(SIGINT));
}

Status RunInteractive(std::string_view program, const std::vector<std::string>& args) {
  ScopedIgnoreInterrupts ignoreInterrupts;
  // Held while the child runs, so that it is ended first; they take effect on return,
  // or when a caller that holds them too has finished.
  const ScopedSignalMask heldTerminations(ScopedSignalMask::kBlock, kTerminationSignals);
  Result<Child> child = spawn(program, args, Streams::kInherit);
  if (child.error) return child.error;
  return child.value.wait(program);
}

FedChild::FedChild(pid_t pid, Fd input, std::string program)
    : pid_(pid), input_(std::move(input)), program_(std::move(program)) {}

FedChild::FedChild(FedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), input_(std::move(other.input_)), program_(std::move(other.program_)) {}

FedChild::~FedChild() { (void)finish(); }

Status FedChild::finish() {
  input_.reset();
  if (pid_ <= 0) return std::nullopt;
  const pid_t pid = std::exchange(pid_, -1);
  ChildWatch watch(pid);
  return waitFor(pid, program_, watch);
}

Result<FedChild> StartFed(std::string_view program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment, int output) {
  Pipe in;
  if (const int err = openPipe(in)) return {FedChild(), startError(program, err)};
  Result<Child> child = spawn(program, args, Streams::kFed, in.read.get(), environment, output);
  if (child.error) return {FedChild(), child.error};
  return {FedChild(child.value.release(), std::move(in.write), std::string(program)), std::nullopt};
}

Status RunInteractiveShell(std::string_view commandLine) {
  return RunInteractive("bash", {"-c", std::string(commandLine)});
}

}  // namespace korvane
