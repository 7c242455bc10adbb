// The bell of keyboard entry at the terminal while standard output goes to a
// file: it is the byte 7 in the transcript, where it sounded.

#include <string>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/texts.h"
#include "support/scoped_folder.h"
#include "support/tmux_session.h"
#include "support/wait_until.h"

namespace {

using testing_support::Escaped;
using testing_support::ScopedFolder;
using testing_support::TmuxSession;

TEST(BellTmuxTest, KeysWithoutAMeaningRingIntoTheTranscript) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScopedFolder folder{false};
  folder.WriteFile("GB-BIG5.TAB", testing_support::kTinyTable);
  TmuxSession tmux(std::string("'") + QUILMAR_BINARY + "' >out.txt; echo EXIT=$?; sleep 30",
                   folder.path());
  // The dialog waits for the first answer once its prompt is in the file.
  const std::string head = testing_support::kOpeningLines + testing_support::kDialogHead + " 1 ." +
                           std::string(testing_support::kSourcePrompt);
  testing_support::WaitUntil([&] { return folder.ReadFile("out.txt") == head; });
  ASSERT_EQ(Escaped(folder.ReadFile("out.txt")), Escaped(head));
  tmux.SendKeys({"a", "C-g", "Up", "Enter"});
  tmux.SendKeys({"0", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Capture();
  EXPECT_EQ(Escaped(folder.ReadFile("out.txt")),
            Escaped(head + "\a\aa\r\n" + testing_support::TargetRow(1, "0")));
}

}  // namespace
