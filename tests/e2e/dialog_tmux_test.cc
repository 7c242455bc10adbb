// The job dialog on a real 80 by 25 terminal: two jobs typed at the keyboard
// and "0", the dialog screen and the job screen row by row, the targets on disk.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"
#include "support/texts.h"
#include "support/tmux_session.h"

namespace testing_support {
namespace {

class DialogTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    folder.WriteFile("a.txt", "\xA1\xA1" "x\r\n\xA1\xA2\r\n");
    folder.WriteFile("c.txt", "plain\r\n");
  }

  // quilmar, then the shell prints its exit status where the run left the
  // cursor, and the pane stays for reading.
  static std::string Command() {
    return std::string("'") + QUILMAR_BINARY + "'; echo EXIT=$?; sleep 30";
  }

  // Types `answer` and Enter, then waits until the pane shows `row` at `rowNumber`.
  static void Answer(TmuxSession& tmux, const std::string& answer, int rowNumber,
                     const std::string& row) {
    tmux.Type(answer);
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForRow(rowNumber, row)) << "after " << answer << "\n" << tmux.Capture();
  }

  RunFolder folder;
};

TEST_F(DialogTmuxTest, TwoJobsTypedThenZero) {
  TmuxSession tmux(Command(), folder.path());
  const std::string source1 = " 1 ." + std::string(kSourcePrompt);
  ASSERT_TRUE(tmux.WaitForRow(4, TrimRight(source1))) << tmux.Capture();
  TmuxSession::Cursor cursor = tmux.CursorPosition();
  EXPECT_EQ(cursor.row, 4);
  EXPECT_EQ(cursor.column, 30) << "entry begins right after the prompt";

  Answer(tmux, "a.txt", 5, TrimRight(" 1 ." + std::string(kTargetPrompt)));
  Answer(tmux, "b.txt", 6, TrimRight(" 2 ." + std::string(kSourcePrompt)));
  Answer(tmux, "c.txt", 7, TrimRight(" 2 ." + std::string(kTargetPrompt)));
  Answer(tmux, "d.txt", 8, TrimRight(" 3 ." + std::string(kSourcePrompt)));

  const std::vector<std::string> dialog = {
      "",
      "       input file name (if file name is '0' then end of input job)",
      std::string(80, '-'),
      " 1 .input SOURCE file name : a.txt",
      " 1 .input TARGET file name : b.txt",
      " 2 .input SOURCE file name : c.txt",
      " 2 .input TARGET file name : d.txt",
      " 3 .input SOURCE file name :",
  };
  std::vector<std::string> rows = tmux.CaptureRows();
  ASSERT_EQ(rows.size(), 25u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], i < dialog.size() ? dialog[i] : "") << "dialog row " << i + 1;
  }
  cursor = tmux.CursorPosition();
  EXPECT_EQ(cursor.row, 8);
  EXPECT_EQ(cursor.column, 30);

  tmux.Type("0");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Capture();
  const std::vector<std::string> jobs = {
      " 1 . Convert A.TXT  to  B.TXT",
      " 2 . Convert C.TXT  to  D.TXT",
      "EXIT=0",
  };
  rows = tmux.CaptureRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], i < jobs.size() ? jobs[i] : "") << "job row " << i + 1;
  }
  EXPECT_EQ(folder.ReadAnyCase("b.txt"), "\xA4\xA1" "x\r\n\xA4\xA2\r\n");
  EXPECT_EQ(folder.ReadAnyCase("d.txt"), "plain\r\n");
}

TEST_F(DialogTmuxTest, CtrlCInTheDialogBreaksOffBeforeAnyJob) {
  TmuxSession tmux(Command(), folder.path());
  ASSERT_TRUE(tmux.WaitForRow(4, TrimRight(" 1 ." + std::string(kSourcePrompt)))) << tmux.Capture();
  Answer(tmux, "a.txt", 5, TrimRight(" 1 ." + std::string(kTargetPrompt)));
  tmux.Type("b.t");
  tmux.SendKeys({"C-c"});
  ASSERT_TRUE(tmux.WaitFor("Hit any key to return to system")) << tmux.Capture();
  // Keys typed during the prompt's short pause are dropped; go on pressing
  // one until the run has ended.
  bool ended = false;
  for (int attempt = 0; attempt < 20 && !ended; ++attempt) {
    tmux.SendKeys({"Space"});
    ended = tmux.WaitFor("EXIT=", std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(ended) << tmux.Capture();
  std::vector<std::string> rows = tmux.CaptureRows();
  EXPECT_EQ(rows[3], " 1 .input SOURCE file name : a.txt");
  EXPECT_EQ(rows[4], " 1 .input TARGET file name : b.t*Break*") << tmux.Capture();
  EXPECT_EQ(rows[5], "Hit any key to return to system");
  EXPECT_EQ(rows[6], "EXIT=0");
  EXPECT_FALSE(folder.ExistsAnyCase("b.t"));
  EXPECT_FALSE(folder.ExistsAnyCase("b.txt"));
}

}  // namespace
}  // namespace testing_support
