// A window resize during the dialog, in a tmux pane that starts at 80 by 25:
// the screen is drawn again from the model, cut to what fits in a smaller
// window (the key-label row with it, the cursor hidden when it falls
// outside), and exactly as before once the window is back to its size or
// larger; the terminal's settings are the same before and after the run.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_folder.h"
#include "support/texts.h"
#include "support/tmux_session.h"
#include "support/wait_until.h"

namespace {

using testing_support::ScopedFolder;
using testing_support::TmuxSession;

constexpr const char* kTargetPrompt = " 1 .input TARGET file name : ";

bool WaitForRows(TmuxSession& tmux, const std::vector<std::string>& rows) {
  return testing_support::WaitUntil([&] { return tmux.CaptureRows() == rows; });
}

std::vector<std::string> Cut(const std::vector<std::string>& rows, int columns, int count) {
  std::vector<std::string> cut;
  for (int row = 0; row < count; ++row) {
    std::string text = row < static_cast<int>(rows.size()) ? rows[row] : "";
    cut.push_back(
        testing_support::TrimRight(text.substr(0, std::min<std::size_t>(text.size(), columns))));
  }
  return cut;
}

TEST(ResizeTest, RedrawsWhatFitsAndAllOfItAgain) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScopedFolder folder(false);
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  std::string command = "stty -g > before.txt; '" + std::string(QUILMAR_BINARY) +
                        "'; stty -g > after.txt; echo DONE; sleep 30";
  TmuxSession tmux(command, folder.path());
  ASSERT_TRUE(tmux.WaitFor("input SOURCE file name :")) << tmux.Capture();
  tmux.Type("NOTE.TXT");
  tmux.SendKeys({"Enter", "C-t"});
  tmux.Type("a long target name");
  tmux.SendKeys({"Home"});
  ASSERT_TRUE(tmux.WaitForRow(
      25, "1       2       3       4       5       6       7       8       9       10"))
      << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForRow(5, std::string(kTargetPrompt) + "a long target name"))
      << tmux.Capture();
  const std::vector<std::string> full = tmux.CaptureRows();
  const TmuxSession::Cursor cursor = tmux.CursorPosition();
  EXPECT_EQ(cursor.row, 5);
  EXPECT_EQ(cursor.column, 30);

  tmux.Resize(60, 15);
  EXPECT_TRUE(WaitForRows(tmux, Cut(full, 60, 15))) << tmux.Capture();
  EXPECT_EQ(tmux.CursorPosition().row, 5);
  EXPECT_EQ(tmux.CursorPosition().column, 30);

  tmux.Resize(20, 4);
  EXPECT_TRUE(WaitForRows(tmux, Cut(full, 20, 4))) << tmux.Capture();
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "0\n")
      << "the cursor's row is outside the window";

  tmux.Resize(80, 25);
  EXPECT_TRUE(WaitForRows(tmux, full)) << tmux.Capture();
  EXPECT_EQ(tmux.CursorPosition().row, cursor.row);
  EXPECT_EQ(tmux.CursorPosition().column, cursor.column);
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1\n");

  tmux.Resize(100, 30);
  std::vector<std::string> larger = full;
  larger.resize(30);
  EXPECT_TRUE(WaitForRows(tmux, larger)) << tmux.Capture();
  tmux.Resize(80, 25);
  EXPECT_TRUE(WaitForRows(tmux, full)) << tmux.Capture();

  // Editing goes on where it was.
  tmux.Type("X");
  EXPECT_TRUE(tmux.WaitForRow(5, std::string(kTargetPrompt) + "X long target name"))
      << tmux.Capture();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(" 2 .input SOURCE file name :")) << tmux.Capture();
  tmux.SendKeys({"0", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  EXPECT_FALSE(folder.ReadFile("before.txt").empty());
  EXPECT_EQ(folder.ReadFile("after.txt"), folder.ReadFile("before.txt"));
}

}  // namespace
