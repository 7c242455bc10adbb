// The program on a real terminal: its screen drawn at the top-left of an
// 80 by 25 tmux pane, and left there for the shell when the run ends.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_folder.h"
#include "support/tmux_session.h"

namespace {

using testing_support::ScopedFolder;
using testing_support::TmuxSession;

// Runs quilmar in a fresh folder inside tmux; afterwards the shell prints the
// exit status on the row where the program left the cursor.
class ConsoleTmuxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  std::string Command() const { return std::string("'") + QUILMAR_BINARY + "'; echo EXIT=$?"; }
  // Keeps the pane alive after the program, so its rows can be read.
  static std::string Linger() { return "; sleep 30"; }

  ScopedFolder folder{false};
};

TEST_F(ConsoleTmuxTest, MissingTableShowsThreeRowsThatStayAfterTheRun) {
  // What stood on the terminal before the run is cleared away.
  TmuxSession tmux("printf 'old text\\n'; " + Command() + Linger(), folder.path());
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Capture();

  std::vector<std::string> rows = tmux.CaptureRows();
  EXPECT_EQ(rows[0], "OPEN & READ REFERENCE TABLE - 'GB-BIG5.TAB'") << tmux.Capture();
  EXPECT_EQ(rows[1], "WAIT...");
  EXPECT_EQ(rows[2], "REFERENCE FILE 'GB-BIG5.TAB' NOT FOUND");
  EXPECT_EQ(rows[3], "EXIT=0") << "the shell follows the program's last row";
  for (std::size_t row = 4; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << row + 1;
  EXPECT_FALSE(folder.Exists("GB-BIG5.TAB"));
}

// The shell reports the status: tmux 3.3 can mark a pane dead that closed
// its terminal before it was reaped and then never learns its status.
TEST_F(ConsoleTmuxTest, ExitStatusOnTheTerminalIsZero) {
  TmuxSession tmux(Command() + Linger(), folder.path());
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Capture();
  EXPECT_EQ(tmux.CaptureRows()[3], "EXIT=0") << tmux.Capture();
}

TEST_F(ConsoleTmuxTest, CursorIsVisibleAndBelowTheLastRowAfterTheRun) {
  TmuxSession tmux(Command() + "; printf 'after'" + Linger(), folder.path());
  ASSERT_TRUE(tmux.WaitFor("after")) << tmux.Capture();
  TmuxSession::Cursor cursor = tmux.CursorPosition();
  EXPECT_EQ(cursor.row, 5);
  EXPECT_EQ(cursor.column, 6);
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1\n")
      << "cursor shown again";
}

TEST_F(ConsoleTmuxTest, SmallerTerminalGetsASmallerScreen) {
  TmuxSession tmux(Command() + Linger(), folder.path(), 30, 10);
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Capture();
  std::vector<std::string> rows = tmux.CaptureRows();
  // 43 bytes on a 30-column screen: the line wraps at the right edge.
  EXPECT_EQ(rows[0], "OPEN & READ REFERENCE TABLE -");
  EXPECT_EQ(rows[1], "'GB-BIG5.TAB'");
  EXPECT_EQ(rows[2], "WAIT...");
  EXPECT_EQ(rows[3], "REFERENCE FILE 'GB-BIG5.TAB' N");
  EXPECT_EQ(rows[4], "OT FOUND");
  EXPECT_EQ(rows[5], "EXIT=0");
}

// Standard output into a file: the texts become a CR LF transcript there,
// and the terminal only sees its screen cleared.
TEST_F(ConsoleTmuxTest, RedirectedOutputGoesToTheFileAndTheTerminalIsCleared) {
  TmuxSession tmux("printf 'old text'; " + std::string("'") + QUILMAR_BINARY +
                       "' > out.txt; echo EXIT=$?" + Linger(),
                   folder.path());
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Capture();
  std::vector<std::string> rows = tmux.CaptureRows();
  EXPECT_EQ(rows[0], "EXIT=0") << tmux.Capture();
  for (std::size_t row = 1; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << row + 1;
  EXPECT_EQ(folder.ReadFile("out.txt"),
            "OPEN & READ REFERENCE TABLE - 'GB-BIG5.TAB'\r\n"
            "WAIT...\r\n"
            "REFERENCE FILE 'GB-BIG5.TAB' NOT FOUND\r\n");
}

// Scrolling on the terminal, and bytes that a terminal would take as control
// sequences (ESC, CSI, an OSC title ended by the bell) shown as glyphs.
TEST_F(ConsoleTmuxTest, ScrolledRowsAndControlBytesShowAsTheModelHoldsThem) {
  std::string probe = std::string(QUILMAR_BUILD_DIR) + "/tests/console_probe";
  TmuxSession tmux("'" + probe + "'; echo EXIT=$?" + Linger(), folder.path());
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Capture();
  std::vector<std::string> rows = tmux.CaptureRows();
  for (int line = 9; line <= 30; ++line) {
    EXPECT_EQ(rows[static_cast<std::size_t>(line - 9)], "line " + std::to_string(line))
        << tmux.Capture();
  }
  // 0x01 0x1B [ 2 J 0x9B 0xB0 0x7F 0x1B ] 0 ; t i t l e, the bell, "."
  EXPECT_EQ(rows[22], "\u263a\u2190[2J\u00a2\u2591\u2302\u2190]0;title.");
  EXPECT_EQ(rows[23], "EXIT=0");
  EXPECT_EQ(rows[24], "");
}

}  // namespace
