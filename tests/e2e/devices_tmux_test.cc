// The console device as a target on a real terminal: the converted bytes are
// drawn as glyphs, so that no byte of a source acts as a terminal control
// sequence.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/scoped_folder.h"
#include "support/tmux_session.h"

namespace {

using testing_support::ScopedFolder;
using testing_support::TmuxSession;

TEST(DevicesTmuxTest, ConsoleDeviceShowsControlBytesOfTheSourceAsGlyphs) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScopedFolder folder{false};
  folder.WriteFile("GB-BIG5.TAB", testing_support::kTinyTable);
  // A title change, a screen clear and a switch to the other screen.
  folder.WriteFile("S.TXT", "A\x1b]2;OWNED\x07" "B\x1b[2JC\x1b[?1049hD\r\nnext\r\n");
  folder.WriteFile("QUILMAR.FIL", "S.TXT,CONS:\r\n");
  TmuxSession tmux(std::string("'") + QUILMAR_BINARY + "'; echo EXIT=$?; sleep 30", folder.path());
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Capture();
  std::vector<std::string> rows = tmux.CaptureRows();
  EXPECT_EQ(rows[0], " 1 . Convert S.TXT  to  CONS:") << tmux.Capture();
  // ESC is drawn as its glyph, an arrow to the left; the BEL only sounds.
  EXPECT_EQ(rows[1], "A\u2190]2;OWNEDB\u2190[2JC\u2190[?1049hD") << tmux.Capture();
  EXPECT_EQ(rows[2], "next");
  EXPECT_EQ(rows[3], "EXIT=0");
  EXPECT_EQ(tmux.Format("#{pane_title}").find("OWNED"), std::string::npos);
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0\n");
}

}  // namespace
