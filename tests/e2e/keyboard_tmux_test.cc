// Keyboard entry on a real terminal: ask_text_probe in an 80 by 25 tmux
// pane, typed at with real keys (tmux sends what a terminal sends for them),
// its rows and cursor read back.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_folder.h"
#include "support/tmux_session.h"
#include "support/wait_until.h"

namespace {

using testing_support::ScopedFolder;
using testing_support::TmuxSession;

const std::string kProbe = std::string(QUILMAR_BUILD_DIR) + "/tests/ask_text_probe";

// Each test drives one probe in a pane of its own. Keys and screen updates travel asynchronously,
// so the checks of rows and cursor poll instead of reading once. Rows and columns count from 1:
// after the six characters of "Name? " the cursor stands in column 7.
class KeyboardTmuxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  // The probe with its default prompts ("Name? " three times); the shell
  // shows its exit status afterwards and keeps the pane open.
  std::unique_ptr<TmuxSession> Start(const std::string& before = "",
                                     const std::string& after = "") {
    // `$?` belongs to the last command before the echo, so with a non-empty `after` it is that
    // command's status and not the probe's. The quoted path may also serve as an argument: after
    // `sh -c '...'` it becomes the inner shell's `$0`.
    std::string command = before + "'" + kProbe + "'" + after + "; echo EXIT=$?; sleep 30";
    auto tmux = std::make_unique<TmuxSession>(command, folder.path());
    // No key may be sent before the prompt is up. This is an EXPECT because ASSERT macros cannot
    // be used in a function that returns a value.
    EXPECT_TRUE(tmux->WaitForRow(1, "Name?")) << tmux->Capture();
    return tmux;
  }
  // Polls until the pane's cursor stands at `row`, `column`.
  static bool WaitForCursor(TmuxSession& tmux, int row, int column) {
    return testing_support::WaitUntil([&] {
      TmuxSession::Cursor cursor = tmux.CursorPosition();
      return cursor.row == row && cursor.column == column;
    });
  }
  // Streamed into assertions, so the pane is queried only once a check has failed.
  static std::string Where(TmuxSession& tmux) {
    TmuxSession::Cursor cursor = tmux.CursorPosition();
    return "cursor at " + std::to_string(cursor.row) + "," + std::to_string(cursor.column) +
           "\n" + tmux.Capture();
  }
  std::string ReadFile(const std::string& name) const { return folder.ReadFile(name); }

  // The shell starts here, so the relative names in its commands can be read back with ReadFile.
  // As a fixture member it outlives the session, which is local to the test body.
  ScopedFolder folder{false};
};

