// Bad input against the whole wizard on a pseudo-terminal: random bytes on every screen,
// resizes to 1x1 and 500x200 and a terminal smaller than the box. Nothing crashes, nothing but
// printable text and CSI sequences reaches the terminal, and it is given back as it was.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/text.h"
#include "support/pty.h"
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

// The wizard as the loop drives it, with what the test needs to know about it read
// on the loop's thread after every message.
class Observed : public tui::Model {
 public:
  struct Snapshot {
    Step step = stepWelcome;
    bool dhcp = true;
    bool netTestRunning = false;
    HAMode haMode = HAMode::Standalone;
    HAFocus haFocus = HAFocus::VIP;
  };

  explicit Observed(wizard& model) : model_(model) { Record(); }

  tui::Cmd Init() override { return model_.Init(); }
  tui::Cmd Update(const tui::Msg& msg) override {
    tui::Cmd cmd = model_.Update(msg);
    Record();
    return cmd;
  }
  std::string View() const override { return model_.View(); }

  Snapshot Now() const {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  std::set<Step> Visited() const {
    const std::lock_guard lock(mutex_);
    return visited_;
  }

 private:
  void Record() {
    const std::lock_guard lock(mutex_);
    now_ = {model_.step, model_.network.dhcp, model_.netTest.running, model_.ha.mode, model_.ha.focus};
    visited_.insert(model_.step);
  }

  wizard& model_;
  mutable std::mutex mutex_;
  Snapshot now_;
  std::set<Step> visited_;
};

// Keys that take the wizard one screen on from `at`, whatever the noise left in its
// fields: valid entries, DHCP, standalone. The summary is left by the caller alone.
std::string ForwardKeys(const Observed::Snapshot& at) {
  const std::string clear = "\x05\x15";  // Ctrl+E, Ctrl+U: the field emptied
  switch (at.step) {
    case stepWelcome: return "\r";
    case stepHostname: return clear + "web-01\r";
    case stepNetwork: return at.dhcp ? "\r" : "d\r";
    case stepNetTest: return at.netTestRunning ? "" : "\r";
    case stepPassword: return clear + "geheim-12345\t" + clear + "geheim-12345\r";
    case stepHA: {
      std::string keys;
      // A mode key types into a focused field: first move the focus to the mode choice.
      if (at.haMode != HAMode::Standalone) {
        for (int i = static_cast<int>(at.haFocus); i < static_cast<int>(HAFocus::ModeChoice); ++i) keys += "\t";
      }
      return keys + "0\r";
    }
    default: return "";
  }
}

// Random bytes that neither end the run nor press Enter or Y, so only ForwardKeys
// moves the wizard on; Esc, Left, R and N may still take it back.
std::string Noise(std::mt19937& rng) {
  std::string chunk(std::uniform_int_distribution<int>(1, 64)(rng), '\0');
  for (char& c : chunk) {
    c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    if (c == '\x03') c = 'x';  // Ctrl+C
    if (c == '\r' || c == '\n' || c == 'M') c = 'x';  // Enter, also as Esc O M
    if (c == 'y' || c == 'Y') c = 'x';  // would start the apply on the summary
  }
  return chunk;
}

TEST(WizardRobustness, RandomBytesAndResizes) {
  Pty pty(80, 24);
  ASSERT_TRUE(pty.ok());
  const struct termios before = pty.Modes();
  wizard model = newWizard({"eth0", "ens18"});
  // The run reaches the test and the summary: their work must not touch the system.
  std::atomic<int> netTests = 0;
  std::atomic<int> applies = 0;
  model.runNetTest = [&netTests](const Config&) {
    ++netTests;
    return Connectivity{true, true};
  };
  model.runApply = [&applies](const Config&) {
    ++applies;
    return ApplyResult{{"stand-in"}, {}};
  };
  Observed observed(model);
  tui::ProgramOptions options;
  options.input = pty.slave;
  options.output = pty.slave;
  options.altScreen = true;
  options.escTimeout = 10ms;
  tui::RunOutcome outcome;
  std::thread loop([&] { outcome = tui::Run(observed, options); });
  ASSERT_TRUE(pty.WaitFor("Willkommen"));

  // Types forward keys until the wizard stands on `target` (noise may have taken it back).
  const auto advanceTo = [&](Step target) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      pty.Drain(30ms);  // quiet output: the loop has taken in everything typed so far
      const Observed::Snapshot now = observed.Now();
      if (now.step == target) return true;
      pty.Type(ForwardKeys(now));
      // One move at a time, so that keys meant for one screen never reach the next.
      const auto moved = [&] {
        const Observed::Snapshot later = observed.Now();
        return later.step != now.step || later.netTestRunning != now.netTestRunning;
      };
      for (int wait = 0; wait < 200 && !moved(); ++wait) pty.Drain(10ms);
    }
    return false;
  };

  std::mt19937 rng(20240601);
  const std::pair<int, int> sizes[] = {{1, 1}, {500, 200}, {40, 10}, {80, 24}, {2, 50}, {300, 3}};
  const Step screens[] = {stepWelcome, stepHostname, stepNetwork, stepNetTest, stepPassword, stepHA, stepConfirm};
  int round = 0;
  for (const Step screen : screens) {
    SCOPED_TRACE(static_cast<int>(screen));
    ASSERT_TRUE(advanceTo(screen));
    for (int i = 0; i < 30; ++i, ++round) {
      pty.Type(Noise(rng));
      if (round % 20 == 0) {
        const auto [w, h] = sizes[(round / 20) % std::size(sizes)];
        pty.Resize(w, h);
        ::kill(::getpid(), SIGWINCH);
      }
      pty.Drain(1ms);  // keep the pty's buffer from filling up
    }
  }
  // Let a held Esc or an open paste run out, then apply from the summary.
  std::this_thread::sleep_for(100ms);
  // Back at a size whose frame shows the summary's heading (noise may have left 300x3).
  pty.Resize(80, 24);
  ::kill(::getpid(), SIGWINCH);
  ASSERT_TRUE(advanceTo(stepConfirm));
  ASSERT_TRUE(pty.WaitFor("Zusammenfassung"));
  pty.Type("\r");
  for (int wait = 0; wait < 200 && observed.Now().step != stepDone; ++wait) pty.Drain(10ms);
  // End the run the operator's way.
  pty.Type("\x03");
  loop.join();
  pty.Drain();

  EXPECT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  EXPECT_EQ(FirstGarbage(pty.output), std::string_view::npos);
  EXPECT_TRUE(pty.output.ends_with("\x1b[?2004l\x1b[?25h\x1b[?1049l"));
  EXPECT_LE(CodePointCount(model.hostname.input.Value()), 63u);
  // Every screen was on the terminal, the test and the summary among them.
  const std::set<Step> visited = observed.Visited();
  for (const Step step : {stepWelcome, stepHostname, stepNetwork, stepNetTest, stepPassword, stepHA, stepConfirm,
                          stepApplying, stepDone}) {
    EXPECT_TRUE(visited.contains(step)) << static_cast<int>(step);
  }
  EXPECT_GE(netTests.load(), 1);
  EXPECT_EQ(applies.load(), 1);
  EXPECT_NE(pty.output.find("Verbindungstest"), std::string::npos);
  EXPECT_NE(pty.output.find("Zusammenfassung"), std::string::npos);
  EXPECT_EQ(model.step, stepDone);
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
  EXPECT_EQ(model.hostname.input.Value(), "web");
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  EXPECT_EQ(FirstGarbage(pty.output), std::string_view::npos);
}

}  // namespace
}  // namespace korvane::setup
