// The filter engine alone over 100,000 journal-like lines fed in the pipe's 64 KiB
// pieces: a text every line holds, one few lines hold, a chain, and count. What the shell
// adds to a view on top of the pager (bench/filter_pager.sh times the whole way):
//   build/bench/filter_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/output_filter.h"

namespace {

using namespace korvane::shell;

const std::string& journal() {
  static const std::string text = [] {
    std::string out = "\n\033[1mSystem Log (letzte 100000 Zeilen)\033[0m\n\033[2m──────────\033[0m\n";
    char line[160];
    for (int i = 1; i <= 100000; ++i) {
      std::snprintf(line, sizeof line, "Dec 17 10:%02d:%02d korvane-sandbox kernel: [%d.%06d] eth0: Zeile %d\n",
                    (i / 60) % 60, i % 60, i, i, i);
      out += line;
    }
    return out;
  }();
  return text;
}

void filterJournal(benchmark::State& state, std::vector<std::string> words) {
  const std::string& input = journal();
  constexpr std::size_t kPiece = 64 * 1024;
  for (auto _ : state) {
    FilterEngine engine(parseFilters(words).value);
    std::string out;
    for (std::size_t at = 0; at < input.size(); at += kPiece) {
      engine.feed(std::string_view(input).substr(at, kPiece), out);
      benchmark::DoNotOptimize(out.data());
      out.clear();
    }
    engine.finish(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["ns/line"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 100000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(filterJournal, include_every_line, {"include", "KERNEL"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filterJournal, include_few_lines, {"include", "zeile 4242"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filterJournal, include_exclude, {"include", "eth0", "|", "exclude", "zeile 9"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filterJournal, count, {"count"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
