// Bad input against the whole wizard on a pseudo-terminal: random bytes, resizes to
// 1x1 and 500x200 and a terminal smaller than the box. Nothing crashes, nothing but
// printable text and CSI sequences reaches the terminal, and it is given back as it was.

#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

#include "core/text.h"
#include "e2e/pty.h"
#include "setup-wizard/wizard.h"
#include "tui/ansi.h"
#include "tui/program.h"

namespace korvane::setup {
namespace {

using namespace std::chrono_literals;
using tui::testing::Pty;
using tui::testing::SameModes;

// The first byte that could garble a terminal: a control character other than CR and
// LF, an escape sequence that is not CSI, or a byte that is no UTF-8. npos when clean.
std::size_t FirstGarbage(std::string_view out) {
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b) {
      if (i + 1 >= out.size() || out[i + 1] != '[') return i;
      std::size_t j = i + 2;
      while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x3F) ++j;
      if (j >= out.size() || out[j] < 0x40 || out[j] > 0x7E) return i;
      i = j + 1;
    } else if (b == '\r' || b == '\n' || (b >= 0x20 && b != 0x7f && b < 0x80)) {
      ++i;
    } else {
      const Rune r = DecodeRune(out, i);
      if (!r.valid || (r.cp >= 0x80 && r.cp < 0xA0)) return i;
      i += r.len;
    }
  }
  return std::string_view::npos;
}

TEST(WizardRobustness, RandomBytesAndResizes) {
  Pty pty(80, 24);
  ASSERT_TRUE(pty.ok());
  const struct termios before = pty.Modes();
  wizard model = newWizard({"eth0", "ens18"});
  // Random keys reach the test and the summary: their work must not touch the system.
  model.runNetTest = [](const Config&) { return Connectivity{true, true}; };
  model.runApply = [](const Config&) { return ApplyResult{{"stand-in"}, {}}; };
  tui::ProgramOptions options;
  options.input = pty.slave;
  options.output = pty.slave;
  options.altScreen = true;
  options.escTimeout = 10ms;
  tui::RunOutcome outcome;
  std::thread loop([&] { outcome = tui::Run(model, options); });
  ASSERT_TRUE(pty.WaitFor("Willkommen"));

  std::mt19937 rng(20240601);
  const std::pair<int, int> sizes[] = {{1, 1}, {500, 200}, {40, 10}, {80, 24}, {2, 50}, {300, 3}};
  for (int round = 0; round < 200; ++round) {
    std::string chunk(std::uniform_int_distribution<int>(1, 64)(rng), '\0');
    for (char& c : chunk) {
      c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
      if (c == '\x03') c = 'x';  // Ctrl+C would end the run early
      // No Enter (CR, LF, or ESC O M): the run stays on the welcome and hostname screens,
      // because Enter on the network screen starts real network work.
      if (c == '\r' || c == '\n' || c == 'M') c = 'y';
    }
    pty.Type(chunk);
    if (round % 20 == 0) {
      const auto [w, h] = sizes[(round / 20) % std::size(sizes)];
      pty.Resize(w, h);
      ::kill(::getpid(), SIGWINCH);
    }
    pty.Drain(1ms);  // keep the pty's buffer from filling up
  }
  // Let a held Esc or an open paste run out, then end the run the operator's way.
  std::this_thread::sleep_for(100ms);
  pty.Type("\x03");
  loop.join();
  pty.Drain();

  EXPECT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  EXPECT_EQ(FirstGarbage(pty.output), std::string_view::npos);
  EXPECT_TRUE(pty.output.ends_with("\x1b[?2004l\x1b[?25h\x1b[?1049l"));
  EXPECT_LE(CodePointCount(model.hostnameInput.Value()), 63u);
  EXPECT_GE(model.step, stepWelcome);
  EXPECT_LE(model.step, stepHostname);
}

TEST(WizardRobustness, ATerminalSmallerThanTheBoxStaysUsable) {
  Pty pty(30, 8);
  ASSERT_TRUE(pty.ok());
  const struct termios before = pty.Modes();
  wizard model = newWizard({"eth0"});
  model.runNetTest = [](const Config&) { return Connectivity{}; };
  model.runApply = [](const Config&) { return ApplyResult{}; };
  tui::ProgramOptions options;
  options.input = pty.slave;
  options.output = pty.slave;
  options.escTimeout = 10ms;
  options.catchSignals = false;
  tui::RunOutcome outcome;
  std::thread loop([&] { outcome = tui::Run(model, options); });
  // The bottom of the welcome box, cut at 30 columns, holds the hint.
  ASSERT_TRUE(pty.WaitFor("Enter: Weiter"));
  pty.Type("\r");
  ASSERT_TRUE(pty.WaitFor("Esc: Zur"));  // the hostname screen's hints
  pty.Type("web\r");
  pty.Type("\x03");
  loop.join();
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(model.step, stepNetwork);
  EXPECT_EQ(model.hostnameInput.Value(), "web");
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  EXPECT_EQ(FirstGarbage(pty.output), std::string_view::npos);
}

}  // namespace
}  // namespace korvane::setup
