// The end-to-end runner itself, on /bin/sh: what reaches the child and what
// comes back from it.

#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/run_program.h"
#include "support/texts.h"

namespace testing_support {
namespace {

// Wraps a script as options for `/bin/sh -c`, which the tests then extend with input, signals,
// limits or a timeout and hand to RunFolder::Run. The scripts look at their own surroundings and
// tell what they find by output and exit status, so the runner is checked from inside the child.
RunOptions Shell(std::string script) {
  RunOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", std::move(script)};
  return options;
}

TEST(RunProgramTest, ChildRunsInTheFolderInASessionOfItsOwnWithBothStreamsCollected) {
  RunFolder folder;
  folder.WriteFile("here.txt", "x");
  // A session leader's session id equals its own process id, hence the comparison with $$. The
  // `ls` output also shows that the runner puts no files of its own into the folder.
  RunOptions options = Shell(
      "ls; test \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ && echo leader; "
      "tty >/dev/null || echo noterminal; echo oops >&2; exit 7");
  RunResult result = folder.Run(options);
  EXPECT_EQ(result.status, 7) << result.Describe();
  EXPECT_EQ(result.output, "here.txt\nleader\nnoterminal\n") << result.Describe();
  EXPECT_EQ(result.errors, "oops\n");
}

TEST(RunProgramTest, StandardInputBytesArriveByFileAndByPipe) {
  // This is more than a Linux pipe holds by default (64 KiB), so the runner has to go on feeding
  // the child while it reads. The control bytes at the end must arrive unchanged.
  std::string bytes(200000, 'q');
  bytes += "\r\n\x1A\x03";
  for (InputRoute route : {InputRoute::File, InputRoute::Pipe}) {
    RunFolder folder;
    RunOptions options = Shell("cat > got; test -f /dev/stdin && echo file || echo other");
    options.input = bytes;
    options.inputRoute = route;
    RunResult result = folder.Run(options);
    EXPECT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(folder.ReadFile("got"), bytes);
    EXPECT_EQ(result.output, route == InputRoute::File ? "file\n" : "other\n");
  }
  RunFolder folder;
  // Without any input the child sees the end of file at once, instead of waiting.
  RunResult none = folder.Run(Shell("wc -c"));
  EXPECT_EQ(none.output, "0\n");
}

TEST(RunProgramTest, ChildThatStopsReadingAPipeIsNoProblem) {
  RunFolder folder;
  RunOptions options = Shell("head -c 3");
  // The child leaves after 3 bytes with most of the 1 MiB unwritten. The broken pipe must neither
  // kill the test process nor count as a failed run.
  options.input = std::string(1 << 20, 'z');
  options.inputRoute = InputRoute::Pipe;
  RunResult result = folder.Run(options);
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, "zzz");
}

TEST(RunProgramTest, SignalOnCueAndTimeout) {
  RunFolder folder;
  // `exec` puts sleep in the shell's place, so the signal hits the very process whose end is
  // reported.
  RunOptions cued = Shell("echo ready; exec sleep 30");
  cued.signalNumber = SIGTERM;
  cued.signalAfterOutput = "ready";
  RunResult result = folder.Run(cued);
  EXPECT_TRUE(result.signalSent);
  EXPECT_EQ(result.signal, SIGTERM) << result.Describe();
  // A child ended by a signal has no exit status, which is shown as -1.
  EXPECT_EQ(result.status, -1);

  RunOptions timed = Shell("exec sleep 30");
  timed.signalNumber = SIGINT;
  timed.signalAfter = std::chrono::milliseconds(50);
  EXPECT_EQ(folder.Run(timed).signal, SIGINT);

  RunOptions stuck = Shell("exec sleep 30");
  stuck.timeout = std::chrono::milliseconds(200);
  RunResult killed = folder.Run(stuck);
  EXPECT_TRUE(killed.timedOut);
  EXPECT_EQ(killed.signal, SIGKILL);
}

TEST(RunProgramTest, LimitsAndDroppedPrivileges) {
  RunFolder folder;
  RunOptions limited = Shell("ulimit -f; ulimit -n");
  limited.fileSizeLimit = 1024 * 10;
  limited.openFilesLimit = 17;
  // The shell counts file size in blocks of 512 bytes: 10240 / 512 = 20.
  EXPECT_EQ(folder.Run(limited).output, "20\n17\n");

  RunOptions dropped = Shell("id -u; echo x > mine");
  dropped.dropPrivileges = true;
  // Changing to another user needs root, so this part is passed over for ordinary users.
  if (geteuid() == 0) {
    RunResult result = folder.Run(dropped);
    EXPECT_EQ(result.output, std::to_string(NobodyUid()) + "\n") << result.Describe();
    folder.WriteFile("root.txt", "r");
    folder.GiveToNobody();
    EXPECT_EQ(folder.Run(Shell("stat -c %u root.txt")).output,
              std::to_string(NobodyUid()) + "\n");
  }
}

TEST(RunProgramTest, MissingProgramGives127) {
  RunFolder folder;
  RunOptions options;
  options.program = folder.PathOf("nothing-here");
  RunResult result = folder.Run(options);
  EXPECT_EQ(result.status, 127);
  EXPECT_NE(result.errors.find("nothing-here"), std::string::npos);
}

TEST(RunProgramTest, ReportHelpers) {
  // Only a full address of four hex digits on each side of the colon is masked, in either letter
  // case; the short "at address 12" stays.
  EXPECT_EQ(
      WithoutAddress("\r\nDisk full in module QUILMAR  at address 1A2B:00fF\r\nat address 12"),
      "\r\nDisk full in module QUILMAR  at address ????:????\r\nat address 12");
  EXPECT_EQ(ReportLine("Disk full"), "\r\nDisk full in module QUILMAR  at address ????:????\r\n");
  EXPECT_EQ(Escaped("a\r\x1A\xFF"), "a\\r\\x1A\\xFF");
}

TEST(RunProgramTest, FindAnyCase) {
  RunFolder folder;
  folder.WriteFile("OUT.TXT", "big");
  EXPECT_EQ(folder.FindAnyCase("out.txt"), "OUT.TXT");
  EXPECT_EQ(folder.ReadAnyCase("Out.Txt"), "big");
  // The whole name has to match; a mere beginning of it is not enough.
  EXPECT_FALSE(folder.ExistsAnyCase("out.tx"));
}

}  // namespace
}  // namespace testing_support
