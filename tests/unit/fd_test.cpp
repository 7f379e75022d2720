#include "core/fd.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A pipe whose buffer holds one page, so a write of more blocks or comes back short;
// `writeFlags` (O_NONBLOCK) go to the write end only.
struct SmallPipe {
  Fd read;
  Fd write;
  explicit SmallPipe(int writeFlags = 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read = Fd(fds[0]);
    write = Fd(fds[1]);
    (void)::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    (void)::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | writeFlags);
  }
};

// Everything until end of file, a few bytes per read, so the writer keeps finding the pipe full.
std::string readSlowly(int fd) {
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string pattern(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return data;
}

// The exit path of the wizard calls it from a signal handler.
static_assert(noexcept(WriteAll(0, std::string_view())));

TEST(Fd, ClosesWhenDroppedAndMovesOwnership) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    Fd a(fds[0]);
    Fd b(std::move(a));
    EXPECT_EQ(a.get(), -1);
    EXPECT_FALSE(a.open());
    EXPECT_EQ(b.get(), fds[0]);
    Fd c(fds[1]);
    c = std::move(b);  // c's pipe end closes, b's moves in
    EXPECT_FALSE(isOpen(fds[1]));
    EXPECT_TRUE(isOpen(fds[0]));
    EXPECT_EQ(c.get(), fds[0]);
  }
  EXPECT_FALSE(isOpen(fds[0]));
}

TEST(Fd, CloseReportsOnceAndResetForgets) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  Fd a(fds[0]);
  EXPECT_EQ(a.close(), 0);
  EXPECT_FALSE(isOpen(fds[0]));
  EXPECT_EQ(a.close(), EBADF);  // nothing left to close
  Fd b(fds[1]);
  b.reset();
  EXPECT_FALSE(isOpen(fds[1]));
  EXPECT_FALSE(b.open());
}

TEST(WriteAll, GoesOnAfterPartialWritesUntilEveryByteIsThrough) {
  const std::string data = pattern(512 * 1024);
  struct Case {
    const char* name;
    int flags;
    WhenFull whenFull;
  };
  // Blocking: write waits for room; non-blocking: write comes back short, then EAGAIN.
  const Case cases[] = {{"blocking", 0, WhenFull::kFail}, {"non-blocking, waiting", O_NONBLOCK, WhenFull::kWait}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallPipe pipe(c.flags);
    ASSERT_TRUE(pipe.write.open());
    int result = -1;
    std::thread writer([&] {
      result = WriteAll(pipe.write.get(), data, c.whenFull);
      pipe.write.reset();
    });
    const std::string got = readSlowly(pipe.read.get());
    writer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
  }
}

TEST(WriteAll, NonBlockingWithoutWaitingStopsWithEagain) {
  SmallPipe pipe(O_NONBLOCK);
  ASSERT_TRUE(pipe.write.open());
  const std::string data = pattern(256 * 1024);
  EXPECT_EQ(WriteAll(pipe.write.get(), data), EAGAIN);
  // What went through is the start of the data, in order.
  std::string got(data.size(), '\0');
  const ssize_t n = ::read(pipe.read.get(), got.data(), got.size());
  ASSERT_GT(n, 0);
  got.resize(static_cast<std::size_t>(n));
  EXPECT_TRUE(got == data.substr(0, got.size()));
}

// A signal's action for as long as it lives; no SA_RESTART, so a blocked write ends early.
class ScopedHandler {
 public:
  ScopedHandler(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    installed_ = ::sigaction(sig, &action, &previous_) == 0;
  }
  ~ScopedHandler() {
    if (installed_) ::sigaction(sig_, &previous_, nullptr);
  }
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;
  bool installed() const { return installed_; }

 private:
  int sig_;
  struct sigaction previous_ {};
  bool installed_ = false;
};

std::atomic<int> gInterrupts = 0;
extern "C" void countInterrupt(int) { gInterrupts.fetch_add(1); }

TEST(WriteAll, GoesOnAfterInterruptedWrites) {
  // Each signal ends the blocked write early: short, or EINTR when nothing went through.
  const ScopedHandler handler(SIGUSR1, countInterrupt);
  ASSERT_TRUE(handler.installed());
  SmallPipe pipe;
  ASSERT_TRUE(pipe.write.open());
  const std::string data = pattern(256 * 1024);
  std::atomic<bool> done = false;
  int result = -1;
  std::thread writer([&] {
    result = WriteAll(pipe.write.get(), data);
    done = true;
    pipe.write.reset();
  });
  // The writer blocks on the full pipe; interrupt it there a few times.
  gInterrupts = 0;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(20ms);
    ::pthread_kill(writer.native_handle(), SIGUSR1);
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(done);  // still blocked, not given up
  const std::string got = readSlowly(pipe.read.get());
  writer.join();

  EXPECT_EQ(gInterrupts.load(), 5);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST(WriteAll, ReportsTheErrorThatStopsIt) {
  {
    // A pipe nobody reads: EPIPE, with SIGPIPE ignored as the programs' writers meet it.
    const ScopedHandler ignore(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(ignore.installed());
    SmallPipe pipe;
    pipe.read.reset();
    EXPECT_EQ(WriteAll(pipe.write.get(), "x"), EPIPE);
  }
  EXPECT_EQ(WriteAll(-1, "x"), EBADF);
  EXPECT_EQ(WriteAll(-1, ""), 0);  // nothing to write touches nothing
}

}  // namespace
}  // namespace korvane
