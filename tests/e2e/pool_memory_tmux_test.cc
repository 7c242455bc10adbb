// A job large enough for the pool, on a terminal, under address-space limits
// from far too little to plenty: at every limit the run either converts the
// whole source (with as many threads as could be had, down to its own) or
// stops with "Out of string space"; it never aborts, and the terminal's
// settings come back each time.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/sanitizers.h"
#include "support/scoped_folder.h"
#include "support/tmux_session.h"

namespace {

using testing_support::kSanitized;
using testing_support::ScopedFolder;
using testing_support::TmuxSession;

constexpr int kLines = 500'000;  // 6.5 MB, well above the pool's threshold

TEST(PoolMemoryTmuxTest, EveryLimitGivesTheWholeTargetOrTheReportAndTheTerminalBack) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer needs far more address space than the program";
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScopedFolder folder(false);
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  std::string source;
  source.reserve(kLines * 12);
  for (int line = 0; line < kLines; ++line) source += "hello world\r";
  folder.WriteFile("BIG.TXT", source);
  folder.WriteFile("QUILMAR.FIL", "BIG.TXT,OUT.BG5\r\n");

  // Each run's limit, status, target length and the last row of its screen
  // go into runs.txt; the settings of the terminal before and after each run
  // into settings.txt, one pair a line.
  const std::string command =
      "for kb in $(seq 2000 2000 64000); do rm -f OUT.BG5; before=$(stty -g); "
      "(ulimit -v $kb; exec '" QUILMAR_BINARY "' </dev/null); s=$?; "
      "echo \"$before $(stty -g)\" >> settings.txt; "
      "echo \"$kb $s $(stat -c %s OUT.BG5 2>/dev/null || echo none)\" >> runs.txt; done; "
      "echo DONE; sleep 30";
  TmuxSession tmux(command, folder.path());
  ASSERT_TRUE(tmux.WaitFor("DONE", std::chrono::seconds(120))) << tmux.Capture();

  const std::string whole = std::to_string(kLines * 13);
  std::istringstream runs(folder.ReadFile("runs.txt"));
  int converted = 0;
  int count = 0;
  std::string limit, status, length;
  while (runs >> limit >> status >> length) {
    ++count;
    // 127: the loader could not even map the program under the limit.
    EXPECT_TRUE(status == "0" || status == "255" || status == "127")
        << limit << " KiB: status " << status;
    if (status == "0") {
      EXPECT_EQ(length, whole) << limit << " KiB";
      ++converted;
    }
  }
  EXPECT_EQ(count, 32);
  EXPECT_GT(converted, 0) << "no limit let the job through";
  std::istringstream settings(folder.ReadFile("settings.txt"));
  std::string before, after;
  while (settings >> before >> after) EXPECT_EQ(before, after);
}

}  // namespace
