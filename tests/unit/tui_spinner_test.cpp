#include "tui/spinner.h"

#include <gtest/gtest.h>

namespace korvane::tui {
namespace {

Spinner Dots() {
  return Spinner({"⣾ ", "⣽ ", "⣻ ", "⢿ ", "⡿ ", "⣟ ", "⣯ ", "⣷ "}, std::chrono::milliseconds(100),
                 Style().Foreground(Color::Hex("#4a9eff")));
}

SpinnerTickMsg TickOf(const Cmd& cmd) {
  EXPECT_EQ(cmd.kind(), Cmd::Kind::Timer);
  EXPECT_EQ(cmd.delay(), std::chrono::milliseconds(100));
  const Msg msg = cmd.Produce();
  const auto* tick = std::get_if<SpinnerTickMsg>(&msg);
  EXPECT_NE(tick, nullptr);
  return tick ? *tick : SpinnerTickMsg{};
}

TEST(TuiSpinner, FramesTurnOnEachTickAndWrapAround) {
  Spinner s = Dots();
  const char* const want[] = {"⣾ ", "⣽ ", "⣻ ", "⢿ ", "⡿ ", "⣟ ", "⣯ ", "⣷ ", "⣾ "};
  Cmd next = s.Tick();
  for (const char* frame : want) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(s.View(), std::string("\x1b[38;2;74;158;255m") + frame + "\x1b[0m");
    next = s.Update(TickOf(next));
  }
}

TEST(TuiSpinner, OnlyTheCurrentChainAdvances) {
  Spinner s = Dots();
  const SpinnerTickMsg first = TickOf(s.Tick());
  const SpinnerTickMsg second = TickOf(s.Tick());  // a second chain started before the first tick
  const Cmd next = s.Update(first);
  EXPECT_TRUE(next);
  EXPECT_EQ(s.frame(), 1);
  EXPECT_FALSE(s.Update(second));  // the stale chain dies out
  EXPECT_EQ(s.frame(), 1);
  EXPECT_FALSE(s.Update(SpinnerTickMsg{s.id() + 1000, TickOf(next).tag}));  // another spinner's tick
  EXPECT_EQ(s.frame(), 1);
  EXPECT_TRUE(s.Update(TickOf(next)));
  EXPECT_EQ(s.frame(), 2);
}

TEST(TuiSpinner, APausedChainCanBeStartedAgain) {
  Spinner s = Dots();
  s.Update(TickOf(s.Tick()));
  // The chain ended here (its next tick was dropped by the model); a new Tick resumes it.
  EXPECT_TRUE(s.Update(TickOf(s.Tick())));
  EXPECT_EQ(s.frame(), 2);
}

}  // namespace
}  // namespace korvane::tui
