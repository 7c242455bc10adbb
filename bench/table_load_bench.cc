// Loading the bundled reference table through the channels, as the run does:
// channel 2 in Input mode, Load, close. Prints the time per load and per item.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_folder.h"
#include "channels/file_channel.h"
#include "host/posix_file_system.h"
#include "run/table_loader.h"

namespace {

void BM_LoadBundledTable(benchmark::State& state) {
  bench::BenchFolder folder;
  bench::WriteWholeFile("GB-BIG5.TAB", bench::ReadWholeFile(bench::BundledTablePath()));
  channels::ChannelTable channels(host::PosixFileSystem());
  int codes = 0;
  for (auto _ : state) {
    run::ReferenceTable table;
    channels.OpenChannel("GB-BIG5.TAB", 2, base::OpenMode::Input);
    table = run::LoadReferenceTable(channels, 2);
    channels.CloseChannels({2});
    codes = table.codeCount();
    benchmark::DoNotOptimize(table.tableString().data());
  }
  if (codes == 0) state.SkipWithError("the table loaded no codes");
  state.SetItemsProcessed(state.iterations() * codes);
  state.counters["codes"] = codes;
  state.counters["time_per_item"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * codes,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadBundledTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
