// Every way out of a run on a real terminal leaves the terminal's settings as
// they were before the run: quilmar in an 80 by 25 tmux pane, `stty -g`
// taken before and after.

#include <signal.h>
#include <sys/stat.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_folder.h"
#include "support/tmux_session.h"

namespace {

using testing_support::ScopedFolder;
using testing_support::TmuxSession;

enum class Ending { ByItself, KeyAtTheExitPrompt, Signal };

struct Case {
  const char* label;
  bool table;         // a one-code GB-BIG5.TAB, so that the job dialog waits
  bool tableIsFolder;  // a folder named GB-BIG5.TAB: an error stop
  Ending ending;
  int signal;
  int status;
};

// Cases print as their label, so that test listings and failure messages read
// the same in every build.
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

class TerminalRestoreTest : public testing::TestWithParam<Case> {};

TEST_P(TerminalRestoreTest, SettingsComeBack) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  const Case& c = GetParam();
  ScopedFolder folder(false);
  if (c.table) folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  if (c.tableIsFolder) mkdir(folder.PathOf("GB-BIG5.TAB").c_str(), 0777);

  std::string command = "stty -g > before.txt; sh -c 'echo $$ > pid.txt; exec \"$0\"' '" +
                        std::string(QUILMAR_BINARY) +
                        "'; echo EXIT=$? > status.txt; stty -g > after.txt; echo DONE; sleep 30";
  TmuxSession tmux(command, folder.path());

  switch (c.ending) {
    case Ending::ByItself:
      break;
    case Ending::KeyAtTheExitPrompt:
      ASSERT_TRUE(tmux.WaitFor("Hit any key to return to system")) << tmux.Capture();
      tmux.PressUntil("x", "DONE");
      break;
    case Ending::Signal: {
      ASSERT_TRUE(tmux.WaitFor("input SOURCE file name :")) << tmux.Capture();
      int pid = std::stoi(folder.ReadFile("pid.txt"));
      ASSERT_EQ(kill(pid, c.signal), 0);
      break;
    }
  }
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  EXPECT_EQ(folder.ReadFile("status.txt"), "EXIT=" + std::to_string(c.status) + "\n");
  std::string before = folder.ReadFile("before.txt");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(folder.ReadFile("after.txt"), before);
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1\n")
      << "the cursor is shown again";
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, TerminalRestoreTest,
    testing::Values(
        Case{"NormalEndWithoutTable", false, false, Ending::ByItself, 0, 0},
        Case{"ErrorStopAfterTheExitPrompt", false, true, Ending::KeyAtTheExitPrompt, 0, 255},
        Case{"HangupAtTheDialog", true, false, Ending::Signal, SIGHUP, 128 + SIGHUP},
        Case{"TerminateAtTheDialog", true, false, Ending::Signal, SIGTERM, 128 + SIGTERM},
        Case{"QuitAtTheDialog", true, false, Ending::Signal, SIGQUIT, 128 + SIGQUIT}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace
