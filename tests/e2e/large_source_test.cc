// Sources of about 4 GiB, made sparse: they are converted, never reported
// missing, never deleted, however many bits the host's lengths have.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/sparse_file.h"

namespace {

using testing_support::FileLengthOf;
using testing_support::kFourGiB;
using testing_support::ReadFileBytes;
using testing_support::ReadWholeFile;
using testing_support::RunFolder;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::WriteSparseFile;

const std::string kTable =
    ReadWholeFile((std::filesystem::path(QUILMAR_SOURCE_DIR) / "examples" / "GB-BIG5.TAB").string());
const std::string kHead = "\xB0\xA1 first line\r\nsecond \xC4\xE3\r\n";
const std::string kTail = "before the last\r\nlast \xB1\xB1 line\r\n";
const std::string kJob = "1 . Convert BIG.TXT  to  OUT.TXT";

// What the program makes of `text` as a small source.
std::string ConvertedSmall(const std::string& text) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTable);
  folder.WriteFile("QUILMAR.FIL", "SMALL.TXT,OUT.TXT\r\n");
  folder.WriteFile("SMALL.TXT", text);
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 0) << result.Describe();
  return folder.ReadFile("OUT.TXT");
}

// Runs the job BIG.TXT to OUT.TXT on a sparse source of `length` bytes made
// of `head`, zero bytes and kTail, and checks that the source was taken as
// present and is left as it was.
RunResult RunOnSparseSource(RunFolder& folder, const std::string& head, std::uint64_t length,
                            std::chrono::milliseconds timeout) {
  folder.WriteFile("GB-BIG5.TAB", kTable);
  folder.WriteFile("QUILMAR.FIL", "BIG.TXT,OUT.TXT\r\n");
  WriteSparseFile(folder.PathOf("BIG.TXT"), head, length, kTail);
  RunOptions options;
  options.timeout = timeout;
  RunResult result = folder.Run(options);
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_NE(result.output.find(kJob), std::string::npos) << result.Describe();
  EXPECT_EQ(result.output.find("does not exist"), std::string::npos) << result.Describe();
  EXPECT_TRUE(folder.Exists("BIG.TXT"));
  EXPECT_EQ(FileLengthOf(folder.PathOf("BIG.TXT")), length);
  EXPECT_EQ(ReadFileBytes(folder.PathOf("BIG.TXT"), length - kTail.size(), kTail.size()), kTail);
  return result;
}

// The end mark after the first lines ends the text there, so that the
// length, the probe and the open see the whole file while the run reads a
// few bytes of it.
class LargeSourceTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(LargeSourceTest, IsPresentAndConvertedUpToItsEndMark) {
  RunFolder folder;
  RunOnSparseSource(folder, kHead + "\x1A", GetParam(), std::chrono::seconds(60));
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), ConvertedSmall(kHead));
}

std::string LengthLabel(const ::testing::TestParamInfo<std::uint64_t>& info) {
  if (info.param < kFourGiB) return "FourGiBLess" + std::to_string(kFourGiB - info.param);
  if (info.param == kFourGiB) return "FourGiB";
  return "FourGiBMore" + std::to_string(info.param - kFourGiB);
}

INSTANTIATE_TEST_SUITE_P(AroundFourGiB, LargeSourceTest,
                         ::testing::Values(kFourGiB - 1, kFourGiB, kFourGiB + 1), LengthLabel);

// Read to its end: 4 GiB of zero bytes between the first and the last lines,
// which the line reader drops (the slow part of this test: about 40 seconds
// for the reading alone).
// ctest-labels: slow
TEST(LargeSourceWholeTest, FourGiBConvertsToItsLastLine) {
  RunFolder folder;
  RunOnSparseSource(folder, kHead, kFourGiB, std::chrono::minutes(20));
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), ConvertedSmall(kHead + kTail));
}

}  // namespace
