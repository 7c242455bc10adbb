// A run started with some of the descriptors 0, 1 and 2 closed: no file of
// the run takes their place, so the targets hold exactly their lines and the
// error report never lands in a target.

#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

namespace {

using testing_support::RunFolder;
using testing_support::RunResult;

struct Case {
  const char* label;
  const char* redirections;  // for sh, before exec
};

class StartDescriptorsTest : public testing::TestWithParam<Case> {};

// ctest-labels: needs-native
TEST_P(StartDescriptorsTest, TargetsHoldOnlyTheirLines) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", "A440,A441\r\n");
  folder.WriteFile("QUILMAR.FIL", "A.TXT,B.TXT\r\nC.TXT,D.TXT\r\n");
  folder.WriteFile("A.TXT", "first \xA1\xA1\r\nsecond\r\n");
  // The second line ends in a lead byte: "Illegal function call".
  folder.WriteFile("C.TXT", "whole\r\nbroken\xA1\r\n");

  RunResult result = folder.Run(
      {.program = "/bin/sh",
       .arguments = {"-c", std::string("exec \"$0\" ") + GetParam().redirections, QUILMAR_BINARY}});

  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(folder.ReadFile("B.TXT"), "first \xA4\x40\r\nsecond\r\n");
  EXPECT_EQ(folder.ReadFile("D.TXT"), "whole\r\n") << "no report in the target";
  EXPECT_EQ(folder.ReadFile("A.TXT"), "first \xA1\xA1\r\nsecond\r\n");
  EXPECT_EQ(folder.ReadFile("C.TXT"), "whole\r\nbroken\xA1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Closed, StartDescriptorsTest,
                         testing::Values(Case{"Input", "<&-"}, Case{"Output", ">&-"},
                                         Case{"InputAndOutput", "<&- >&-"},
                                         Case{"Errors", "2>&-"}, Case{"AllThree", "<&- >&- 2>&-"}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.label);
                         });

TEST(StartDescriptorsTest, WithOutputOpenTheReportIsShown) {
  // With standard output open, the same run shows its report there.
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  folder.WriteFile("QUILMAR.FIL", "C.TXT,D.TXT\r\n");
  folder.WriteFile("C.TXT", "broken\xA1\r\n");
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 255);
  EXPECT_NE(result.output.find("Illegal function call"), std::string::npos) << result.Describe();
  EXPECT_EQ(folder.ReadFile("D.TXT"), "");
}

}  // namespace
