// Runs of the built program in a folder that another process uses at the
// same time: another run probing the same names, names made while a job runs.

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"

namespace testing_support {
namespace {

std::string Numbered(const char* format, int n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

TEST(SharedFolderRunTest, TwoRunsOverMissingSourcesBothListEveryLine) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  std::string list;
  std::string expected = kOpeningLines;
  for (int n = 1; n <= 200; ++n) {
    const std::string source = Numbered("MISS%03d.TXT", n);
    list += source + "," + Numbered("OUT%03d.TXT", n) + "\r\n";
    expected += MissingLine(n, source);
  }
  folder.WriteFile("QUILMAR.FIL", list);

  // Each probe of a missing source makes the file and deletes it again, so
  // two runs at once keep meeting each other's files.
  for (int pair = 0; pair < 40; ++pair) {
    RunResult results[2];
    std::thread other([&] { results[1] = folder.Run(); });
    results[0] = folder.Run();
    other.join();
    for (const RunResult& result : results) {
      ASSERT_EQ(result.status, 0) << "pair " << pair << "\n" << result.Describe();
      ASSERT_EQ(result.output, expected) << "pair " << pair;
    }
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"GB-BIG5.TAB", "QUILMAR.FIL"}));
}

}  // namespace
}  // namespace testing_support
