// quilmar with TERM=dumb (and with TERM unset) in a tmux pane: no cursor
// addressing and no colours reach the terminal, the screen texts come as a
// transcript, typed answers show as typed, Enter (or an LF) ends an answer,
// and the terminal's settings are the same before and after.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/texts.h"
#include "support/scoped_folder.h"
#include "support/tmux_session.h"
#include "support/wait_until.h"

namespace {

using testing_support::ScopedFolder;
using testing_support::TmuxSession;

constexpr std::string_view kExitPrompt = "Hit any key to return to system";

class DumbTerminalTest : public testing::TestWithParam<const char*> {};

TEST_P(DumbTerminalTest, TranscriptWithTypedAnswers) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScopedFolder folder(false);
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  folder.WriteFile("NOTE.TXT", "x\xA1\xA1\r\n");
  std::string command = "stty -g > before.txt; touch go; while [ -e go ]; do sleep 0.05; done; " +
                        std::string(GetParam()) + " '" + QUILMAR_BINARY +
                        "'; echo EXIT=$? > status.txt; stty -g > after.txt; echo DONE; sleep 30";
  TmuxSession tmux(command, folder.path());
  // Every byte the program writes to the pane, from its start.
  tmux.Tmux({"pipe-pane", "-o", "cat > '" + folder.PathOf("raw.bin") + "'"});
  ASSERT_TRUE(testing_support::WaitUntil([&] { return folder.Exists("go"); }))
      << "the shell did not get to the run\n" << tmux.Capture();
  std::remove(folder.PathOf("go").c_str());

  ASSERT_TRUE(tmux.WaitFor(" 1 .input SOURCE file name : ")) << tmux.Capture();
  tmux.Type("NOTF.TXX");
  tmux.SendKeys({"BSpace", "T", "Home", "Right", "Right", "Right", "E", "End", "Enter"});
  ASSERT_TRUE(tmux.WaitFor(" 1 .input TARGET file name : ")) << tmux.Capture();
  tmux.Type("NOTE.BG5");
  tmux.SendKeys({"C-j"});  // an LF, as some dumb terminals send for Enter
  ASSERT_TRUE(tmux.WaitFor(" 2 .input SOURCE file name : ")) << tmux.Capture();
  tmux.Type("0");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();

  EXPECT_EQ(folder.ReadFile("status.txt"), "EXIT=0\n");
  EXPECT_EQ(folder.ReadFile("after.txt"), folder.ReadFile("before.txt"));
  EXPECT_EQ(folder.ReadFile("NOTE.BG5"), "x\xA4\x40\r\n");
  auto rows = tmux.CaptureRows();
  EXPECT_EQ(rows[0], "OPEN & READ REFERENCE TABLE - 'GB-BIG5.TAB'") << tmux.Capture();
  EXPECT_EQ(rows[1], "WAIT...");
  EXPECT_EQ(rows[4], std::string(80, '-'));
  EXPECT_EQ(rows[5], " 1 .input SOURCE file name : NOTE.TXT") << tmux.Capture();
  EXPECT_EQ(rows[6], " 1 .input TARGET file name : NOTE.BG5");
  EXPECT_EQ(rows[7], " 2 .input SOURCE file name : 0");
  EXPECT_EQ(rows[8], " 1 . Convert NOTE.TXT  to  NOTE.BG5");

  std::string raw = folder.ReadFile("raw.bin");
  std::size_t end = raw.find("EXIT");
  std::string ours = raw.substr(0, end == std::string::npos ? raw.size() : end);
  EXPECT_FALSE(ours.empty());
  EXPECT_EQ(ours.find('\x1b'), std::string::npos)
      << "no escape sequence: " << testing_support::Escaped(ours);
  EXPECT_EQ(ours.find('\b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terms, DumbTerminalTest,
                         testing::Values("TERM=dumb", "env -u TERM", "TERM="),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0   ? "Dumb"
                                              : info.index == 1 ? "Unset"
                                                                : "Empty");
                         });

// An answer that runs past its row, edited on a dumb terminal: each change
// is drawn from its cell with backspaces, so the prompt stays the one copy
// on its row and the rows below hold only the answer's rest. tmux moves a
// backspace from column 1 to the end of the row above when that row wrapped,
// as the kernel's own line editing expects of a terminal.
class DumbWrappedEditTest : public testing::TestWithParam<const char*> {};

