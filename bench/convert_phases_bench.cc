// Where the time of one conversion job goes: reading the lines, converting
// them (into a second string, and in place as the run does), writing them,
// and the whole loop, each over the same GB text. The text is the file named
// by QUILMAR_BENCH_TEXT, or else 8 MB of random lines of ASCII and GB pairs.
// Prints bytes per second for every phase.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "channels/file_channel.h"
#include "channels/line_io.h"
#include "host/posix_file_system.h"
#include "run/line_converter.h"
#include "run/table_loader.h"
#include "run/run_driver.h"

namespace {

std::string SyntheticText(std::size_t size) {
  std::mt19937 random(2026);
  std::string text;
  while (text.size() < size) {
    const auto length = random() % 121;
    for (unsigned long i = 0; i < length; ++i) {
      if (random() % 2 == 0) {
        text += static_cast<char>(0x20 + random() % 0x5F);
      } else {
        text += static_cast<char>(0xB0 + random() % 0x48);
        text += static_cast<char>(0xA1 + random() % 0x5E);
      }
    }
    text += "\r\n";
  }
  return text;
}

// The folder, the loaded table, the source text on disk and in lines.
class Job {
 public:
  Job() {
    bench::WriteWholeFile("GB-BIG5.TAB", bench::ReadWholeFile(bench::BundledTablePath()));
    const char* named = std::getenv("QUILMAR_BENCH_TEXT");
    const std::string text =
        named != nullptr ? bench::ReadWholeFile(named) : SyntheticText(8 << 20);
    bench::WriteWholeFile("SOURCE.TXT", text);
    bytes = static_cast<std::int64_t>(text.size());

    channels.OpenChannel("GB-BIG5.TAB", 2, base::OpenMode::Input);
    table = run::LoadReferenceTable(channels, 2);
    channels.CloseChannels({2});

    std::string line;
    channels.OpenChannel("SOURCE.TXT", 1, base::OpenMode::Input);
    while (!channels.AtEndOfFile(1)) {
      channels::ReadLine(channels, 1, line);
      lines.push_back(line);
    }
    channels.CloseChannels({1});
  }

  bench::BenchFolder folder;
  channels::ChannelTable channels{host::PosixFileSystem()};
  run::ReferenceTable table;
  std::vector<std::string> lines;
  std::int64_t bytes = 0;
};

Job& TheJob() {
  static Job job;
  return job;
}

void BM_ReadLines(benchmark::State& state) {
  Job& job = TheJob();
  std::string line;
  for (auto _ : state) {
    job.channels.OpenChannel("SOURCE.TXT", 1, base::OpenMode::Input);
    while (!job.channels.AtEndOfFile(1)) {
      channels::ReadLine(job.channels, 1, line);
      benchmark::DoNotOptimize(line.data());
    }
    job.channels.CloseChannels({1});
  }
  state.SetBytesProcessed(state.iterations() * job.bytes);
}

void BM_ConvertLines(benchmark::State& state) {
  Job& job = TheJob();
  run::LineConverter converter(job.table);
  std::string converted;
  for (auto _ : state) {
    for (const std::string& line : job.lines) {
      converter.Convert(line, converted);
      benchmark::DoNotOptimize(converted.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * job.bytes);
}

// The conversion as the run does it: each line copied into the reused
// line string (as ReadLine does), then converted in place.
void BM_ConvertLinesInPlace(benchmark::State& state) {
  Job& job = TheJob();
  run::LineConverter converter(job.table);
  std::string line;
  for (auto _ : state) {
    for (const std::string& source : job.lines) {
      line.assign(source);
      converter.ConvertInPlace(line);
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * job.bytes);
}

void BM_PutLines(benchmark::State& state) {
  Job& job = TheJob();
  for (auto _ : state) {
    job.channels.OpenChannel("TARGET.TXT", 2, base::OpenMode::Output);
    for (const std::string& line : job.lines) channels::PutLine(job.channels, 2, line);
    job.channels.CloseChannels({2});
  }
  state.SetBytesProcessed(state.iterations() * job.bytes);
}

void BM_WholeJobLoop(benchmark::State& state) {
  Job& job = TheJob();
  run::LineConverter converter(job.table);
  run::LineBuffers buffers;
  for (auto _ : state) {
    job.channels.OpenChannel("SOURCE.TXT", 1, base::OpenMode::Input);
    job.channels.OpenChannel("TARGET.TXT", 2, base::OpenMode::Output);
    run::ConvertSource(job.channels, 1, 2, converter, buffers);
    job.channels.CloseChannels({1, 2});
  }
  state.SetBytesProcessed(state.iterations() * job.bytes);
}

BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLinesInPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeJobLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
