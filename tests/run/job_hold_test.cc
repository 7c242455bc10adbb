// An ending signal that comes while a job's target is being closed waits
// for the close: the target keeps every converted line, and the run then
// ends by the signal before the next job.

#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/keyboard.h"
#include "host/signals.h"
#include "run/run_driver.h"
#include "run/runtime.h"
#include "support/child_process.h"
#include "support/scoped_folder.h"
#include "support/wrapping_file_system.h"

namespace run {
namespace {

using testing_support::RunInChild;
using testing_support::ScopedFolder;

// The real file system; a file opened for writing sends SIGTERM to the
// process as its close begins, before anything waiting in it is written.
class SignalAtTheTargetsClose final : public testing_support::WrappingFileSystem {
 public:
  int Open(const std::string& path, host::Access access,
           std::unique_ptr<host::File>& file) override {
    writing_ = access == host::Access::Write;
    return WrappingFileSystem::Open(path, access, file);
  }

 private:
  class Signalling final : public testing_support::ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    host::Transfer Close() override {
      kill(getpid(), SIGTERM);
      return ForwardingFile::Close();
    }
  };
  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) override {
    if (!writing_) return real;
    return std::make_unique<Signalling>(std::move(real));
  }
  bool writing_ = false;
};

TEST(JobHoldTest, ASignalAtTheTargetsCloseWaitsForIt) {
  ScopedFolder folder;
  folder.WriteFile("GB-BIG5.TAB", "A4A1\r\nA4A2\r\n");
  std::string source;
  while (source.size() < 104000) source += "plain text \xA1\xA1\xA1\xA2 of a line\r\n";
  folder.WriteFile("SRC.TXT", source);
  folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\nSRC.TXT,NEXT.TXT\r\n");
  testing_support::ChildOptions quiet;
  quiet.captureStdout = true;
  auto child = RunInChild([] {
    host::InstallRunSignals();
    SignalAtTheTargetsClose files;
    console::Console console(false, -1);
    console::Keyboard keyboard(false, -1);
    channels::ChannelTable channels(files);
    Runtime runtime{StopState{}, channels, console, keyboard};
    try {
      RunDriver(runtime).Run();
    } catch (const RunEnded&) {
    }
    return 1;  // the signal was lost
  }, quiet);
  EXPECT_EQ(child.signal, SIGTERM) << "status " << child.status;
  std::string converted = source;
  for (std::size_t at = converted.find("\xA1\xA1"); at != std::string::npos;
       at = converted.find("\xA1\xA1", at)) {
    converted.replace(at, 4, "\xA4\xA1\xA4\xA2");
  }
  EXPECT_EQ(folder.ReadFile("OUT.TXT").size(), converted.size());
  EXPECT_TRUE(folder.ReadFile("OUT.TXT") == converted) << "the target differs";
  EXPECT_FALSE(folder.Exists("NEXT.TXT"));
}

}  // namespace
}  // namespace run
