// Runs of the built program in a folder that another process uses at the
// same time: another run probing the same names, names made while a job runs.

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/drained_fifo.h"
#include "support/run_program.h"
#include "support/scoped_folder.h"

namespace testing_support {
namespace {

// ctest-labels: needs-shell
TEST(SharedFolderRunTest, TwoRunsOverMissingSourcesBothListEveryLine) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  std::string list;
  std::string expected = kOpeningLines;
  for (int n = 1; n <= 200; ++n) {
    const std::string source = Numbered("MISS%03d.TXT", n);
    list += source + "," + Numbered("OUT%03d.TXT", n) + "\r\n";
    expected += MissingLine(n, source);
  }
  folder.WriteFile("QUILMAR.FIL", list);

  // Each probe of a missing source makes the file and deletes it again, so
  // two runs at once keep meeting each other's files. A shell starts both
  // at once and tells their statuses; their transcripts go to another folder.
  ScopedFolder transcripts(false);
  const std::string script =
      "\"$0\" >\"$1/a\" 2>&1 & first=$!; \"$0\" >\"$1/b\" 2>&1; second=$?; "
      "wait $first; echo $? $second";
  for (int pair = 0; pair < 40; ++pair) {
    RunResult shell = folder.Run({.program = "/bin/sh",
                                  .arguments = {"-c", script, QUILMAR_BINARY, transcripts.path()}});
    ASSERT_EQ(shell.output, "0 0\n") << "pair " << pair << "\n" << shell.Describe();
    ASSERT_EQ(transcripts.ReadFile("a"), expected) << "pair " << pair;
    ASSERT_EQ(transcripts.ReadFile("b"), expected) << "pair " << pair;
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"GB-BIG5.TAB", "QUILMAR.FIL"}));
}

TEST(SharedFolderRunTest, NamesMadeByAnotherProcessDuringALongJobAreSeen) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  folder.WriteFile("NOTE.TXT", "\xA1\xA2note\r\n");
  std::string big;
  for (int n = 0; n < 200000; ++n) big += "a long job's line\r\n";
  folder.WriteFile("BIG.TXT", big);
  // The long job writes into a pipe that this test drains: it cannot end
  // before the test has changed the folder.
  DrainedFifo pipe(folder.PathOf("FIFO.BG5"));
  ASSERT_TRUE(pipe.ok());
  folder.WriteFile("QUILMAR.FIL",
                   "Late.Txt,A.BG5\r\nBIG.TXT,FIFO.BG5\r\nLate.Txt,B.BG5\r\nNOTE.TXT,Out.Bg5\r\n");

  RunResult result;
  std::thread run([&] { result = folder.Run(); });
  // Bytes in the pipe: the first job has listed the folder and the long one
  // is under way.
  const bool started = pipe.WaitForBytes();
  if (started) {
    folder.WriteFile("LaTe.tXt", "\xA1\xA1late\r\n");
    folder.WriteFile("OUT.bg5", "x\n");
    // Read to the end: the writer closes the pipe at the end of its job.
    pipe.ReadToTheEnd();
  }
  pipe.Close();
  run.join();
  ASSERT_TRUE(started) << result.Describe();
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + MissingLine(1, "Late.Txt") +
                               ConvertLine(2, "BIG.TXT", "FIFO.BG5") +
                               ConvertLine(3, "LATE.TXT", "B.BG5") +
                               ConvertLine(4, "NOTE.TXT", "OUT.BG5"));
  EXPECT_EQ(pipe.drained(), big);
  EXPECT_EQ(folder.ReadFile("B.BG5"), "\xA4\xA1late\r\n");
  EXPECT_EQ(folder.ReadFile("OUT.bg5"), "\xA4\xA2note\r\n");
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"B.BG5", "BIG.TXT", "FIFO.BG5", "GB-BIG5.TAB", "LaTe.tXt",
                                      "NOTE.TXT", "OUT.bg5", "QUILMAR.FIL"}));
}

}  // namespace
}  // namespace testing_support