TEST_P(DumbWrappedEditTest, EditsOfAWrappedAnswerNeverShowThePromptAgain) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScopedFolder folder(false);
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  std::string command = std::string(GetParam()) + " '" + QUILMAR_BINARY +
                        "'; echo EXIT=$? > status.txt; echo DONE; sleep 30";
  TmuxSession tmux(command, folder.path());
  const std::string prompt = " 1 .input SOURCE file name : ";  // 29 cells
  ASSERT_TRUE(tmux.WaitFor(prompt)) << tmux.Capture();
  std::string answer;
  for (int i = 0; i < 6; ++i) answer += "0123456789";

  // Rows 6 and 7 of the pane (the prompt's row and the one below), and
  // nothing on the rows after them.
  auto shows = [&](const std::string& first, const std::string& second) {
    return testing_support::WaitUntil([&] {
      std::vector<std::string> rows = tmux.CaptureRows();
      for (std::size_t row = 7; row < rows.size(); ++row) {
        if (!rows[row].empty()) return false;
      }
      return rows[5] == first && rows[6] == second;
    });
  };
  struct Step {
    const char* what;
    std::vector<std::string> keys;
    std::string first;   // row 6
    std::string second;  // row 7
  };
  const std::string head = prompt + answer.substr(0, 50);
  const std::vector<Step> steps = {
      {"60 bytes typed", {}, prompt + answer.substr(0, 51), answer.substr(51)},
      {"a Backspace at the end", {"BSpace"}, prompt + answer.substr(0, 51), "12345678"},
      {"Left twice and a Backspace", {"Left", "Left", "BSpace"}, prompt + answer.substr(0, 51),
       "1234578"},
      {"Backspaces across the row's start, and abc",
       {"End", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace",
        "a", "b", "c"},
       head + "a", "bc"},
      {"Left twice and a Backspace across the row's start", {"Left", "Left", "BSpace"}, head + "b",
       "c"},
  };
  tmux.Type(answer);
  for (const Step& step : steps) {
    if (!step.keys.empty()) tmux.SendKeys(step.keys);
    ASSERT_TRUE(shows(step.first, step.second)) << step.what << "\n" << tmux.Capture();
  }
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(" 1 .input TARGET file name : ")) << tmux.Capture();
  std::vector<std::string> rows = tmux.CaptureRows();
  EXPECT_EQ(rows[5], head + "b");
  EXPECT_EQ(rows[6], "c") << "the entered line ends where the answer does";
  EXPECT_EQ(rows[7], " 1 .input TARGET file name :") << tmux.Capture();
  int prompts = 0;
  for (const std::string& row : rows) prompts += row.find("SOURCE file name") != std::string::npos;
  EXPECT_EQ(prompts, 1) << tmux.Capture();
  tmux.SendKeys({"C-c"});
  EXPECT_TRUE(tmux.PressUntil("Enter", "DONE")) << tmux.Capture();
  EXPECT_EQ(folder.ReadFile("status.txt"), "EXIT=0\n");
}

INSTANTIATE_TEST_SUITE_P(Terms, DumbWrappedEditTest,
                         testing::Values("TERM=dumb", "env -u TERM", "TERM="),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0   ? "Dumb"
                                              : info.index == 1 ? "Unset"
                                                                : "Empty");
                         });

// A stop on a dumb terminal ends with the exit prompt, as on any console: the
// run waits for a key before it ends with its status.
TEST(DumbExitPromptTest, AnErrorStopWaitsForAKey) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScopedFolder folder(false);
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  folder.WriteFile("A.TXT", "x\r\n");
  folder.WriteFile("QUILMAR.FIL", "A.TXT,NOWHERE/OUT.TXT\r\n");
  std::string command = std::string("TERM=dumb '") + QUILMAR_BINARY +
                        "'; echo EXIT=$? > status.txt; echo DONE; sleep 30";
  TmuxSession tmux(command, folder.path());
  ASSERT_TRUE(tmux.WaitFor(kExitPrompt)) << tmux.Capture();
  std::vector<std::string> rows = tmux.CaptureRows();
  std::size_t row = 0;
  while (row < rows.size() && rows[row] != kExitPrompt) ++row;
  ASSERT_TRUE(row >= 2 && row < rows.size()) << testing::PrintToString(rows);
  // The report line ends with its CR LF, and the prompt begins with one.
  EXPECT_TRUE(rows[row - 2].starts_with("Path not found in module QUILMAR  at address "))
      << testing::PrintToString(rows);
  EXPECT_EQ(rows[row - 1], "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(folder.Exists("status.txt")) << "the run waits for the key";
  EXPECT_TRUE(tmux.PressUntil("Enter", "DONE")) << tmux.Capture();
  EXPECT_EQ(folder.ReadFile("status.txt"), "EXIT=255\n");
}

