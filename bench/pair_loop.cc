// The converter alone over a GB text in memory: each 1 MiB block of the text
// copied into a work block and its whole lines converted in place, ROUNDS
// times over. Prints the pairs, the time a pair (the thread's CPU time, with
// the copies' own time taken off) and the cycles a pair at the clock rate
// given (or the one /proc/cpuinfo names), for every scan width.
//
//   pair_loop TEXT [ROUNDS [WIDTH [MHZ]]]
//
// WIDTH is auto, widest, noexpand (widest without the expand of the copy),
// wide, narrow, scalar or all (the default). Meant to be run under
// `perf stat -e task-clock` as well, with one width.

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_folder.h"
#include "run/line_converter.h"
#include "run/reference_table.h"

namespace {

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The TableString of a table file of the common shape (four hex digits and
// CR LF an item), without the channels.
std::string TableStringOf(const std::string& file) {
  std::string tableString = " ";
  for (std::size_t at = 0; at + 6 <= file.size(); at += 6) {
    run::CodeBytes code{};
    if (!run::CodeOfPlainItem(file.data() + at, code)) break;
    tableString += code.low;
    tableString += code.high;
  }
  return tableString;
}

double CpuMhz() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("cpu MHz", 0) == 0) return std::atof(line.substr(line.find(':') + 1).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pair_loop TEXT [ROUNDS [WIDTH [MHZ]]]\n");
    return 2;
  }
  const std::string text = bench::ReadWholeFile(argv[1]);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::string which = argc > 3 ? argv[3] : "all";
  const double mhz = argc > 4 ? std::atof(argv[4]) : CpuMhz();
  const run::ReferenceTable table(TableStringOf(bench::ReadWholeFile(bench::BundledTablePath())));

  constexpr std::size_t kBlock = 1 << 20;
  // Each block up to its last line end, so that every block is whole lines;
  // the byte behind a block goes with it, to show whether a CR at its end
  // ends a line alone.
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(at + kBlock, text.size());
    if (end < text.size()) {
      const std::size_t lineEnd = text.find_last_of("\r\n", end - 2);
      if (lineEnd == std::string::npos || lineEnd < at) {
        std::fprintf(stderr, "a line longer than a block at %zu\n", at);
        return 1;
      }
      end = lineEnd + 1 + (text[lineEnd] == '\r' && text[lineEnd + 1] == '\n');
    }
    blocks.emplace_back(at, end - at);
    at = end;
  }
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= run::kLeadThreshold) ++pairs, ++i;
  }
  const auto work = std::make_unique<char[]>(kBlock + 64);
  double copySeconds = ThreadSeconds();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& [at, size] : blocks) {
      std::memcpy(work.get(), text.data() + at, size + (at + size < text.size()));
      __asm__ __volatile__("" : : "r"(work.get()) : "memory");
    }
  }
  copySeconds = ThreadSeconds() - copySeconds;

  using Width = run::LineConverter::ScanWidth;
  const std::pair<const char*, Width> widths[] = {{"auto", Width::Auto},
                                                  {"widest", Width::Widest},
                                                  {"noexpand", Width::WidestNoExpand},
                                                  {"wide", Width::Wide},
                                                  {"narrow", Width::Narrow},
                                                  {"scalar", Width::Scalar}};
  std::printf("%zu bytes, %zu pairs, %d rounds, %.0f MHz; copies alone %.3f ns a pair\n",
              text.size(), pairs, rounds, mhz, copySeconds * 1e9 / (double(pairs) * rounds));
  std::printf("%-8s %12s %12s %14s %10s\n", "width", "ns/pair", "cycles/pair", "MB/s", "written");
  for (const auto& [name, width] : widths) {
    if (which != "all" && which != name) continue;
    const run::LineConverter converter(table, width);
    run::ConvertScratch scratch;
    std::size_t converted = 0;
    std::size_t written = 0;
    const double start = ThreadSeconds();
    for (int r = 0; r < rounds; ++r) {
      for (const auto& [at, size] : blocks) {
        const std::size_t behind = at + size < text.size() ? 1 : 0;
        std::memcpy(work.get(), text.data() + at, size + behind);
        const run::WholeLines whole =
            converter.ConvertWholeLines(work.get(), size + behind, {32766, 512}, scratch);
        converted += whole.size;
        written += whole.written.size();
      }
    }
    const double seconds = ThreadSeconds() - start - copySeconds;
    // Every block is whole lines but the last, whose last line may still
    // be open.
    if (converted + static_cast<std::size_t>(rounds) * 32768 < text.size() * rounds) {
      std::fprintf(stderr, "%s: only %zu of %zu bytes were whole lines\n", name, converted,
                   text.size() * static_cast<std::size_t>(rounds));
      return 1;
    }
    const double nsPerPair = seconds * 1e9 / (double(pairs) * rounds);
    std::printf("%-8s %12.3f %12.2f %14.0f %10zu\n", name, nsPerPair, nsPerPair * mhz / 1000,
                double(text.size()) * rounds / seconds / 1e6, written / static_cast<std::size_t>(rounds));
  }
  return 0;
}
