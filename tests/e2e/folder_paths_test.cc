// Runs whose folders are moved and replaced while they work: a name of the
// job list reaches the folder its path leads to when the job looks it up.

#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/drained_fifo.h"
#include "support/run_program.h"
#include "support/scoped_folder.h"

namespace testing_support {
namespace {

// Job 112 of 200 writes into a pipe that the test drains; while it is under
// way the parent of the sources' folder is renamed away and a new folder of
// the same path made, with the sources spelled in other letter cases. The
// old folder holds 3,000 files, so the run follows it by the host's reports,
// which say nothing of a parent's rename.
TEST(FolderPathsRunTest, SourcesFolderWhoseParentIsReplacedMidRunIsFoundAnew) {
  constexpr int kJobs = 200;
  constexpr int kSwapAt = 112;
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  folder.MakeFolder("P");
  folder.MakeFolder("P/D");
  for (int n = 1; n <= 2800; ++n) folder.WriteFile(Numbered("P/D/x%04d.dat", n), "");
  std::string big;
  for (int n = 0; n < 200000; ++n) big += "a long job's line\r\n";
  std::string list;
  std::string expected = kOpeningLines;
  for (int n = 1; n <= kJobs; ++n) {
    // Stored in mixed case, named in capitals: each name needs the listing.
    const std::string stored = Numbered("P/D/S%03d.Txt", n);
    folder.WriteFile(stored, n == kSwapAt ? big : "\xA1\xA1" + std::to_string(n) + "\r\n");
    const std::string source = Numbered("P\\D\\S%03d.TXT", n);
    const std::string target = n == kSwapAt ? std::string("FIFO.BG5") : Numbered("O%03d.BG5", n);
    list += source + "," + target + "\r\n";
    expected += ConvertLine(n, source, target);
  }
  folder.WriteFile("QUILMAR.FIL", list);
  DrainedFifo pipe(folder.PathOf("FIFO.BG5"));
  ASSERT_TRUE(pipe.ok());

  RunResult result;
  std::thread run([&] { result = folder.Run(); });
  const bool started = pipe.WaitForBytes();
  bool swapped = false;
  if (started) {
    swapped = std::rename(folder.PathOf("P").c_str(), folder.PathOf("P.OLD").c_str()) == 0;
    folder.MakeFolder("P");
    folder.MakeFolder("P/D");
    for (int n = kSwapAt + 1; n <= kJobs; ++n) {
      folder.WriteFile(Numbered("P/D/s%03d.tXT", n), "\xA1\xA2" + std::to_string(n) + "\r\n");
    }
    pipe.ReadToTheEnd();
  }
  pipe.Close();
  run.join();
  ASSERT_TRUE(started) << result.Describe();
  ASSERT_TRUE(swapped);
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(pipe.drained(), big);
  for (int n = 1; n <= kJobs; ++n) {
    if (n == kSwapAt) continue;
    const std::string want = (n < kSwapAt ? "\xA4\xA1" : "\xA4\xA2") + std::to_string(n) + "\r\n";
    EXPECT_EQ(folder.ReadAnyCase(Numbered("O%03d.BG5", n)), want) << n;
  }
  // Nothing was made in the old folder or left in the new one but the sources.
  EXPECT_FALSE(folder.Exists("P.OLD/D/S113.TXT"));
  EXPECT_FALSE(folder.Exists("P/D/S113.TXT"));
}

}  // namespace
}  // namespace testing_support