// What a run leaves on a tmux pane: its rows, every byte it wrote (from
// pipe-pane, up to the shell's status line) and the pane's state afterwards.
struct PaneRun {
  std::vector<std::string> rows;
  std::string raw;
  std::string status;
  std::string title;
  std::string alternateScreen;
  std::string cursorShown;
};

// What the shell prints once the test has attached pipe-pane, so that the
// capture is known to hold every byte written after it.
constexpr std::string_view kAttachedMark = "PIPE-PANE-ATTACHED";

// Runs quilmar with `environment` (a prefix for the command) on the files of
// `folder` and, when `typed` is not empty, types it and Enter at the first
// prompt, then Ctrl-C at the next. A key answers the exit prompt when it
// comes. Only the bytes after the mark are the run's: the shell's own title
// before it may or may not reach the capture.
PaneRun RunOnPane(const ScopedFolder& folder, const std::string& environment,
                  const std::string& typed = "") {
  std::string command = "printf '\\033]2;before\\033\\\\'; touch go; while [ -e go ]; do sleep "
                        "0.05; done; echo " +
                        std::string(kAttachedMark) +
                        "; touch marked; while [ -e marked ]; do sleep 0.05; done; " +
                        environment + " '" + QUILMAR_BINARY +
                        "'; echo EXIT=$? > status.txt; echo DONE; sleep 30";
  TmuxSession tmux(command, folder.path());
  PaneRun run;
  if (!testing_support::WaitUntil([&] { return folder.Exists("go"); })) {
    ADD_FAILURE() << "the shell did not get to the run\n" << tmux.Capture();
    return run;
  }
  tmux.Tmux({"pipe-pane", "-o", "cat > '" + folder.PathOf("raw.bin") + "'"});
  std::remove(folder.PathOf("go").c_str());
  // The program starts only once the mark has come through the pipe.
  if (!testing_support::WaitUntil([&] {
        return folder.Exists("marked") &&
               folder.ReadFile("raw.bin").find(kAttachedMark) != std::string::npos;
      })) {
    ADD_FAILURE() << "pipe-pane never showed the mark\n" << tmux.Capture();
    return run;
  }
  std::remove(folder.PathOf("marked").c_str());
  if (!typed.empty()) {
    EXPECT_TRUE(tmux.WaitFor("file name :")) << tmux.Capture();
    tmux.Type(typed);
    tmux.SendKeys({"Enter"});
    EXPECT_TRUE(tmux.WaitFor("TARGET file name :")) << tmux.Capture();
    tmux.Type("abc");
    tmux.SendKeys({"C-c"});
  }
  auto shows = [&](std::string_view text) { return tmux.Capture().find(text) != std::string::npos; };
  EXPECT_TRUE(testing_support::WaitUntil([&] { return shows("DONE") || shows(kExitPrompt); }))
      << tmux.Capture();
  if (shows(kExitPrompt)) {
    EXPECT_TRUE(tmux.PressUntil("Enter", "DONE")) << tmux.Capture();
  }
  EXPECT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  run.rows = tmux.CaptureRows();
  run.status = folder.ReadFile("status.txt");
  run.title = tmux.Format("#{pane_title}");
  run.alternateScreen = tmux.Format("#{alternate_on}");
  run.cursorShown = tmux.Format("#{cursor_flag}");
  std::string raw = folder.ReadFile("raw.bin");
  std::size_t begin = raw.find(kAttachedMark);
  begin = raw.find('\n', begin);
  begin = begin == std::string::npos ? raw.size() : begin + 1;
  run.raw = raw.substr(begin, raw.find("EXIT", begin) - begin);
  std::remove(folder.PathOf("raw.bin").c_str());
  return run;
}

// A title, the alternate screen, a hidden cursor and the line-drawing set,
// as a text or a name may hold them.
const std::string kHostile = "\x1b]2;PWNED\a\x1b[?25l\x1b(0\x1b[?1049h";
// The same as the pane shows it, the bell having rung.
const std::string kHostileShown = "\u2190]2;PWNED\u2190[?25l\u2190(0\u2190[?1049h";

