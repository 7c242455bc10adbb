// The pool of a large source's conversion: the threads it cannot have, a
// full disk, a read error and running out of memory on any of its threads.

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/line_io.h"
#include "host/posix_file_system.h"
#include "host/threads.h"
#include "run/line_converter.h"
#include "run/reference_table.h"
#include "run/run_driver.h"
#include "support/child_process.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/texts.h"
#include "support/wait_until.h"
#include "support/wrapping_file_system.h"

namespace run {
namespace {

using testing_support::CodeOf;
using testing_support::ScopedFolder;
namespace error = base::error;

// The threads of this process.
int CountThreadsNow() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The threads of this process once those that were joined are gone: a
// joined thread may still be listed for a moment after its end.
int ThreadCount(int expected) {
  testing_support::WaitUntil([&] { return CountThreadsNow() == expected; },
                             std::chrono::seconds(2));
  return CountThreadsNow();
}

// The threads of this process before a test starts any: once one thread has
// come and gone, so that a helper thread that a sanitizer starts with the
// first one is counted too.
int CountThreads() {
  const int before = CountThreadsNow();
  if (std::optional<std::thread> first = host::StartWorkerThread([] {})) first->join();
  // The joined thread may be listed a moment longer; a helper stays.
  testing_support::WaitUntil([&] { return CountThreadsNow() <= before; },
                             std::chrono::milliseconds(300));
  return CountThreadsNow();
}

ReferenceTable Table() {
  std::string tableString = " ";
  for (int k = 1; k <= 8000; ++k) {
    tableString += static_cast<char>(0xA1 + k % 90);
    tableString += static_cast<char>(0x40 + k % 63);
  }
  return ReferenceTable(tableString);
}

// About 600 KB of lines with pairs, ended by CR LF, a lone CR or both.
std::string Text() {
  std::string text;
  for (int line = 0; text.size() < 600 * 1000; ++line) {
    text += "line " + std::to_string(line) + " \xB0\xA1\xC4\xE3 \xD6\xD0\xCE\xC4";
    text += line % 7 == 0 ? "\r" : "\r\n";
  }
  return text;
}

// A file system whose files fail as `Fault` says: a read error once `after`
// reads have been served, a full disk once `after` bytes have been written,
// or no memory at the write request after the first `after` ones.
class FaultyFileSystem final : public testing_support::WrappingFileSystem {
 public:
  enum class Fault { ReadError, DiskFull, OutOfMemoryOnWrite };
  FaultyFileSystem(Fault fault, std::size_t after) : fault_(fault), after_(after) {}

 private:
  class Faulty final : public testing_support::ForwardingFile {
   public:
    Faulty(std::unique_ptr<host::File> real, FaultyFileSystem& owner)
        : ForwardingFile(std::move(real)), owner_(owner) {}
    host::Transfer Read(char* buffer, std::size_t size) override {
      if (owner_.fault_ == Fault::ReadError && ++owner_.reads_ > owner_.after_) {
        return {.count = 0, .error = EIO};
      }
      return ForwardingFile::Read(buffer, size);
    }
    host::Transfer ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
      if (owner_.fault_ == Fault::ReadError && ++owner_.reads_ > owner_.after_) {
        return {.count = 0, .error = EIO};
      }
      return ForwardingFile::ReadAt(offset, buffer, size);
    }
    host::Transfer Write(const char* data, std::size_t size) override {
      return WriteJoined(nullptr, 0, data, size);
    }
    host::Transfer WriteJoined(const char* head, std::size_t headSize, const char* data,
                               std::size_t size) override {
      if (owner_.fault_ == Fault::OutOfMemoryOnWrite && ++owner_.writes_ > owner_.after_) {
        throw std::bad_alloc();
      }
      if (owner_.fault_ != Fault::DiskFull) {
        return headSize == 0 ? ForwardingFile::Write(data, size)
                             : ForwardingFile::WriteJoined(head, headSize, data, size);
      }
      // What fits goes to the file, as a disk that fills up takes it.
      const std::size_t room = owner_.after_ - std::min(owner_.after_, owner_.written_);
      const std::size_t headPart = std::min(room, headSize);
      const std::size_t dataPart = std::min(room - headPart, size);
      if (headPart > 0) ForwardingFile::Write(head, headPart);
      if (dataPart > 0) ForwardingFile::Write(data, dataPart);
      ForwardingFile::Flush();  // the disk has them
      owner_.written_ += headPart + dataPart;
      return {.count = headPart + dataPart, .error = 0,
              .shortWrite = headPart + dataPart < headSize + size};
    }

   private:
    FaultyFileSystem& owner_;
  };

  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) override {
    return std::make_unique<Faulty>(std::move(real), *this);
  }

  Fault fault_;
  std::size_t after_;
  std::atomic<std::size_t> reads_{0};  // the pool's threads read at once
  std::size_t writes_ = 0;  // in the order of the writes
  std::size_t written_ = 0;
};

class LinePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.WriteFile("IN.TXT", text);
    expected = LineByLine();
  }
  void TearDown() override { host::LimitWorkerThreadStarts(-1); }

  std::string LineByLine() {
    channels::ChannelTable channels(files);
    channels.OpenChannel("IN.TXT", 1, base::OpenMode::Input);
    channels.OpenChannel("LINES.TXT", 2, base::OpenMode::Output);
    std::string line;
    while (!channels.AtEndOfFile(1)) {
      channels::ReadLine(channels, 1, line);
      converter.ConvertInPlace(line);
      channels::PutLine(channels, 2, line);
    }
    channels.CloseAllChannels();
    return folder.ReadFile("LINES.TXT");
  }

  // One job from IN.TXT into `target` through the pool; the error code that
  // stopped it, or 0.
  int Job(host::FileSystem& fileSystem, const std::string& target, LineBuffers& buffers) {
    channels::ChannelTable channels(fileSystem);
    channels.OpenChannel("IN.TXT", 1, base::OpenMode::Input);
    channels.OpenChannel(target, 2, base::OpenMode::Output);
    const int code = CodeOf([&] { ConvertSource(channels, 1, 2, converter, buffers); });
    channels.CloseAllChannels([](int) {});
    return code;
  }

  static LineBuffers Buffers(int threads) {
    return LineBuffers{.line = {}, .scratch = {}, .pool = PoolStorage(4096),
                       .poolThreshold = 1, .poolThreads = threads};
  }

  ScopedFolder folder;
  const std::string text = Text();
  const LineConverter converter{Table()};
  host::FileSystem& files = host::PosixFileSystem();
  std::string expected;
};

// Threads are a speed-up: however many of a pool's threads cannot be
// started, at its first job or at a later one, the targets come out the
// same, and no thread is left running.
TEST_F(LinePoolTest, ThreadsThatCannotStartLeaveTheSameTargets) {
  const int before = CountThreads();
  for (const bool atLaterJob : {false, true}) {
    for (const int starts : {0, 1, 2, 3}) {
      const std::string label =
          std::to_string(starts) + " starts" + (atLaterJob ? " from the second job" : "");
      LineBuffers buffers = Buffers(4);
      host::LimitWorkerThreadStarts(atLaterJob ? -1 : starts);
      ASSERT_EQ(Job(files, "ONE.TXT", buffers), 0) << label;
      host::LimitWorkerThreadStarts(starts);
      ASSERT_EQ(Job(files, "TWO.TXT", buffers), 0) << label;
      host::LimitWorkerThreadStarts(-1);
      EXPECT_TRUE(folder.ReadFile("ONE.TXT") == expected) << label;
      EXPECT_TRUE(folder.ReadFile("TWO.TXT") == expected) << label;
      EXPECT_EQ(ThreadCount(before), before) << label;
    }
  }
}

// A full disk, a read error and running out of memory met by a pool: the
// same stop as on one thread, every thread joined, and the target a prefix
// of the conversion.
TEST_F(LinePoolTest, FaultsStopThePoolAsTheyStopOneThread) {
  using Fault = FaultyFileSystem::Fault;
  const int before = CountThreads();
  struct Case {
    Fault fault;
    std::size_t after;
  } cases[] = {
      {Fault::ReadError, 0},           {Fault::ReadError, 1},  {Fault::ReadError, 60},
      {Fault::DiskFull, 0},            {Fault::DiskFull, 3},   {Fault::DiskFull, 70000},
      {Fault::OutOfMemoryOnWrite, 0},  {Fault::OutOfMemoryOnWrite, 3},
      {Fault::OutOfMemoryOnWrite, 40},
  };
  for (const auto [fault, after] : cases) {
    for (const int threads : {2, 3, 8}) {
      {
        const std::string label = std::to_string(static_cast<int>(fault)) + ", " +
                                  std::to_string(threads) + " threads, after " +
                                  std::to_string(after);
        LineBuffers buffers = Buffers(threads);
        FaultyFileSystem faulty(fault, after);
        if (fault == Fault::OutOfMemoryOnWrite) {
          EXPECT_THROW(Job(faulty, "OUT.TXT", buffers), std::bad_alloc) << label;
        } else {
          const int code = Job(faulty, "OUT.TXT", buffers);
          EXPECT_EQ(code, fault == Fault::ReadError ? error::kDeviceIoError : error::kDiskFull)
              << label;
        }
        EXPECT_EQ(ThreadCount(before), before) << label;
        const std::string target = folder.ReadFile("OUT.TXT");
        EXPECT_EQ(expected.compare(0, target.size(), target), 0) << label;
      }
    }
  }
}

// The stops of the pool come where one thread's would: compared with the
// same faults on one thread, byte for byte.
TEST_F(LinePoolTest, AFullDiskLeavesWhatOneThreadLeaves) {
  for (const std::size_t after : {0, 1, 511, 512, 513, 100000, 345678}) {
    LineBuffers oneThread = Buffers(1);
    oneThread.poolThreshold = 0;
    FaultyFileSystem alone(FaultyFileSystem::Fault::DiskFull, after);
    ASSERT_EQ(Job(alone, "ALONE.TXT", oneThread), error::kDiskFull);
    for (const int threads : {2, 3, 8}) {
      LineBuffers pooled = Buffers(threads);
      pooled.pool = PoolStorage(64 * 1024);
      FaultyFileSystem faulty(FaultyFileSystem::Fault::DiskFull, after);
      EXPECT_EQ(Job(faulty, "POOL.TXT", pooled), error::kDiskFull);
      EXPECT_TRUE(folder.ReadFile("POOL.TXT") == folder.ReadFile("ALONE.TXT"))
          << threads << " threads, after " << after << ": "
          << folder.ReadFile("POOL.TXT").size() << " against "
          << folder.ReadFile("ALONE.TXT").size();
    }
  }
}

// The pool has one thread per CPU the process may use, whatever the machine
// has: one CPU means one thread, and so no pool.
TEST(PoolThreadsTest, FollowTheCpusTheProcessMayUse) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (count > cpus.size()) break;
    const testing_support::ChildResult child = testing_support::RunInChild([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &some);
      if (sched_setaffinity(0, sizeof some, &some) != 0) return 100;
      return PoolThreadsForThisProcess();
    });
    EXPECT_EQ(child.status, static_cast<int>(count)) << count << " CPUs";
  }
}

}  // namespace
}  // namespace run
