// The README's example folder run through the program with redirected
// streams, and the first-run script that shows its targets.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "e2e/example_check.h"
#include "support/run_program.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::RunFolder;
using testing_support::RunOptions;
using testing_support::RunResult;

const std::filesystem::path kExamples = std::filesystem::path(QUILMAR_SOURCE_DIR) / "examples";

TEST(FirstRunTest, ExampleFolderConvertsLikeIconv) {
  RunFolder folder;
  ASSERT_GE(example_check::CopyExample(kExamples, folder), 4)
      << "examples/ should hold the table, QUILMAR.FIL and the texts";
  RunResult result = folder.Run();
  example_check::ExpectExampleConverted(folder, result);

  // Only the targets are new; the table, the job list and the sources are untouched.
  auto jobs = example_check::JobsOf(folder.ReadFile("QUILMAR.FIL"));
  EXPECT_EQ(folder.Names().size(), 2 + 2 * jobs.size());
  for (const char* name : {"GB-BIG5.TAB", "QUILMAR.FIL"}) {
    EXPECT_EQ(folder.ReadFile(name), ReadWholeFile(kExamples / name)) << name;
  }
  for (const auto& job : jobs) {
    EXPECT_EQ(folder.ReadFile(job.first), ReadWholeFile(kExamples / job.first)) << job.first;
  }
}

TEST(FirstRunTest, ExampleTextsAreGb2312WithCrLfLines) {
  auto jobs = example_check::JobsOf(ReadWholeFile(kExamples / "QUILMAR.FIL"));
  ASSERT_GE(jobs.size(), 2u);
  for (const auto& job : jobs) {
    std::string text = ReadWholeFile(kExamples / job.first);
    ASSERT_FALSE(text.empty()) << job.first;
    EXPECT_TRUE(text.ends_with("\r\n")) << job.first;
    bool hasPair = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned char byte = static_cast<unsigned char>(text[i]);
      if (byte == '\n') {
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << job.first << " LF without CR at " << i;
      }
      if (byte >= 0xA1) {
        hasPair = true;
        ++i;  // the trail byte of the pair
      }
    }
    EXPECT_TRUE(hasPair) << job.first << " holds no GB character";
  }
}

// tools/first_run.sh against a build folder of its own that holds only the
// program, detached from any terminal as in CI.
// ctest-labels: needs-shell
TEST(FirstRunTest, ScriptShowsEveryTargetDecodedAndChecked) {
  RunFolder build;
  std::filesystem::create_symlink(QUILMAR_BINARY, std::filesystem::path(build.path()) / "quilmar");
  RunOptions options;
  options.program = "/bin/sh";
  options.arguments = {std::string(QUILMAR_SOURCE_DIR) + "/tools/first_run.sh", build.path()};
  options.timeout = std::chrono::milliseconds(60000);
  RunResult result = build.Run(options);
  ASSERT_EQ(result.status, 0) << result.Describe();

  auto jobs = example_check::JobsOf(ReadWholeFile(kExamples / "QUILMAR.FIL"));
  for (const auto& [source, target] : jobs) {
    EXPECT_NE(result.output.find("==== " + target + " (Big5, from " + source + ")"),
              std::string::npos) << target;
    EXPECT_NE(result.output.find("---- identical to: iconv -f GB2312 -t BIG5 " + source),
              std::string::npos) << source;
  }
  EXPECT_EQ(result.output.find("DIFFERS"), std::string::npos) << result.Describe();
  // Traditional characters from the decoded targets.
  for (const char* text : {"天氣", "雞蛋", "圖書館"}) {
    EXPECT_NE(result.output.find(text), std::string::npos) << text;
  }
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(build.path()) / "example-run"));
}

}  // namespace
