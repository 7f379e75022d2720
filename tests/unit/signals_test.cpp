/*
 * Checks that scoped objects change the signal mask and signal actions and undo those changes when
 * they are destroyed. The fixture first installs a counting handler for SIGUSR1 and SIGUSR2; the
 * tests then nest scopes on top, raise signals in their own process and read the counters, the
 * mask and the installed actions. Scopes must unwind in reverse order, since each one puts back
 * what it found.
 */
#include "core/signals.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The handlers change these behind the compiler's back, so volatile forces a fresh read after each
// raise.
volatile sig_atomic_t gFirst = 0;
volatile sig_atomic_t gSecond = 0;
void countFirst(int) { gFirst = gFirst + 1; }
void countSecond(int) { gSecond = gSecond + 1; }

// With a null new action, sigaction only reports the current one and changes nothing.
struct sigaction actionOf(int sig) {
  struct sigaction current {};
  ::sigaction(sig, nullptr, &current);
  return current;
}

// A null set makes sigprocmask a pure query. Comparing with 1 keeps sigismember's error result,
// -1, from counting as blocked.
bool blocked(int sig) {
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  return ::sigismember(&mask, sig) == 1;
}

// The test's own handler for SIGUSR1 and SIGUSR2, put back as it was afterwards.
class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFirst = 0;
    gSecond = 0;
    // Both signals get countFirst, so gSecond moves only after a test installs countSecond itself.
    const struct sigaction first = SignalHandler(countFirst);
    ::sigaction(SIGUSR1, &first, &savedUsr1_);
    ::sigaction(SIGUSR2, &first, &savedUsr2_);
  }
  void TearDown() override {
    ::sigaction(SIGUSR1, &savedUsr1_, nullptr);
    ::sigaction(SIGUSR2, &savedUsr2_, nullptr);
  }

 private:
  struct sigaction savedUsr1_ {};
  struct sigaction savedUsr2_ {};
};

constexpr int kUsr1[] = {SIGUSR1};
constexpr int kBoth[] = {SIGUSR1, SIGUSR2};

TEST_F(SignalsTest, AHeldSignalArrivesWhenTheScopeEnds) {
  ASSERT_FALSE(blocked(SIGUSR1));
  {
    const ScopedSignalMask hold(ScopedSignalMask::kBlock, kUsr1);
    EXPECT_TRUE(blocked(SIGUSR1));
    EXPECT_FALSE(::sigismember(&hold.previous(), SIGUSR1));
    ::raise(SIGUSR1);
    ::raise(SIGUSR1);  // one pending signal, however often it comes
    EXPECT_EQ(gFirst, 0);
  }
  EXPECT_EQ(gFirst, 1);
  EXPECT_FALSE(blocked(SIGUSR1));
}

TEST_F(SignalsTest, AnUnblockInsideAHoldLetsThroughOnlyWhileItLives) {
  const ScopedSignalMask hold(ScopedSignalMask::kBlock, kUsr1);
  ::raise(SIGUSR1);
  {
    const ScopedSignalMask through(ScopedSignalMask::kUnblock, kUsr1);
    EXPECT_EQ(gFirst, 1);  // delivered as the mask opened
    // The inner scope found SIGUSR1 blocked by the outer one, which is why its end blocks the
    // signal again.
    EXPECT_TRUE(::sigismember(&through.previous(), SIGUSR1));
  }
  EXPECT_TRUE(blocked(SIGUSR1));
  ::raise(SIGUSR1);
  // The second raise stays pending until hold is destroyed at the end of the test. countFirst is
  // still installed then, as TearDown runs later.
  EXPECT_EQ(gFirst, 1);
}

TEST_F(SignalsTest, ActionsAreInstalledAndThePreviousOnesComeBack) {
  {
    const ScopedSignalActions outer(kBoth, SignalHandler(countSecond));
    EXPECT_EQ(actionOf(SIGUSR1).sa_handler, &countSecond);
    EXPECT_EQ(actionOf(SIGUSR2).sa_handler, &countSecond);
    ASSERT_NE(outer.previous(SIGUSR1), nullptr);
    EXPECT_EQ(outer.previous(SIGUSR1)->sa_handler, &countFirst);
    // A signal outside the list given to the constructor has no saved action, hence null.
    EXPECT_EQ(outer.previous(SIGINT), nullptr);
    {
      const ScopedSignalActions inner(kUsr1, IgnoreSignal());
      EXPECT_EQ(actionOf(SIGUSR1).sa_handler, SIG_IGN);
      EXPECT_EQ(inner.previous(SIGUSR1)->sa_handler, &countSecond);
      ::raise(SIGUSR1);
    }
    EXPECT_EQ(actionOf(SIGUSR1).sa_handler, &countSecond);
    ::raise(SIGUSR2);
  }
  // The SIGUSR1 raised while ignored was discarded, so the single count in gSecond comes from
  // SIGUSR2.
  EXPECT_EQ(gFirst, 0);
  EXPECT_EQ(gSecond, 1);
  EXPECT_EQ(actionOf(SIGUSR1).sa_handler, &countFirst);
  EXPECT_EQ(actionOf(SIGUSR2).sa_handler, &countFirst);
}

TEST_F(SignalsTest, KeepLeavesAnIgnoredSignalIgnoredAndTouchesNothingElse) {
  // subspan(1) drops SIGUSR1, leaving only SIGUSR2 ignored before the kKeep scope below starts.
  const ScopedSignalActions ignoreUsr2(std::span<const int>(kBoth).subspan(1), IgnoreSignal());
  {
    const ScopedSignalActions ours(kBoth, SignalHandler(countSecond), ScopedSignalActions::Ignored::kKeep);
    EXPECT_EQ(actionOf(SIGUSR1).sa_handler, &countSecond);
    EXPECT_EQ(actionOf(SIGUSR2).sa_handler, SIG_IGN);
    EXPECT_EQ(ours.previous(SIGUSR2)->sa_handler, SIG_IGN);
  }
  EXPECT_EQ(actionOf(SIGUSR1).sa_handler, &countFirst);
  EXPECT_EQ(actionOf(SIGUSR2).sa_handler, SIG_IGN);
}

TEST_F(SignalsTest, HandlerFlagsAreAsGiven) {
  const ScopedSignalActions ours(kUsr1, SignalHandler(countSecond, SA_RESTART));
  // The flags are masked because the system may report extra bits of its own in an installed
  // action. The two checks below read structs that were never installed, so they compare exactly.
  EXPECT_EQ(actionOf(SIGUSR1).sa_flags & (SA_RESTART | SA_SIGINFO), SA_RESTART);
  EXPECT_EQ(SignalInfoHandler([](int, siginfo_t*, void*) {}, SA_ONSTACK).sa_flags, SA_ONSTACK | SA_SIGINFO);
  EXPECT_EQ(SignalHandler(countSecond).sa_flags, 0);
}

}  // namespace
}  // namespace korvane