void ExpectPaneUntouched(const PaneRun& run) {
  EXPECT_NE(run.title, "PWNED\n");
  EXPECT_EQ(run.alternateScreen, "0\n");
  EXPECT_EQ(run.cursorShown, "1\n");
}

class DumbGlyphsTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
    folder.WriteFile("EVIL.TXT", "A" + kHostile + "Z\r\n");
  }
  ScopedFolder folder{false};
};

TEST_P(DumbGlyphsTest, NamesAndContentsReachTheTerminalAsGlyphs) {
  // A target name that is refused only once its job line is shown, then
  // the console and screen devices with the text as their lines.
  for (std::string target : {"X" + kHostile + ".BG5", std::string("CONS:"), std::string("SCRN:")}) {
    folder.WriteFile("QUILMAR.FIL", "EVIL.TXT," + target + "\r\n");
    PaneRun run = RunOnPane(folder, GetParam());
    EXPECT_EQ(run.raw.find('\x1b'), std::string::npos)
        << target << ": " << testing_support::Escaped(run.raw);
    ExpectPaneUntouched(run);
    const bool device = target.ends_with(':');
    EXPECT_EQ(run.status, device ? "EXIT=0\n" : "EXIT=255\n") << target;
    // The job line shows the name in capitals; the bell in it rings.
    const std::string shown =
        device ? "A" + kHostileShown + "Z"
               : "X\u2190]2;PWNED\u2190[?25L\u2190(0\u2190[?1049H.BG5";
    bool found = false;
    for (const std::string& row : run.rows) found = found || row.find(shown) != std::string::npos;
    EXPECT_TRUE(found) << target << "\n" << testing::PrintToString(run.rows);
  }
}

// Ctrl-C in the dialog: "*Break*" follows the typed text, the exit prompt
// comes on the next row, as both standard streams are the console, and its
// row ends before the shell's next output.
TEST_P(DumbGlyphsTest, BreakEndsItsRow) {
  PaneRun run = RunOnPane(folder, GetParam(), "EVIL.TXT");
  EXPECT_EQ(run.status, "EXIT=0\n");
  std::size_t row = 0;
  while (row < run.rows.size() && run.rows[row].find("*Break*") == std::string::npos) ++row;
  ASSERT_LT(row + 1, run.rows.size()) << testing::PrintToString(run.rows);
  EXPECT_EQ(run.rows[row], " 1 .input TARGET file name : abc*Break*");
  ASSERT_LT(row + 2, run.rows.size()) << testing::PrintToString(run.rows);
  EXPECT_EQ(run.rows[row + 1], kExitPrompt);
  EXPECT_EQ(run.rows[row + 2], "DONE");
}

INSTANTIATE_TEST_SUITE_P(Terms, DumbGlyphsTest,
                         testing::Values("TERM=dumb", "env -u TERM", "TERM="),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0   ? "Dumb"
                                              : info.index == 1 ? "Unset"
                                                                : "Empty");
                         });

// A target that names the terminal, as /dev/tty or through a link, is drawn
// as the console device is, under any TERM.
class TerminalTargetTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
    folder.WriteFile("EVIL.TXT", "A" + kHostile + "Z\r\n");
    ASSERT_EQ(symlink("/dev/tty", folder.PathOf("TTYLINK").c_str()), 0);
  }
  ScopedFolder folder{false};
};

TEST_P(TerminalTargetTest, TheTerminalAsATargetShowsGlyphs) {
  for (const char* target : {"/dev/tty", "TTYLINK"}) {
    folder.WriteFile("QUILMAR.FIL", std::string("EVIL.TXT,") + target + "\r\n");
    PaneRun run = RunOnPane(folder, GetParam());
    EXPECT_EQ(run.status, "EXIT=0\n") << target;
    for (const char* sequence : {"\x1b]2;PWNED", "\x1b(0", "\x1b[?1049h"}) {
      EXPECT_EQ(run.raw.find(sequence), std::string::npos)
          << target << ": " << testing_support::Escaped(run.raw);
    }
    ExpectPaneUntouched(run);
    bool found = false;
    for (const std::string& row : run.rows) {
      found = found || row.find("A" + kHostileShown + "Z") != std::string::npos;
    }
    EXPECT_TRUE(found) << target << "\n" << testing::PrintToString(run.rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalTargetTest,
                         testing::Values("TERM=dumb", "TERM=screen", "TERM=xterm-256color"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0   ? "Dumb"
                                              : info.index == 1 ? "Screen"
                                                                : "Xterm");
                         });

}  // namespace
