// What one wizard frame costs: building the screen (View) and turning it into terminal
// bytes, at 80x24 and 200x60; and how many bytes reach the terminal for the first frame
// and for one spinner tick or key press (counters "bytes"); the last argument 1 draws
// under the console profile (TERM=vt220 on a serial line, TERM=linux on a VT): the
// console's glyphs and 16 colours, and bytes for a slow line. The compact screens and
// the network screen with 3, 50 and 500 interfaces have their own benchmarks below.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/glyphs.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"
#include "tui/color.h"
#include "tui/renderer.h"

namespace {

using korvane::setup::wizard;

wizard Sized(int width, int height) {
  wizard m = korvane::setup::newWizard({"eth0", "ens18"});
  m.Update(korvane::tui::WindowSizeMsg{width, height});
  return m;
}

// The hostname screen with a name typed and its error line: the busiest screen so far.
wizard Hostname(int width, int height) {
  wizard m = Sized(width, height);
  m.Update(korvane::tui::Key("enter"));
  m.hostname.input.SetValue("proxy.waf-01");
  m.Update(korvane::tui::Key("enter"));
  return m;
}

// The summary of a static cluster setup: the screen that builds a Config at every redraw.
wizard Summary(int width, int height) {
  using namespace korvane::setup;
  wizard m = Sized(width, height);
  m.hostname.input.SetValue("proxy-waf1");
  m.network.dhcp = false;
  m.network.inputs[0].SetValue("192.168.1.10/24");
  m.network.inputs[1].SetValue("192.168.1.1");
  m.network.inputs[2].SetValue("1.1.1.1");
  m.network.inputs[3].SetValue("8.8.8.8");
  m.password.inputs[0].SetValue("Sehr-geheim-2024!");
  m.ha.mode = HAMode::Master;
  m.ha.inputs[0].SetValue("203.0.113.100/24");
  m.step = stepConfirm;
  return m;
}

// The screen each benchmark draws, by its third argument.
wizard Screen(int width, int height, std::int64_t which) {
  return which == 0 ? Sized(width, height) : which == 1 ? Hostname(width, height) : Summary(width, height);
}
const char* ScreenName(std::int64_t which) { return which == 0 ? "welcome" : which == 1 ? "hostname" : "summary"; }

// What the wizard detects on a 24-bit terminal (0) or on a serial console (1), for as
// long as one benchmark runs: its glyph profile and the colours its styles render in.
class Terminal {
 public:
  explicit Terminal(std::int64_t console) : term_(console ? "vt220" : "xterm-256color") {
    korvane::tui::SetDefaultProfile(korvane::tui::DetectColorProfile([this](const char* name) -> const char* {
      if (std::string_view(name) == "TERM") return term_;
      return std::string_view(name) == "COLORTERM" ? "truecolor" : nullptr;
    }));
  }
  ~Terminal() { korvane::tui::SetDefaultProfile(korvane::tui::ColorProfile::TrueColor); }
  korvane::GlyphProfile glyphs() const { return korvane::DetectGlyphProfile(term_, true); }

 private:
  const char* term_;
};

// Each screen at 80x24 and 200x60 on a 24-bit terminal, and at 80x24 on a console:
// width, height, screen, console.
void EveryScreen(benchmark::internal::Benchmark* b) {
  for (std::int64_t screen = 0; screen < 3; ++screen) b->Args({80, 24, screen, 0})->Args({200, 60, screen, 0});
  for (std::int64_t screen = 0; screen < 3; ++screen) b->Args({80, 24, screen, 1});
}
std::string Label(const benchmark::State& state) {
  return std::string(ScreenName(state.range(2))) + (state.range(3) ? " console" : "");
}

// Whole frames of `m`: View, then every cell of the screen as bytes (as after a resize;
// the renderer is the loop's own, so its buffers are warm).
void WholeFrames(benchmark::State& state, const wizard& m, korvane::GlyphProfile glyphs) {
  korvane::tui::Renderer renderer;
  renderer.SetGlyphProfile(glyphs);
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.Invalidate();
    const std::string out = renderer.Render(m.View(), m.width, m.height);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// First frames of `m`: a new renderer each time.
void FirstFrames(benchmark::State& state, const wizard& m, korvane::GlyphProfile glyphs) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    korvane::tui::Renderer renderer;
    renderer.SetGlyphProfile(glyphs);
    bytes = renderer.Render(m.View(), m.width, m.height).size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// A whole frame of each screen.
void BM_FrameBuildAndRender(benchmark::State& state) {
  const Terminal terminal(state.range(3));
  const wizard m = Screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2));
  WholeFrames(state, m, terminal.glyphs());
  state.SetLabel(Label(state));
}
BENCHMARK(BM_FrameBuildAndRender)->Apply(EveryScreen);

