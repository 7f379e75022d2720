// What a captured run costs over the bare spawn and wait it cannot avoid.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/process.h"

namespace {

void BM_RunOutputTrue(benchmark::State& state) {
  for (auto _ : state) {
    korvane::Result<std::string> r = korvane::RunOutput("/bin/true", {});
    if (r.error) state.SkipWithError(r.error->message.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RunOutputTrue)->UseRealTime();

// The floor: one posix_spawn and one waitpid, no pipes, no attributes.
void BM_PosixSpawnTrue(benchmark::State& state) {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid) {
      state.SkipWithError("posix_spawn /bin/true failed");
    }
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_PosixSpawnTrue)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
