// A job whose source comes slowly still ends within moments of an ending
// signal, at a whole line: the look for the signal is made at every line
// committed, not after so many bytes.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/signals.h"
#include "run/line_converter.h"
#include "run/reference_table.h"
#include "run/run_driver.h"
#include "support/child_process.h"
#include "support/scoped_folder.h"
#include "support/wrapping_file_system.h"

namespace run {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::RunInChild;
using testing_support::ScopedFolder;

constexpr auto kReadPause = std::chrono::milliseconds(5);
constexpr auto kSignalAfter = std::chrono::milliseconds(200);

// The real file system, each read of an open file after a pause: 4 KB
// reads make a source of about 800 KB/s.
class SlowReads final : public testing_support::WrappingFileSystem {
  class Slow final : public testing_support::ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    host::Transfer Read(char* buffer, std::size_t size) override {
      std::this_thread::sleep_for(kReadPause);
      return ForwardingFile::Read(buffer, size);
    }
  };
  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) override {
    return std::make_unique<Slow>(std::move(real));
  }
};

TEST(SlowSourceTest, AnEndingSignalEndsTheJobAtAWholeLineSoon) {
  ScopedFolder folder;
  std::string source;
  while (source.size() < 3 * 1000 * 1000) source += "a line of plain text, as it stays\r\n";
  folder.WriteFile("IN.TXT", source);
  const Clock::time_point start = Clock::now();
  auto child = RunInChild([] {
    host::InstallRunSignals();
    std::thread([] {
      std::this_thread::sleep_for(kSignalAfter);
      kill(getpid(), SIGTERM);
    }).detach();
    SlowReads files;
    channels::ChannelTable channels(files);
    // The run's cleanup: the channels closed before the end by the signal.
    struct Closing final : host::SignalClient {
      explicit Closing(channels::ChannelTable& table) : table(table) {}
      void CloseForEnding() noexcept override { table.CloseAllChannels([](int) {}); }
      void ShowTerminal() override {}
      channels::ChannelTable& table;
    } closing(channels);
    host::SetSignalClient(&closing);
    channels.SetInputBlockSize(4096);
    channels.OpenChannel("IN.TXT", 1, base::OpenMode::Input);
    channels.OpenChannel("OUT.TXT", 2, base::OpenMode::Output);
    const LineConverter converter(ReferenceTable(" \xA4\x40"));
    LineBuffers buffers{.line = {}, .scratch = {}, .pool = PoolStorage(4096),
                        .poolThreshold = 0};
    ConvertSource(channels, 1, 2, converter, buffers);
    return 1;  // converted to the end: the signal was not seen
  });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(child.signal, SIGTERM) << "status " << child.status;
  const std::string target = folder.ReadFile("OUT.TXT");
  EXPECT_EQ(source.compare(0, target.size(), target), 0);
  EXPECT_TRUE(target.empty() || target.ends_with("\r\n")) << target.size() << " bytes";
  EXPECT_LT(target.size(), source.size());
  std::printf("a source of 800 KB/s: the job ended %lld ms after the signal, %zu bytes written\n",
              static_cast<long long>((took - kSignalAfter).count()), target.size());
}

}  // namespace
}  // namespace run