// The loop's usual turn: one key typed, View, and only the changed cells as bytes (the
// largest turn of the run).
void BM_FrameAfterKey(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const Terminal terminal(state.range(2));
  wizard m = Hostname(width, height);
  korvane::tui::Renderer renderer;
  renderer.SetGlyphProfile(terminal.glyphs());
  renderer.Render(m.View(), width, height);
  std::size_t bytes = 0;
  bool add = true;
  for (auto _ : state) {
    m.Update(korvane::tui::Key(add ? "x" : "backspace"));
    add = !add;
    const std::string out = renderer.Render(m.View(), width, height);
    bytes = std::max(bytes, out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(state.range(2) ? "console" : "");
}
BENCHMARK(BM_FrameAfterKey)->Args({80, 24, 0})->Args({200, 60, 0})->Args({80, 24, 1});

// Bytes of the first frame the operator sees (the welcome screen), and of the hostname
// and summary screens drawn from scratch.
void BM_FirstFrameBytes(benchmark::State& state) {
  const Terminal terminal(state.range(3));
  const wizard m = Screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2));
  FirstFrames(state, m, terminal.glyphs());
  state.SetLabel(Label(state));
}
BENCHMARK(BM_FirstFrameBytes)->Apply(EveryScreen);

// Bytes of one spinner tick on the connectivity test's waiting screen: the rest of the
// screen is unchanged (the largest tick of the run).
void BM_SpinnerTickBytes(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const Terminal terminal(state.range(2));
  wizard m = Sized(width, height);
  m.step = korvane::setup::stepNetTest;
  m.netTest.running = true;
  korvane::tui::Renderer renderer;
  renderer.SetGlyphProfile(terminal.glyphs());
  renderer.Render(m.View(), width, height);
  korvane::tui::Cmd tick = m.spinner.Tick();
  std::size_t bytes = 0;
  for (auto _ : state) {
    tick = m.Update(tick.Produce());
    const std::string out = renderer.Render(m.View(), width, height);
    bytes = std::max(bytes, out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(state.range(2) ? "console" : "");
}
BENCHMARK(BM_SpinnerTickBytes)->Args({80, 24, 0})->Args({200, 60, 0})->Args({80, 24, 1});

// The network screen offering `count` interfaces, in DHCP mode with the middle one chosen.
wizard Network(int width, int height, int count) {
  std::vector<std::string> ifaces;
  for (int i = 0; i < count; ++i) ifaces.push_back("veth" + std::to_string(i));
  wizard m = korvane::setup::newWizard(std::move(ifaces));
  m.Update(korvane::tui::WindowSizeMsg{width, height});
  m.step = korvane::setup::stepNetwork;
  m.network.ifaceIdx = count / 2;
  return m;
}

// A whole network frame (View, then every cell as bytes) with 3, 50 and 500 interfaces:
// what the list adds to a frame when the screen shows only part of it.
void BM_NetworkFrame(benchmark::State& state) {
  const wizard m = Network(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                           static_cast<int>(state.range(2)));
  WholeFrames(state, m, korvane::GlyphProfile::Unicode);
  state.SetLabel(std::to_string(state.range(2)) + " interfaces");
}
BENCHMARK(BM_NetworkFrame)->Args({80, 24, 3})->Args({80, 24, 50})->Args({80, 24, 500});

// The screens that take the compact form at 80x24, by their argument: the welcome
// screen, the static network screen (3 and 50 interfaces), a cluster mode's screen and
// the result of a long run.
wizard Compact(int width, int height, std::int64_t which) {
  using namespace korvane::setup;
  if (which == 0) return Sized(width, height);
  if (which == 1 || which == 2) {
    wizard m = Network(width, height, which == 1 ? 3 : 50);
    m.network.dhcp = false;
    m.network.focusFirst();
    return m;
  }
  wizard m = Sized(width, height);
  if (which == 3) {
    m.step = stepHA;
    m.ha.choose(HAMode::Master);
    return m;
  }
  m.step = stepDone;
  m.apply.log = {"Setze Hostname: waf-01", "  ✓ Hostname gesetzt", "Konfiguriere Netzwerk...",
                 "  ✓ Netzwerk konfiguriert", "Teste Netzwerkverbindung...", "  ✓ Gateway erreichbar, Internet verfügbar",
                 "Setze Admin-Passwort...", "  ✓ Admin-Passwort gesetzt", "Konfiguriere HA-Cluster...",
                 "  ✓ HA-Cluster konfiguriert", "Markiere Setup als abgeschlossen...", "  ✓ Setup-Flag gesetzt",
                 "Starte Korvane Dienste...", "  ✓ Korvane Dienste gestartet", "  ✓ Setup abgeschlossen"};
  return m;
}
const char* CompactName(std::int64_t which) {
  constexpr const char* names[] = {"welcome", "static network", "static network, 50 interfaces", "HA master", "done"};
  return names[which];
}

// Bytes of the first frame of each compact screen on a console of 80x24 and 80x25.
void BM_CompactFirstFrameBytes(benchmark::State& state) {
  const Terminal terminal(1);
  const wizard m = Compact(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2));
  FirstFrames(state, m, terminal.glyphs());
  state.SetLabel(std::string(CompactName(state.range(2))) + " console");
}
BENCHMARK(BM_CompactFirstFrameBytes)->ArgsProduct({{80}, {24, 25}, {0, 1, 2, 3, 4}});

// Bytes of one key on a compact screen at 80x24, console profile: typing in the first
// static field (0), or ↓ and ↑ through 50 interfaces (1). "bytes" is the largest turn
// of the run (for the arrows, a turn that shows the next window), "median" the usual one.
void BM_CompactKeyBytes(benchmark::State& state) {
  const int width = 80, height = 24;
  const Terminal terminal(1);
  const bool arrows = state.range(0) == 1;
  wizard m = arrows ? Network(width, height, 50) : Compact(width, height, 1);
  m.network.ifaceIdx = 0;
  m.network.inputs[0].SetValue("192.168.1.10/2");
  korvane::tui::Renderer renderer;
  renderer.SetGlyphProfile(terminal.glyphs());
  renderer.Render(m.View(), width, height);
  std::vector<std::size_t> sizes;
  int turn = 0;
  for (auto _ : state) {
    const char* key = arrows ? (turn / 49 % 2 == 0 ? "down" : "up") : (turn % 2 == 0 ? "4" : "backspace");
    ++turn;
    m.Update(korvane::tui::Key(key));
    const std::string out = renderer.Render(m.View(), width, height);
    sizes.push_back(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  std::sort(sizes.begin(), sizes.end());
  state.counters["bytes"] = sizes.empty() ? 0.0 : static_cast<double>(sizes.back());
  state.counters["median"] = sizes.empty() ? 0.0 : static_cast<double>(sizes[sizes.size() / 2]);
  state.SetLabel(arrows ? "arrows through 50 interfaces, console" : "typing, console");
}
BENCHMARK(BM_CompactKeyBytes)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
