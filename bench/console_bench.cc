// The console drawing a screen on a terminal: the job screen of 200 job lines,
// which scrolls the text area from the 24th line on, and a screen of glyphs
// redrawn row by row. Prints the time per console operation and the bytes
// that each operation sends to the terminal.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "console/console.h"

namespace {

// Counts the bytes and writes the console sends, and drops them.
class CountingSink : public base::ByteSink {
 public:
  void Write(std::string_view bytes) override {
    bytes_ += bytes.size();
    ++writes_;
  }
  double bytes() const { return static_cast<double>(bytes_); }
  double writes() const { return static_cast<double>(writes_); }

 private:
  std::size_t bytes_ = 0;
  std::size_t writes_ = 0;
};

constexpr int kJobs = 200;

// The job screen as the run draws it: number, texts and names piece by piece.
void BM_JobScreenOf200Lines(benchmark::State& state) {
  CountingSink standardOutput;
  CountingSink terminal;
  long operations = 0;
  for (auto _ : state) {
    console::Console console(true, standardOutput, &terminal, 80, 25);
    console.ClearScreen();
    for (int job = 1; job <= kJobs; ++job) {
      console.WriteNumber(job);
      console.WriteText(". Convert ");
      console.WriteText("SOURCE" + std::to_string(job) + ".TXT");
      console.WriteText("  to  ");
      console.WriteLine("TARGET" + std::to_string(job) + ".TXT");
    }
    console.Finish();
    operations += 2 + 5 * kJobs;
  }
  state.counters["terminal_bytes_per_operation"] =
      terminal.bytes() / static_cast<double>(operations);
  state.counters["terminal_writes_per_operation"] =
      terminal.writes() / static_cast<double>(operations);
  state.counters["time_per_operation"] = benchmark::Counter(
      static_cast<double>(operations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JobScreenOf200Lines)->Unit(benchmark::kMicrosecond);

// Whole rows of glyphs above 0x7F (two or three UTF-8 bytes each), written
// over and over: the worst case for the size of a frame.
void BM_FullRowsOfGlyphs(benchmark::State& state) {
  CountingSink standardOutput;
  CountingSink terminal;
  console::Console console(true, standardOutput, &terminal, 80, 25);
  console.ClearScreen();
  std::string rowA(80, '\xb0');
  std::string rowB(80, '\xdb');
  long operations = 0;
  for (auto _ : state) {
    console.WriteText(operations % 2 == 0 ? rowA : rowB);
    ++operations;
  }
  state.counters["terminal_bytes_per_operation"] =
      terminal.bytes() / static_cast<double>(operations);
  state.counters["time_per_operation"] = benchmark::Counter(
      static_cast<double>(operations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullRowsOfGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
