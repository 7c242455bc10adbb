// A large job under address-space limits from 2 to 64 MB, on a source whose
// lines of NUL bytes take the line rules every 60,000 lines (so the pool
// stops and starts again, and its target is written by both ways): at every
// limit the run either converts the whole source or stops with "Out of
// string space" and status 255, and then the target holds every line before
// the one it stopped at, whole, and nothing else.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/sanitizers.h"
#include "support/scoped_folder.h"

namespace {

using testing_support::ReportLine;
using testing_support::RunFolder;
using testing_support::RunResult;
using testing_support::WithoutAddress;
using testing_support::kSanitized;

constexpr int kLoaderFailed = 127;
constexpr std::size_t kSourceBytes = 14'000'000;
constexpr int kNulLineEvery = 60'000;
constexpr std::size_t kNulLineLength = 300'000;

// Lines of 197 bytes with their number in front, so that a target cut or
// stitched at a wrong place cannot pass for a prefix; the NUL bytes of the
// NUL lines are dropped on the way.
void MakeSource(std::string& source, std::string& converted) {
  source.reserve(kSourceBytes + kNulLineLength);
  converted.reserve(kSourceBytes);
  for (int line = 1; source.size() < kSourceBytes; ++line) {
    if (line % kNulLineEvery == 0) {
      source.append(kNulLineLength, '\0');
      source += "\r\n";
      converted += "\r\n";
      continue;
    }
    char head[16];
    std::snprintf(head, sizeof head, "%07d ", line);
    std::string text = head;
    text.resize(195, static_cast<char>('a' + line % 26));
    text += "\r\n";
    source += text;
    converted += text;
  }
}

RunResult RunLimited(const RunFolder& folder, long kilobytes) {
  const std::string command = "ulimit -v " + std::to_string(kilobytes) + "; exec \"$0\"";
  return folder.Run({.program = "/bin/sh", .arguments = {"-c", command, QUILMAR_BINARY}});
}

// ctest-labels: needs-native
TEST(OutOfMemoryTargetTest, EveryLimitKeepsEveryFinishedLine) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer needs far more address space than the program";
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  std::string source, converted;
  MakeSource(source, converted);
  folder.WriteFile("BIG.TXT", source);
  folder.WriteFile("QUILMAR.FIL", "BIG.TXT,OUT.BG5\r\n");

  int whole = 0;
  int stopped = 0;
  // Fine steps where the run's own memory runs out, coarse ones above.
  std::vector<long> limits;
  for (long limit = 2 * 1024; limit < 8 * 1024; limit += 128) limits.push_back(limit);
  for (long limit = 8 * 1024; limit <= 64 * 1024; limit += 1024) limits.push_back(limit);
  for (const long limit : limits) {
    SCOPED_TRACE(std::to_string(limit) + " KiB");
    std::filesystem::remove(folder.path() + "/OUT.BG5");
    const RunResult result = RunLimited(folder, limit);
    if (result.status == kLoaderFailed) continue;  // the program could not even be mapped
    const std::string target = folder.Exists("OUT.BG5") ? folder.ReadFile("OUT.BG5") : "";
    if (result.status == 0) {
      EXPECT_TRUE(target == converted) << "a whole run gave " << target.size() << " bytes";
      ++whole;
      continue;
    }
    ++stopped;
    ASSERT_EQ(result.status, 255) << result.Describe();
    // Out of memory in the run's own storage; or, before a line is written,
    // in the host's for the open (the buffer of the folder's listing).
    const std::string report = WithoutAddress(result.output);
    EXPECT_TRUE(report.ends_with(ReportLine("Out of string space")) ||
                (target.empty() && report.ends_with(ReportLine("Out of memory"))))
        << result.Describe();
    // Whole lines only, and every one of them up to where the run stopped.
    EXPECT_TRUE(target.empty() || target.ends_with("\r\n")) << "cut at " << target.size();
    EXPECT_TRUE(converted.starts_with(target)) << target.size() << " bytes are no prefix";
  }
  EXPECT_GT(whole, 0) << "no limit let the job through";
  EXPECT_GT(stopped, 0) << "no limit stopped the job";
}

}  // namespace
