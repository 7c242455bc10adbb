#include "run/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "host/signals.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/scoped_folder.h"

namespace run {
namespace {

using testing_support::ChildOptions;
using testing_support::RunInChild;
using testing_support::ScopedFolder;

// The run's surroundings in a child: no terminal at all, standard input
// empty, so that the run draws on nothing but its standard output.
void WithoutTerminal() {
  setsid();
  int empty = open("/dev/null", O_RDONLY);
  if (empty >= 0) dup2(empty, 0);
}

// A stop under way is not cut off by an ending signal that comes meanwhile:
// a disk-full stop writes its report and closes its channels, and only then
// does the process end, by the signal.
TEST(ProgramTest, AStopUnderWayReportsBeforeTheSignalEndsIt) {
  for (int number : {SIGTERM, SIGHUP}) {
    ScopedFolder folder;
    ChildOptions options;
    options.captureStdout = true;
    options.fileSizeLimit = 100;
    auto child = RunInChild([number] {
      WithoutTerminal();
      return RunProgram([number](Runtime& runtime) {
        runtime.channels.OpenChannel("OUT.TXT", 2, base::OpenMode::Output);
        runtime.channels.Find(2)->WriteBytes(std::string(300, 'f'));
        kill(getpid(), number);
        runtime.channels.CloseAllChannels();  // the disk is full
      });
    }, options);
    EXPECT_EQ(child.signal, number) << "status " << child.status;
    EXPECT_EQ(testing_support::WithoutAddress(child.output),
              testing_support::ReportLine("Disk full"));
    EXPECT_EQ(folder.ReadFile("OUT.TXT"), std::string(100, 'f'));
  }
}

// A run that ends normally while an ending signal waits ends by the signal
// too, once every channel is closed.
TEST(ProgramTest, ANormalEndWithASignalWaitingEndsByIt) {
  ScopedFolder folder;
  auto child = RunInChild([] {
    WithoutTerminal();
    return RunProgram([](Runtime& runtime) {
      runtime.channels.OpenChannel("OUT.TXT", 2, base::OpenMode::Output);
      runtime.channels.Find(2)->WriteBytes("whole\r\n");
      kill(getpid(), SIGTERM);
      NormalEnd(runtime);
    });
  });
  EXPECT_EQ(child.signal, SIGTERM) << "status " << child.status;
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), "whole\r\n");
}

// The end by a signal at a safe point closes every channel through the
// run's cleanup, once: a target whose rest the disk does not take is
// reported, and a second channel is still closed with all its bytes.
TEST(ProgramTest, TheEndBySignalClosesEveryChannelAndReportsAFailedClose) {
  ScopedFolder folder;
  ChildOptions options;
  options.captureStdout = true;
  options.fileSizeLimit = 100;
  auto child = RunInChild([] {
    WithoutTerminal();
    return RunProgram([](Runtime& runtime) {
      runtime.channels.OpenChannel("OUT.TXT", 2, base::OpenMode::Output);
      runtime.channels.Find(2)->WriteBytes(std::string(300, 'f'));
      runtime.channels.OpenChannel("SMALL.TXT", 3, base::OpenMode::Output);
      runtime.channels.Find(3)->WriteBytes("whole\r\n");
      kill(getpid(), SIGTERM);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (std::chrono::steady_clock::now() < until) host::SafePoint();
    });
  }, options);
  EXPECT_EQ(child.signal, SIGTERM) << "status " << child.status;
  EXPECT_EQ(testing_support::WithoutAddress(child.output),
            testing_support::ReportLine("Disk full"));
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), std::string(100, 'f'));
  EXPECT_EQ(folder.ReadFile("SMALL.TXT"), "whole\r\n");
}

}  // namespace
}  // namespace run
