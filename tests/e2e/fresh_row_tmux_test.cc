// When an ending signal comes while an answer is half typed, the restore
// leaves the terminal's cursor at the start of a fresh row, so whatever the
// shell writes next starts on a row of its own; at the start of an empty row
// no row is added.

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "support/scoped_folder.h"
#include "support/texts.h"
#include "support/tmux_session.h"

namespace {

using testing_support::ScopedFolder;
using testing_support::TmuxSession;

struct Case {
  const char* label;
  int signal;
  const char* typed;    // the half-typed answer
  const char* message;  // how the shell tells the signal's end
};

class FreshRowTest : public testing::TestWithParam<Case> {};

TEST_P(FreshRowTest, ShellLineStartsOnAFreshRow) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  const Case& c = GetParam();
  ScopedFolder folder(false);
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  std::string command = "sh -c 'echo $$ > pid.txt; exec \"$0\"' '" + std::string(QUILMAR_BINARY) +
                        "'; echo AFTER; sleep 30";
  TmuxSession tmux(command, folder.path());
  ASSERT_TRUE(tmux.WaitFor("input SOURCE file name :")) << tmux.Capture();
  std::string prompt = " 1 .input SOURCE file name : ";
  tmux.Type(c.typed);
  ASSERT_TRUE(tmux.WaitForRow(4, prompt + c.typed)) << tmux.Capture();
  ASSERT_EQ(kill(std::stoi(folder.ReadFile("pid.txt")), c.signal), 0);
  ASSERT_TRUE(tmux.WaitFor("AFTER")) << tmux.Capture();
  auto rows = tmux.CaptureRows();
  EXPECT_EQ(rows[3], testing_support::TrimRight(prompt + c.typed)) << tmux.Capture();
  EXPECT_TRUE(rows[4].starts_with(c.message)) << tmux.Capture();
  EXPECT_EQ(rows[5], "AFTER") << tmux.Capture();
}

INSTANTIATE_TEST_SUITE_P(Signals, FreshRowTest,
                         testing::Values(Case{"TermAfterText", SIGTERM, "memo", "Terminated"},
                                         Case{"HupAfterText", SIGHUP, "a b", "Hangup"},
                                         Case{"QuitAtThePrompt", SIGQUIT, "", "Quit"}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