TEST_F(KeyboardTmuxTest, EditingKeysMoveAndChangeTheText) {
  auto tmux = Start();
  EXPECT_TRUE(WaitForCursor(*tmux, 1, 7)) << Where(*tmux);
  EXPECT_EQ(tmux->Format("#{cursor_flag}"), "1\n")
      << "the cursor shows while the editor waits";

  // Steps build on each other: each row and column assumes the text, cursor and insert mode left
  // by the step before. A leading "-l" makes tmux send the next string literally, not as a key
  // name.
  struct Step {
    std::vector<std::string> keys;
    const char* row;
    int column;
  };
  const Step steps[] = {
      {{"-l", "hello world"}, "Name? hello world", 18},
      {{"C-Left"}, "Name? hello world", 13},
      {{"C-Left"}, "Name? hello world", 7},
      {{"C-Right"}, "Name? hello world", 13},
      {{"End"}, "Name? hello world", 18},
      {{"Home"}, "Name? hello world", 7},
      {{"Insert"}, "Name? hello world", 7},
      {{"X"}, "Name? Xhello world", 8},
      {{"Right"}, "Name? Xhello world", 9},  // Right ends insert mode
      {{"Y"}, "Name? XhYllo world", 10},
      {{"Delete"}, "Name? XhYlo world", 10},
      {{"Left"}, "Name? XhYlo world", 9},
      {{"BSpace"}, "Name? XYlo world", 8},
      {{"End"}, "Name? XYlo world", 17},
      {{"BSpace"}, "Name? XYlo worl", 16},
      {{"Tab"}, "Name? XYlo worl", 23},
      {{"-l", "z"}, "Name? XYlo worl       z", 24},
      {{"Up", "Down", "PageUp", "F1", "F5", "F12", "C-Home", "M-a"}, "Name? XYlo worl       z", 24},
      {{"-l", "!"}, "Name? XYlo worl       z!", 25},  // nothing leaked from the keys before
  };
  for (const Step& step : steps) {
    std::string label = step.keys.front() == "-l" ? step.keys.back() : step.keys.front();
    tmux->SendKeys(step.keys);
    // A key that only moves the cursor leaves the row as it was, so this wait passes at once and
    // the cursor wait does the work. Tab shows this: nine characters are padded to 16, moving the
    // cursor from 16 to 23, but the blanks become visible only when "z" follows them.
    EXPECT_TRUE(tmux->WaitForRow(1, step.row)) << label << "\n" << Where(*tmux);
    EXPECT_TRUE(WaitForCursor(*tmux, 1, step.column)) << label << "\n" << Where(*tmux);
  }
  tmux->SendKeys({"Escape"});
  // Waiting here also keeps the next letter apart from the Esc byte; sent together they would look
  // like Alt with that letter.
  EXPECT_TRUE(tmux->WaitForRow(1, "Name?")) << "Esc erases\n" << Where(*tmux);
  EXPECT_TRUE(WaitForCursor(*tmux, 1, 7)) << Where(*tmux);
  tmux->SendKeys({"-l", "done"});
  tmux->SendKeys({"Enter"});
  EXPECT_TRUE(tmux->WaitForRow(2, "[done]")) << Where(*tmux);
  EXPECT_TRUE(tmux->WaitForRow(3, "Name?")) << Where(*tmux);
}

TEST_F(KeyboardTmuxTest, AnswersComeBackAndACommaIsRefused) {
  auto tmux = Start();
  tmux->SendKeys({"-l", " first name "});
  tmux->SendKeys({"Enter"});
  ASSERT_TRUE(tmux->WaitForRow(2, "[first name]")) << Where(*tmux);
  tmux->SendKeys({"-l", "a.txt,b.txt"});
  tmux->SendKeys({"Enter"});
  ASSERT_TRUE(tmux->WaitForRow(5, "Redo from start")) << Where(*tmux);
  // Row 4 is blank from the start, so this check means something only after row 5 has been filled.
  EXPECT_TRUE(tmux->WaitForRow(4, "")) << Where(*tmux);
  EXPECT_TRUE(tmux->WaitForRow(6, "Name?")) << Where(*tmux);
  tmux->SendKeys({"-l", "\"a.txt,b.txt\""});
  tmux->SendKeys({"Enter"});
  EXPECT_TRUE(tmux->WaitForRow(7, "[a.txt,b.txt]")) << Where(*tmux);
  tmux->SendKeys({"Enter"});
  EXPECT_TRUE(tmux->WaitForRow(9, "[]")) << Where(*tmux);
  // Four entries were typed for three prompts: the refused one is asked again and does not use up
  // a prompt.
  EXPECT_TRUE(tmux->WaitForRow(10, "EXIT=0")) << Where(*tmux);
}

