// The program on a real terminal: its screen drawn at the top-left of an
// 80 by 25 tmux pane, and left there for the shell when the run ends.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_folder.h"
#include "support/texts.h"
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

// The screen is the terminal's size at start, wider, taller or smaller than
// 80 by 25: the texts wrap and fit at its width, the key-label row is its
// last row, and the 80 hyphens of the dialog stay 80.
struct ScreenSizeCase {
  const char* name;
  int columns;
  int rows;
  std::vector<std::string> dialog;  // the rows once the second source prompt waits
  std::vector<std::string> jobs;    // the rows after the error stop's report
  int addressRow;                   // the report's row that ends in the address (from 0)
  std::string addressLead;          // what that row holds before the address
};

class ScreenSizeTest : public testing::TestWithParam<ScreenSizeCase> {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  ScopedFolder folder{false};
};

const std::string kHyphens(80, '-');
constexpr const char* kLongSource = "FOLDER01/FOLDER02/NOTE.TXT";
constexpr const char* kLongTarget = "FOLDER01/FOLDER02/FOLDER03/NOTE000.BG5";
// " 1 . Convert ", the source, "  to  " and the target: 83 cells.
const std::string kJobLine =
    std::string(" 1 . Convert ") + kLongSource + "  to  " + kLongTarget;

TEST_P(ScreenSizeTest, TextsAreLaidOutAtTheTerminalsWidth) {
  const ScreenSizeCase& c = GetParam();
  ASSERT_EQ(kJobLine.size(), 83u);
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  ASSERT_EQ(system(("mkdir -p '" + folder.PathOf("FOLDER01/FOLDER02/FOLDER03") + "'").c_str()),
            0);
  folder.WriteFile(kLongSource, "x\xA1\xA1\r\n");
  folder.WriteFile("NOTE.TXT", "y\r\n");
  TmuxSession tmux(std::string("'") + QUILMAR_BINARY + "'; echo EXIT=$?; sleep 30",
                   folder.path(), c.columns, c.rows);
  ASSERT_TRUE(tmux.WaitFor("name :")) << tmux.Capture();
  tmux.Type(kLongSource);
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("TARGET file name :")) << tmux.Capture();
  tmux.Type(kLongTarget);
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(" 2 .input SOURCE file name :")) << tmux.Capture();

  std::vector<std::string> rows = tmux.CaptureRows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.rows));
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::string expected = row < c.dialog.size() ? c.dialog[row] : "";
    EXPECT_EQ(rows[row], testing_support::TrimRight(expected)) << "dialog row " << row + 1 << "\n" << tmux.Capture();
  }
  // Ctrl-T: the key-label row is the terminal's last row, cut at its width.
  std::string labels;
  for (int key = 1; key <= 10; ++key) {
    std::string field = std::to_string(key);
    field.resize(8, ' ');
    labels += field;
  }
  labels.resize(std::min(labels.size(), static_cast<std::size_t>(c.columns)));
  tmux.SendKeys({"C-t"});
  EXPECT_TRUE(tmux.WaitForRow(c.rows, labels)) << tmux.Capture();
  tmux.SendKeys({"C-t"});
  EXPECT_TRUE(tmux.WaitForRow(c.rows, "")) << tmux.Capture();

  tmux.Type("NOTE.TXT");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(" 2 .input TARGET file name :")) << tmux.Capture();
  tmux.Type("NOSUCH/X.BG5");
  tmux.SendKeys({"Enter"});
  tmux.Type("0");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Hit any key to return to system")) << tmux.Capture();
  rows = tmux.CaptureRows();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::string expected = row < c.jobs.size() ? c.jobs[row] : "";
    if (static_cast<int>(row) == c.addressRow) {
      EXPECT_TRUE(rows[row].starts_with(c.addressLead)) << rows[row];
      EXPECT_EQ(rows[row].size(), c.addressLead.size() + 9) << rows[row];
      continue;
    }
    EXPECT_EQ(rows[row], testing_support::TrimRight(expected)) << "job row " << row + 1 << "\n" << tmux.Capture();
  }
  ASSERT_TRUE(tmux.PressUntil("x", "EXIT=255")) << tmux.Capture();
  EXPECT_EQ(folder.ReadFile("FOLDER01/FOLDER02/FOLDER03/NOTE000.BG5"), "x\xA4\x40\r\n");
}

const std::string kHeader = "       input file name (if file name is '0' then end of input job)";
const std::string kSourcePrompt = " 1 .input SOURCE file name : ";
const std::string kTargetPrompt = " 1 .input TARGET file name : ";

INSTANTIATE_TEST_SUITE_P(
    Sizes, ScreenSizeTest,
    testing::Values(
        // Wider: the counter follows the hyphens on their row, the 83 cells
        // of the job line stay on one row.
        ScreenSizeCase{"Wide100x30",
                       100,
                       30,
                       {"", kHeader, kHyphens + (kSourcePrompt + kLongSource).substr(0, 20),
                        (kSourcePrompt + kLongSource).substr(20), kTargetPrompt + kLongTarget,
                        " 2 .input SOURCE file name :"},
                       {kJobLine, " 2 . Convert NOTE.TXT  to  NOSUCH/X.BG5", "", "", "",
                        "Hit any key to return to system"},
                       3,
                       "Path not found in module QUILMAR  at address "},
        ScreenSizeCase{"Wide132x43",
                       132,
                       43,
                       {"", kHeader, kHyphens + (kSourcePrompt + kLongSource).substr(0, 52),
                        (kSourcePrompt + kLongSource).substr(52), kTargetPrompt + kLongTarget,
                        " 2 .input SOURCE file name :"},
                       {kJobLine, " 2 . Convert NOTE.TXT  to  NOSUCH/X.BG5", "", "", "",
                        "Hit any key to return to system"},
                       3,
                       "Path not found in module QUILMAR  at address "},
        // Smaller: the text area is rows 1 to 9 and scrolls; an item that
        // does not fit the rest of a row starts the next one.
        ScreenSizeCase{"Small40x10",
                       40,
                       10,
                       {kHeader.substr(0, 40), kHeader.substr(40), kHyphens.substr(40),
                        kHyphens.substr(40), (kSourcePrompt + kLongSource).substr(0, 40),
                        (kSourcePrompt + kLongSource).substr(40),
                        (kTargetPrompt + kLongTarget).substr(0, 40),
                        (kTargetPrompt + kLongTarget).substr(40), " 2 .input SOURCE file name :"},
                       {std::string(" 1 . Convert ") + kLongSource, "  to", kLongTarget,
                        " 2 . Convert NOTE.TXT  to  NOSUCH/X.BG5", "",
                        "Path not found in module QUILMAR  at add", "", "",
                        "Hit any key to return to system"},
                       6,
                       "ress "}),
    [](const testing::TestParamInfo<ScreenSizeCase>& info) { return info.param.name; });

}  // namespace
