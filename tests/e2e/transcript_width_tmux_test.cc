// A transcript on redirected standard output is laid out for 80 columns,
// whatever the size of the window the program was started from: its bytes
// are those of a run without any terminal.

#include <string>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"
#include "support/tmux_session.h"

namespace testing_support {
namespace {

// A job line of 83 cells: the target no longer fits on an 80-column row,
// and would on a 100-column one.
constexpr std::string_view kSource = "AAAAAAAA/BBBBBBBB/CCCCCCCC/S.TXT";
constexpr std::string_view kTarget = "AAAAAAAA/BBBBBBBB/CCCCCCCC/T.OUT";

TEST(TranscriptWidthTest, AWideWindowLeavesTheTranscriptAtEightyColumns) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  folder.MakeFolder("AAAAAAAA");
  folder.MakeFolder("AAAAAAAA/BBBBBBBB");
  folder.MakeFolder("AAAAAAAA/BBBBBBBB/CCCCCCCC");
  folder.WriteFile(kSource, "x\xA1\xA1\r\n");
  folder.WriteFile("QUILMAR.FIL", std::string(kSource) + "," + std::string(kTarget) + "\r\n");

  RunResult detached = folder.Run();
  ASSERT_EQ(detached.status, 0) << detached.Describe();
  const std::string expected = kOpeningLines + " 1 . Convert " + std::string(kSource) +
                               "  to  \r\n" + std::string(kTarget) + "\r\n";
  EXPECT_EQ(detached.output, expected) << detached.Describe();

  TmuxSession tmux(std::string("'") + QUILMAR_BINARY +
                       "' < /dev/null > out.txt; echo EXIT=$?; sleep 30",
                   folder.path(), 100, 25);
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Capture();
  EXPECT_EQ(folder.ReadFile("out.txt"), detached.output);
  EXPECT_EQ(folder.ReadFile(kTarget), "x\xA4\x40\r\n");
}

}  // namespace
}  // namespace testing_support
