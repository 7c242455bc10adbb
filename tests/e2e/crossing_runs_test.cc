// Runs of the built program side by side in neighbouring folders, each
// probing as sources the files the other is writing: no run removes or cuts
// a target that another run has open.

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"
#include "support/scoped_folder.h"
#include "support/sparse_file.h"
#include "support/wait_until.h"

namespace testing_support {
namespace {

// Run A converts a long source of NUL bytes, whose target stays empty until
// the last line; run B, in the next folder, has that target as its source.
// A is held (SIGSTOP) once its target exists, so that B's probe meets it
// empty and open, then let go on.
// ctest-labels: needs-shell
TEST(CrossingRunsTest, TargetOfALongJobSurvivesANeighboursProbe) {
  RunFolder folder;
  folder.MakeFolder("A");
  folder.MakeFolder("B");
  folder.WriteFile("A/GB-BIG5.TAB", kTinyTable);
  folder.WriteFile("B/GB-BIG5.TAB", kTinyTable);
  WriteSparseFile(folder.PathOf("A/SLOW.TXT"), "", std::uint64_t{128} << 20, "hello\r\n");
  folder.WriteFile("A/QUILMAR.FIL", "SLOW.TXT,M.TXT\r\n");
  folder.WriteFile("B/QUILMAR.FIL", "..\\A\\M.TXT,N.TXT\r\n");

  // A shell starts A and tells its process id, for the stop.
  RunResult first;
  std::thread runA([&] {
    first = RunDetached(folder.PathOf("A"),
                       {.program = "/bin/sh",
                        .arguments = {"-c", "\"$0\" </dev/null & echo $! >\"$1\"; wait $!",
                                      QUILMAR_BINARY, folder.PathOf("A.PID")}});
  });
  pid_t pid = 0;
  const bool opened = WaitUntil([&] {
    if (pid == 0) pid = static_cast<pid_t>(std::atol(folder.ReadFile("A.PID").c_str()));
    return pid > 0 && folder.Exists("A/M.TXT");
  });
  bool held = false;
  RunResult second;
  if (opened) {
    held = kill(pid, SIGSTOP) == 0;
    second = RunDetached(folder.PathOf("B"));
    if (held) kill(pid, SIGCONT);
  }
  runA.join();
  ASSERT_TRUE(opened) << first.Describe();
  ASSERT_TRUE(held);
  EXPECT_EQ(second.status, 0) << second.Describe();
  EXPECT_EQ(second.output, kOpeningLines + MissingLine(1, "..\\A\\M.TXT"));
  EXPECT_EQ(first.status, 0) << first.Describe();
  EXPECT_EQ(first.output, kOpeningLines + ConvertLine(1, "SLOW.TXT", "M.TXT"));
  ASSERT_TRUE(folder.Exists("A/M.TXT"));
  EXPECT_EQ(folder.ReadFile("A/M.TXT"), "hello\r\n");
  EXPECT_FALSE(folder.Exists("B/N.TXT"));
}

// Two runs at once, each writing 100 targets into the other's folder and
// probing the 100 that the other writes into its own, job for job.
// ctest-labels: needs-shell
TEST(CrossingRunsTest, TwoRunsWritingWhatTheOtherProbesLoseNoTarget) {
  RunFolder folder;
  std::string text;
  for (int line = 0; line < 200; ++line) text += "\xA1\xA1 crossing runs' line\r\n";
  const char* sides[2] = {"X", "Y"};
  const char* written[2] = {"A%03d.TXT", "B%03d.TXT"};
  for (int side = 0; side < 2; ++side) {
    const std::string other = sides[1 - side];
    folder.MakeFolder(sides[side]);
    folder.WriteFile(std::string(sides[side]) + "/GB-BIG5.TAB", kTinyTable);
    std::string list;
    for (int n = 1; n <= 100; ++n) {
      folder.WriteFile(std::string(sides[side]) + Numbered("/S%03d.TXT", n), text);
      list += Numbered("S%03d.TXT", n) + ",..\\" + other + "\\" + Numbered(written[side], n) +
              "\r\n" + Numbered(written[1 - side], n) + "," + Numbered("C%03d.TXT", n) + "\r\n";
    }
    folder.WriteFile(std::string(sides[side]) + "/QUILMAR.FIL", list);
  }
  std::string converted;
  for (int line = 0; line < 200; ++line) converted += "\xA4\xA1 crossing runs' line\r\n";

  const std::string script =
      "cd \"$1\"/X && \"$0\" >/dev/null 2>&1 & first=$!; cd \"$1\"/Y && \"$0\" >/dev/null 2>&1;"
      " second=$?; wait $first; echo $? $second";
  for (int round = 0; round < 10; ++round) {
    RunResult shell = folder.Run({.program = "/bin/sh",
                                  .arguments = {"-c", script, QUILMAR_BINARY, folder.path()}});
    ASSERT_EQ(shell.output, "0 0\n") << "round " << round << "\n" << shell.Describe();
    int lost = 0;
    for (int side = 0; side < 2; ++side) {
      for (int n = 1; n <= 100; ++n) {
        const std::string target = std::string(sides[1 - side]) + "/" + Numbered(written[side], n);
        if (!folder.Exists(target) || folder.ReadFile(target) != converted) ++lost;
        std::remove(folder.PathOf(target).c_str());
        std::remove(folder.PathOf(std::string(sides[side]) + Numbered("/C%03d.TXT", n)).c_str());
      }
    }
    ASSERT_EQ(lost, 0) << "round " << round;
  }
}

}  // namespace
}  // namespace testing_support