TEST_F(KeyboardTmuxTest, PastedTextWrapsAndIsTakenWhole) {
  auto tmux = Start();
  std::string text;
  for (int i = 0; i < 10; ++i) text += "word" + std::to_string(i) + "-abc ";
  text += "end";  // 6 + 103 bytes: the entry wraps onto row 2
  tmux->Type(text);
  // Row 1 has room for 80 - 6 = 74 bytes, so 29 of the 103 go to row 2 and the cursor ends in
  // column 30. Row 2 fills last, hence it is awaited first.
  ASSERT_TRUE(tmux->WaitForRow(2, text.substr(74))) << Where(*tmux);
  EXPECT_TRUE(tmux->WaitForRow(1, "Name? " + text.substr(0, 74))) << Where(*tmux);
  EXPECT_TRUE(WaitForCursor(*tmux, 2, static_cast<int>(text.size()) - 74 + 1)) << Where(*tmux);
  tmux->SendKeys({"Enter"});
  // The bracket and 79 bytes fill the 80 columns of row 3.
  EXPECT_TRUE(tmux->WaitForRow(3, "[" + text.substr(0, 79))) << Where(*tmux);
}

TEST_F(KeyboardTmuxTest, CtrlTShowsTheKeyLabelRow) {
  auto tmux = Start();
  tmux->SendKeys({"C-t"});
  EXPECT_TRUE(tmux->WaitForRow(
      25, "1       2       3       4       5       6       7       8       9       10"))
      << Where(*tmux);
  // Drawing the bottom row must not leave the cursor there.
  EXPECT_TRUE(WaitForCursor(*tmux, 1, 7)) << Where(*tmux);
  tmux->SendKeys({"C-t"});
  EXPECT_TRUE(tmux->WaitForRow(25, "")) << Where(*tmux);
}

TEST_F(KeyboardTmuxTest, CtrlCBreaksWithTheExitPromptAndStatus0) {
  auto tmux = Start();
  tmux->SendKeys({"-l", "abc"});
  // With the cursor at the start of the entry, the next check shows that *Break* goes after the
  // text and does not overwrite it.
  tmux->SendKeys({"Home"});
  EXPECT_TRUE(WaitForCursor(*tmux, 1, 7)) << Where(*tmux);
  tmux->SendKeys({"C-c"});
  ASSERT_TRUE(tmux->WaitForRow(1, "Name? abc*Break*")) << Where(*tmux);
  ASSERT_TRUE(tmux->WaitForRow(2, "Hit any key to return to system")) << Where(*tmux);
  EXPECT_FALSE(tmux->WaitFor("EXIT=", std::chrono::milliseconds(100)))
      << "the run waits for a key";
  ASSERT_TRUE(tmux->PressUntil("q", "EXIT=")) << Where(*tmux);
  EXPECT_TRUE(tmux->WaitForRow(3, "EXIT=0")) << Where(*tmux);
  EXPECT_EQ(tmux->Format("#{cursor_flag}"), "1\n");
}

TEST_F(KeyboardTmuxTest, SigtermAtAPromptLeavesTheTerminalSettingsAsTheyWere) {
  // The inner shell becomes the probe, so pid.txt names the probe itself.
  auto tmux = Start("stty -g > before.txt; sh -c 'echo $$ > pid.txt; exec \"$0\"' ",
                    "; stty -g > after.txt");
  tmux->SendKeys({"-l", "ab"});
  // The echoed text shows that the probe is in the middle of an entry when the signal comes;
  // pid.txt was written before the probe started.
  ASSERT_TRUE(tmux->WaitForRow(1, "Name? ab")) << Where(*tmux);
  int pid = std::stoi(ReadFile("pid.txt"));
  // kill treats 0 and negative numbers as process groups or as every process it may signal, so
  // such a value must stop the test here.
  ASSERT_GT(pid, 1);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // after.txt is complete once this shows, since stty runs before the echo.
  ASSERT_TRUE(tmux->WaitFor("EXIT=")) << Where(*tmux);
  // Two empty files would also compare equal.
  EXPECT_FALSE(ReadFile("before.txt").empty());
  EXPECT_EQ(ReadFile("after.txt"), ReadFile("before.txt"));
  EXPECT_EQ(tmux->Format("#{cursor_flag}"), "1\n")
      << "the cursor is shown again";
}

}  // namespace
