// A run that cannot have its objects at start, under an address-space
// limit: whatever the limit, the program either cannot be loaded at all or
// ends through its own stops, never by an abort; at the limit where the
// console's buffers cannot be had, the report is "Out of string space" with
// status 255, and on a terminal the settings come back.

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "support/run_program.h"
#include "support/texts.h"
#include "support/sanitizers.h"
#include "support/scoped_folder.h"
#include "support/tmux_session.h"

namespace {

using testing_support::Escaped;
using testing_support::RunFolder;
using testing_support::RunResult;
using testing_support::kSanitized;
using testing_support::ScopedFolder;
using testing_support::TmuxSession;

constexpr int kLoaderFailed = 127;

std::string LimitedCommand(long kilobytes) {
  return "ulimit -v " + std::to_string(kilobytes) + "; exec \"$0\"";
}

RunResult RunLimited(const RunFolder& folder, long kilobytes) {
  return folder.Run(
      {.program = "/bin/sh", .arguments = {"-c", LimitedCommand(kilobytes), QUILMAR_BINARY}});
}

// Whether the program could not even be loaded under the limit: the loader
// gives up (127) or the process dies while it is being set up (SIGSEGV,
// SIGKILL) before any code of the program has run.
bool LoaderFailed(const RunResult& result) {
  return result.status == kLoaderFailed ||
         (result.status == -1 && (result.signal == SIGSEGV || result.signal == SIGKILL) &&
          result.output.empty() && result.errors.empty());
}

// The lowest limit, in KiB, under which the run reports "Out of string space"
// before it shows anything; 0 when none was found. Every run on the way must
// be a loader failure or end by the program's own exit, never by an abort.
long FindStartFailure(const RunFolder& folder) {
  constexpr long kCoarseStep = 256;
  long loads = 0;
  for (long limit = 512; limit <= 256 * 1024; limit += kCoarseStep) {
    if (!LoaderFailed(RunLimited(folder, limit))) {
      loads = limit;
      break;
    }
  }
  if (loads == 0) return 0;
  constexpr long kFineStep = 4;
  for (long limit = loads - kCoarseStep; limit <= loads + 4 * kCoarseStep; limit += kFineStep) {
    RunResult result = RunLimited(folder, limit);
    if (LoaderFailed(result)) continue;
    EXPECT_EQ(result.status, 255) << limit << " KiB: " << result.Describe();
    if (result.status == 255 && result.output.starts_with("\r\nOut of string space in module")) {
      return limit;
    }
  }
  return 0;
}

// ctest-labels: needs-native
TEST(OutOfMemoryStartTest, ReportsOutOfStringSpaceAndRestoresTheTerminal) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer needs far more address space than the program";
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  long limit = FindStartFailure(folder);
  ASSERT_GT(limit, 0) << "no limit gave the start failure";
  RunResult result = RunLimited(folder, limit);
  EXPECT_EQ(testing_support::WithoutAddress(result.output),
            testing_support::ReportLine("Out of string space"))
      << Escaped(result.output);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"GB-BIG5.TAB"});

  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScopedFolder terminalFolder(false);
  terminalFolder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  // A little more room for what the terminal adds: the search runs again
  // on the terminal from the limit found above.
  std::string command = "stty -g > before.txt; for kb in $(seq " + std::to_string(limit) + " 4 " +
                        std::to_string(limit + 256) +
                        "); do (ulimit -v $kb; exec '" + QUILMAR_BINARY +
                        "'); s=$?; [ $s = 127 ] || break; done; echo EXIT=$s > status.txt; "
                        "stty -g > after.txt; echo DONE; sleep 30";
  TmuxSession tmux(command, terminalFolder.path());
  ASSERT_TRUE(tmux.WaitFor("Out of string space in module QUILMAR  at address")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitFor("Hit any key to return to system")) << tmux.Capture();
  tmux.PressUntil("x", "DONE");
  ASSERT_TRUE(tmux.WaitFor("DONE")) << tmux.Capture();
  EXPECT_EQ(terminalFolder.ReadFile("status.txt"), "EXIT=255\n");
  EXPECT_FALSE(terminalFolder.ReadFile("before.txt").empty());
  EXPECT_EQ(terminalFolder.ReadFile("after.txt"), terminalFolder.ReadFile("before.txt"));
}

}  // namespace
