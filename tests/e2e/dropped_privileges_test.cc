// Runs as the user nobody must work wherever the project was built, also in a
// folder that others may not search.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"

namespace testing_support {
namespace {

// ctest-labels: needs-native
TEST(DroppedPrivilegesTest, ProgramInAFolderOthersMayNotSearchStillRuns) {
  ScopedFolder folder700(false);
  const std::string hidden = folder700.path();  // mode 700, as mktemp -d makes it
  ASSERT_EQ(chmod(hidden.c_str(), 0700), 0);
  const std::string program = hidden + "/quilmar";
  std::filesystem::copy_file(QUILMAR_BINARY, program);

  RunFolder folder;
  RunOptions options;
  options.program = program;
  options.dropPrivileges = true;
  RunResult result = folder.Run(options);
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + kTableNotFound) << result.Describe();
  if (geteuid() == 0) {
    EXPECT_NE(ReachableByNobody(program), program);
  }
  EXPECT_EQ(ReachableByNobody("/bin/sh"), "/bin/sh");
}

}  // namespace
}  // namespace testing_support
