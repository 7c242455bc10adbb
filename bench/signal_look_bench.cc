// The safe point that a job passes at every whole line (SafePoint) on the
// run's thread, with no signal coming: the time per safe point.

#include <benchmark/benchmark.h>

#include "host/signals.h"

namespace {

void BM_LooksAtAWholeLine(benchmark::State& state) {
  host::InstallRunSignals();
  for (auto _ : state) {
    host::SafePoint();
  }
}
BENCHMARK(BM_LooksAtAWholeLine);

}  // namespace

BENCHMARK_MAIN();
