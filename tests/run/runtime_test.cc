/*
 * Checks how a run ends, by an error, normally or by a break, each in a forked child whose exit
 * status, standard output and written files the parent then compares. Each child builds its own
 * console, keyboard and channels, writes through a channel and calls the ending function.
 * ErrorStop hands its status back, while NormalEnd and BreakStop leave by an exception that the
 * child turns into its exit status. The folder is made before the child starts, so the parent can
 * still read the files once the child has gone.
 */
#include "run/runtime.h"

#include <string>

#include <gtest/gtest.h>

#include "host/posix_file_system.h"
#include "support/child_process.h"
#include "support/scoped_folder.h"

namespace run {

using base::OpenMode;
namespace error = base::error;

namespace {

using testing_support::ChildOptions;
using testing_support::RunInChild;
using testing_support::ScopedFolder;

// A run's objects with both standard streams taken as not the console, so
// that everything the stop writes goes to standard output as it is.
struct RedirectedRun {
  console::Console console{false, -1};
  console::Keyboard keyboard{false, -1};
  channels::ChannelTable channels{host::PosixFileSystem()};
  // Comes last because members are built in the order declared, and this one takes the three
  // above.
  Runtime runtime{StopState{}, channels, console, keyboard};
};

// The default of -1 sets no limit, as RunInChild applies one only from 0 upwards.
ChildOptions Captured(long fileSizeLimit = -1) {
  ChildOptions options;
  options.captureStdout = true;
  options.fileSizeLimit = fileSizeLimit;
  return options;
}

TEST(ErrorStop, ReportsClosesAndEndsWith255) {
  ScopedFolder folder;
  auto child = RunInChild([] {
    RedirectedRun run;
    run.channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
    run.channels.Find(2)->WriteBytes("kept\r\n");
    // Both halves of the location are reported as four hex digits, so 0x00AB must keep its zeros:
    // 1234:00AB.
    return ErrorStop(run.runtime, base::RuntimeError(62, base::CodeLocation{0x1234, 0x00AB}));
  }, Captured());
  EXPECT_EQ(child.status, 255);
  EXPECT_EQ(child.output, "\r\nInput past end of file in module QUILMAR  at address 1234:00AB\r\n")
      << "no exit prompt when the streams are not the console";
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), "kept\r\n");
}

TEST(ErrorStop, FailingCloseAddsASecondReportLineAndGoesOn) {
  ScopedFolder folder;
  auto child = RunInChild([] {
    RedirectedRun run;
    run.channels.OpenChannel("FULL.TXT", 1, OpenMode::Output);
    // These 300 bytes pass the limit of 100, yet the error must wait for the close: raised here,
    // it would end the child with 99.
    run.channels.Find(1)->WriteBytes(std::string(300, 'f'));
    run.channels.OpenChannel("SMALL.TXT", 2, OpenMode::Output);
    run.channels.Find(2)->WriteBytes("ok");
    int status = ErrorStop(run.runtime, base::RuntimeError(5, base::CodeLocation{0x0001, 0x0002}));
    // Both channels must be gone although one close failed; otherwise the child ends with 1, not
    // 255.
    return run.channels.Find(1) == nullptr && run.channels.Find(2) == nullptr ? status : 1;
  }, Captured(100));
  EXPECT_EQ(child.status, 255);
  EXPECT_EQ(child.output,
            "\r\nIllegal function call in module QUILMAR  at address 0001:0002\r\n"
            "\r\nDisk full in module QUILMAR  at address 0001:0002\r\n");
  EXPECT_EQ(folder.ReadFile("FULL.TXT"), std::string(100, 'f'));
  EXPECT_EQ(folder.ReadFile("SMALL.TXT"), "ok");
}

TEST(NormalEnd, ClosesEverythingAndWritesNothing) {
  ScopedFolder folder;
  auto child = RunInChild([] {
    RedirectedRun run;
    run.channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
    run.channels.Find(2)->WriteBytes("all\r\n");
    try {
      NormalEnd(run.runtime);
    } catch (const RunEnded& end) {
      return end.status;
    }
  }, Captured());
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.output, "");
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), "all\r\n");
}

TEST(NormalEnd, AFailingCloseBecomesAnErrorStop) {
  ScopedFolder folder;
  auto child = RunInChild([] {
    RedirectedRun run;
    run.channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
    run.channels.Find(2)->WriteBytes(std::string(200, 'n'));
    try {
      NormalEnd(run.runtime);
    } catch (const base::RuntimeError& error) {
      // Caught here and not passed on to ErrorStop, so the code itself becomes the exit status.
      return error.code;
    }
  }, Captured(50));
  EXPECT_EQ(child.status, error::kDiskFull);
}

TEST(BreakStop, WritesBreakAndEndsWithZero) {
  ScopedFolder folder;
  auto child = RunInChild([] {
    RedirectedRun run;
    run.channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
    run.channels.Find(2)->WriteBytes("partial\r\n");
    try {
      BreakStop(run.runtime);
    } catch (const RunEnded& end) {
      // The expected status is 0, so a pendingStop still at zero is made visible as 1.
      return run.runtime.stop.pendingStop != 0 ? end.status : 1;
    }
  }, Captured());
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.output, "*Break*");
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), "partial\r\n");
}

}  // namespace
}  // namespace run
