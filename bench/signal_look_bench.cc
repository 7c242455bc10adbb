// The looks for noted signals that a job makes at every whole line
// (TerminationPending and DispatchNotedTerminalEvents) on the run's thread,
// with no signal coming: the time per pair of looks.

#include <benchmark/benchmark.h>

#include "host/signals.h"

namespace {

void BM_LooksAtAWholeLine(benchmark::State& state) {
  host::InstallRunSignals();
  bool pending = false;
  for (auto _ : state) {
    host::DispatchNotedTerminalEvents();
    pending = pending || host::TerminationPending();
    benchmark::DoNotOptimize(pending);
  }
  if (pending) state.SkipWithError("an ending signal came");
}
BENCHMARK(BM_LooksAtAWholeLine);

}  // namespace

BENCHMARK_MAIN();
