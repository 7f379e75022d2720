// What one Tab costs now that it lists the interfaces itself: where it offers them
// (set network) and where it does not (show), at several counts of veth interfaces whose
// far ends sit in another namespace. Creates the interfaces, so it runs only inside the
// appliance sandbox:
//   scripts/sandbox -- build/bench/tab_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/completer.h"

namespace {

using namespace korvane::shell;

// Grows the sandbox's veth pairs to `count` (they are never taken away again).
bool growInterfacesTo(int count) {
  static int have = -1;
  if (have < 0) {
    if (std::system("ip netns add far") != 0) return false;
    have = 0;
  }
  if (count <= have) return true;
  FILE* batch = ::popen("ip -batch -", "w");
  if (batch == nullptr) return false;
  for (int i = have; i < count; ++i) std::fprintf(batch, "link add veth%d type veth peer name p%d netns far\n", i, i);
  if (::pclose(batch) != 0) return false;
  have = count;
  return true;
}

void tabAt(benchmark::State& state, const char* line) {
  if (!growInterfacesTo(static_cast<int>(state.range(0)))) {
    state.SkipWithError("cannot create the interfaces");
    return;
  }
  const CompletionNode root = buildLiveCompleter();
  for (auto _ : state) benchmark::DoNotOptimize(completionCandidates(root, line));
}

void BM_TabOffersInterfaces(benchmark::State& state) { tabAt(state, "set network "); }
void BM_TabOffersNoInterfaces(benchmark::State& state) { tabAt(state, "show "); }

BENCHMARK(BM_TabOffersInterfaces)->Arg(10)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TabOffersNoInterfaces)->Arg(10)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("KORVANE_SANDBOX") == nullptr) {
    std::fprintf(stderr, "tab_bench creates interfaces: run it inside scripts/sandbox\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
