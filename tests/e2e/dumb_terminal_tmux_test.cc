// quilmar with TERM=dumb (and with TERM unset) in a tmux pane: no cursor
// addressing and no colours reach the terminal, the screen texts come as a
// transcript, typed answers show as typed, Enter (or an LF) ends an answer,
// and the terminal's settings are the same before and after.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/texts.h"
#include "support/scoped_folder.h"
#include "support/tmux_session.h"
#include "support/wait_until.h"

namespace {

using testing_support::ScopedFolder;
using testing_support::TmuxSession;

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

}  // namespace
