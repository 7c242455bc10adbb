// The pool of a large source's conversion: the threads it cannot have, a
// full disk, a read error and running out of memory on any of its threads.

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <span>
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
#include "support/fake_file_system.h"
#include "support/raised_code.h"
#include "support/sanitizers.h"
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
  // WriteError: the bytes in front of byte `after` of the target reach it,
  // and the write that holds that byte fails with EIO.
  enum class Fault { ReadError, DiskFull, OutOfMemoryOnWrite, WriteError };
  FaultyFileSystem(Fault fault, std::size_t after) : fault_(fault), after_(after) {}

  // Each write request takes the next of `pauses` (in turn) before it is
  // served, as a slow disk would.
  void PauseWrites(std::vector<std::chrono::microseconds> pauses) { pauses_ = std::move(pauses); }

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
      const Piece pieces[] = {{data, size}};
      return Put(pieces, size);
    }
    host::Transfer WriteJoined(const char* head, std::size_t headSize, const char* data,
                               std::size_t size) override {
      const Piece pieces[] = {{head, headSize}, {data, size}};
      return Put(pieces, headSize + size);
    }
    host::Transfer WritePieces(std::span<const Piece> pieces, bool /*restOfAhead*/) override {
      return Put(pieces, SizeOf(pieces));
    }
    // Takes what ends at the last multiple of kAheadStep of the file's
    // position within the pieces: the pool's writer meets takes of every
    // size, parts of the waiting bytes and of chunks among them.
    host::Transfer WriteAhead(std::span<const Piece> pieces) override {
      const std::size_t size = SizeOf(pieces);
      const std::size_t past = static_cast<std::size_t>((owner_.position_ + size) % kAheadStep);
      if (past >= size) return {};
      return Put(pieces, size - past);
    }

   private:
    static constexpr std::size_t kAheadStep = 1000;

    static std::size_t SizeOf(std::span<const Piece> pieces) {
      std::size_t size = 0;
      for (const Piece& piece : pieces) size += piece.size;
      return size;
    }

    // The first `size` bytes of the pieces, each write request as the fault
    // says.
    host::Transfer Put(std::span<const Piece> pieces, std::size_t size) {
      if (!owner_.pauses_.empty()) {
        std::this_thread::sleep_for(owner_.pauses_[owner_.paused_++ % owner_.pauses_.size()]);
      }
      if (owner_.fault_ == Fault::OutOfMemoryOnWrite && ++owner_.writes_ > owner_.after_) {
        throw std::bad_alloc();
      }
      const bool faulty = owner_.fault_ == Fault::DiskFull || owner_.fault_ == Fault::WriteError;
      // What fits goes to the file, as a disk that fills up takes it.
      std::size_t room = faulty ? owner_.after_ - std::min(owner_.after_, owner_.written_) : size;
      std::size_t done = 0;
      for (const Piece& piece : pieces) {
        const std::size_t part = std::min({room, piece.size, size - done});
        if (part > 0) ForwardingFile::Write(piece.data, part);
        done += part;
        room -= part;
      }
      owner_.position_ += done;
      if (!faulty) return {.count = done, .error = 0};
      ForwardingFile::Flush();  // the disk has them
      owner_.written_ += done;
      const bool cut = done < size;
      if (owner_.fault_ == Fault::WriteError) return {.count = done, .error = cut ? EIO : 0};
      return {.count = done, .error = 0, .shortWrite = cut};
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
  std::uint64_t position_ = 0;  // of the target, the only file written
  std::vector<std::chrono::microseconds> pauses_;
  std::size_t paused_ = 0;  // in the order of the writes
};

// Source blocks of a few chunks: the pool cuts each block into chunks.
std::size_t BlockFor(const LineBuffers& buffers) {
  return std::max<std::size_t>(16, 6 * buffers.pool.chunkSize());
}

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
    channels.SetInputBlockSize(BlockFor(buffers));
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

// What one job makes of a source: the error that stopped it (its code and
// the place that raised it) and the target.
struct JobResult {
  std::optional<base::RuntimeError> error;
  int closeCode = 0;  // what the closing of the channels afterwards met
  std::string target;
};

bool operator==(const JobResult& a, const JobResult& b) {
  if (a.target != b.target || a.error.has_value() != b.error.has_value() ||
      a.closeCode != b.closeCode) {
    return false;
  }
  return !a.error || (a.error->code == b.error->code &&
                      a.error->location.area == b.error->location.area &&
                      a.error->location.position == b.error->location.position);
}

std::string Described(const JobResult& result) {
  return (result.error ? "error " + std::to_string(result.error->code) + " at " +
                             result.error->location.Text()
                       : std::string("no error")) +
         ", " + std::to_string(result.closeCode) + " at the close, " +
         std::to_string(result.target.size()) + " bytes";
}

// One job from SOURCE.TXT of `files` into a fresh target.
JobResult RunJob(host::FileSystem& files, const LineConverter& converter, LineBuffers& buffers,
                 std::size_t block, const std::string& target,
                 const std::function<std::string()>& read) {
  channels::ChannelTable channels(files);
  channels.SetInputBlockSize(block);
  channels.OpenChannel("SOURCE.TXT", 1, base::OpenMode::Input);
  channels.OpenChannel(target, 2, base::OpenMode::Output);
  JobResult result;
  result.error = testing_support::ErrorOf(
      [&] { ConvertSource(channels, 1, 2, converter, buffers); });
  channels.CloseAllChannels([&](int code) { result.closeCode = code; });
  result.target = read();
  return result;
}

// The pool's threads: how many it asks for, and how many of the others the
// system lets start (-1: all), so that the calling thread alone is a pool too.
struct PoolThreads {
  int threads;
  int starts;
};
constexpr PoolThreads kPoolThreads[] = {{2, 0}, {2, -1}, {3, -1}, {8, -1}};

std::string Label(const PoolThreads& pool, std::size_t chunk) {
  return std::to_string(pool.threads) + " threads (" +
         (pool.starts < 0 ? std::string("all") : std::to_string(pool.starts)) +
         " started), chunks of " + std::to_string(chunk);
}

// Plain lines with pairs, `count` of them, each ended by CR LF.
std::string PlainLines(int count) {
  std::string lines;
  for (int line = 0; line < count; ++line) {
    lines += "ab \xB0\xA1 c\xC4\xE3" + std::string(static_cast<std::size_t>(line % 4), 'x');
    lines += "\r\n";
  }
  return lines;
}

// The differential test: every rare shape of the line rules, at every place
// relative to the pool's chunk boundaries, converts through the pool into
// exactly what one thread makes of it, with the same stop where it stops.
TEST(LinePoolDifferentialTest, EveryShapeAtEveryBoundaryAsOnOneThread) {
  const std::string longLine(PoolStorage::kReadPast - 2, 'w');
  const std::string shapes[] = {
      "\r",                       // a CR alone ends a line
      "\r\r\n\r\n",               // empty lines
      "x\ny\r\n",                 // an LF of the line's own
      std::string("n\0n\r\n", 5), // a NUL
      "\x1A" "after the end mark\r\n",
      "\xB0\r\n",                 // a pair cut by its line's end: stops the run
      "\xA1\x41\r\n",             // a GbIndex of 0 or less: stops the run
      "\xB0\x0D\x0A",             // a CR as a pair's second byte ends the line first
      "\xF8\xFF\xFF\xFF\r",       // pairs past the table, then a CR alone
      longLine + "\r\n",          // the longest line there is
      longLine + "ww\r\n",        // one byte more than the line rules take
      "\r\n\xB0",                 // a lead byte at the end of the file
      "tail without an end",
  };
  const LineConverter converter{Table()};
  std::vector<PoolStorage> storages;
  const std::size_t chunks[] = {1, 2, 3, 5, 8, 64};
  for (const std::size_t chunk : chunks) storages.emplace_back(chunk);
  for (const std::string& shape : shapes) {
    for (std::size_t shift = 0; shift < 9; ++shift) {
      for (const bool atTheEnd : {false, true}) {
        const std::string source = PlainLines(3) + std::string(shift, 'y') + shape +
                                   (atTheEnd ? std::string() : PlainLines(4));
        testing_support::FakeFileSystem files;
        files.AddFile("SOURCE.TXT", source);
        auto read = [&files](const char* name) {
          return [&files, name] { return files.Content(name); };
        };
        for (std::size_t c = 0; c < std::size(chunks); ++c) {
          LineBuffers alone{.line = {}, .scratch = {}, .pool = PoolStorage(chunks[c]),
                            .poolThreshold = 0, .poolThreads = 1};
          const std::size_t block = BlockFor(alone);
          const JobResult expected =
              RunJob(files, converter, alone, block, "ALONE.TXT", read("ALONE.TXT"));
          for (const PoolThreads& pool : kPoolThreads) {
            LineBuffers buffers{.line = {}, .scratch = {}, .pool = std::move(storages[c]),
                                .poolThreshold = 1, .poolThreads = pool.threads};
            host::LimitWorkerThreadStarts(pool.starts);
            const JobResult got =
                RunJob(files, converter, buffers, block, "POOL.TXT", read("POOL.TXT"));
            host::LimitWorkerThreadStarts(-1);
            storages[c] = std::move(buffers.pool);
            ASSERT_TRUE(got == expected)
                << Label(pool, chunks[c]) << ", shape " << testing_support::Escaped(shape)
                << " after " << shift << (atTheEnd ? " at the end" : "") << ": "
                << Described(got) << " against " << Described(expected) << "\n"
                << testing_support::Escaped(got.target.substr(0, 400));
          }
        }
      }
    }
  }
}

// Positional reads that show a CR where the file has none, in the second
// byte of every third read that does not begin at a line start: such a read
// is a chunk's first, whose first two bytes only tell where the chunk's
// first line starts, so that its thread judges a start that the chunk before
// it does not end at. The file itself, and the caller's reads, are as they
// are. (The text's lines are short, so no chunk reads on past its first read.)
class MisjudgedStarts final : public testing_support::WrappingFileSystem {
 public:
  std::atomic<int> lies{0};

 private:
  class Lying final : public testing_support::ForwardingFile {
   public:
    Lying(std::unique_ptr<host::File> real, MisjudgedStarts& owner)
        : ForwardingFile(std::move(real)), owner_(owner) {}
    host::Transfer ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
      host::Transfer got = ForwardingFile::ReadAt(offset, buffer, size);
      if (got.count < 3 || buffer[1] == '\r' || offset < 2) return got;
      char before[2];
      if (ForwardingFile::ReadAt(offset - 2, before, 2).count != 2) return got;
      const bool lineStart = before[1] == '\r' ? buffer[0] != '\n'
                                                : before[1] == '\n' && before[0] == '\r';
      if (!lineStart && owner_.reads_++ % 3 == 0) {
        buffer[1] = '\r';
        ++owner_.lies;
      }
      return got;
    }

   private:
    MisjudgedStarts& owner_;
  };

  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) override {
    return std::make_unique<Lying>(std::move(real), *this);
  }

  std::atomic<int> reads_{0};
};

// A chunk whose first line start is misjudged stops the pool before it is
// written; the rest goes on without it, and not a byte of the target changes.
// With chunks of a few bytes the pool starts again after nearly every one, so
// the test starts about 120,000 threads; qemu-user keeps memory for every
// thread that has ended, and runs out of it here.
// ctest-labels: needs-native
TEST_F(LinePoolTest, AMisjudgedBoundaryStopsThePoolAndChangesNoByte) {
  folder.WriteFile("SOURCE.TXT", text);
  for (const std::size_t chunk : {std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
    for (const PoolThreads& pool : kPoolThreads) {
      MisjudgedStarts lying;
      LineBuffers buffers{.line = {}, .scratch = {}, .pool = PoolStorage(chunk),
                          .poolThreshold = 1, .poolThreads = pool.threads};
      host::LimitWorkerThreadStarts(pool.starts);
      const JobResult got = RunJob(lying, converter, buffers, BlockFor(buffers), "POOL.TXT",
                                   [this] { return folder.ReadFile("POOL.TXT"); });
      host::LimitWorkerThreadStarts(-1);
      EXPECT_GT(lying.lies.load(), 0) << Label(pool, chunk);
      EXPECT_FALSE(got.error) << Label(pool, chunk) << ": " << Described(got);
      EXPECT_TRUE(got.target == expected) << Label(pool, chunk) << ": " << Described(got);
    }
  }
}

// A full disk and a write error at many places in the target: through the
// pool, on any number of threads and with chunks of any size, the target's
// bytes and the stop (its code and its place) are one thread's.
TEST_F(LinePoolTest, WriteFaultsAtManyPlacesLeaveWhatOneThreadLeaves) {
  using Fault = FaultyFileSystem::Fault;
  folder.WriteFile("SOURCE.TXT", text);
  const std::size_t length = expected.size();
  std::vector<std::size_t> places = {0, 1, 511, 512, 513, 4095, 4096, 65536, length - 1};
  for (std::size_t place = 1000; place < length; place += length / 13) places.push_back(place);
  for (const Fault fault : {Fault::DiskFull, Fault::WriteError}) {
    for (const std::size_t after : places) {
      for (const std::size_t chunk : {std::size_t{100}, std::size_t{4096}, std::size_t{65536}}) {
        LineBuffers oneThread{.line = {}, .scratch = {}, .pool = PoolStorage(chunk),
                              .poolThreshold = 0, .poolThreads = 1};
        const std::size_t block = BlockFor(oneThread);
        FaultyFileSystem alone(fault, after);
        const JobResult want = RunJob(alone, converter, oneThread, block, "ALONE.TXT",
                                      [this] { return folder.ReadFile("ALONE.TXT"); });
        ASSERT_TRUE(want.error || want.closeCode != 0) << after;
        for (const PoolThreads& pool : kPoolThreads) {
          LineBuffers pooled{.line = {}, .scratch = {}, .pool = PoolStorage(chunk),
                             .poolThreshold = 1, .poolThreads = pool.threads};
          FaultyFileSystem faulty(fault, after);
          host::LimitWorkerThreadStarts(pool.starts);
          const JobResult got = RunJob(faulty, converter, pooled, block, "POOL.TXT",
                                       [this] { return folder.ReadFile("POOL.TXT"); });
          host::LimitWorkerThreadStarts(-1);
          EXPECT_TRUE(got == want) << (fault == Fault::DiskFull ? "full disk" : "write error")
                                   << " at " << after << ", " << Label(pool, chunk) << ": "
                                   << Described(got) << " against " << Described(want);
        }
      }
    }
  }
}

// A writer slower than the threads: every lane fills, the threads wait for
// a free one (one awake, the others asleep), and some writes outlast a
// thread's wait awake. The target and the stop are still one thread's, with
// the disk full in the middle of the text or never.
TEST_F(LinePoolTest, AWriterSlowerThanTheThreadsLeavesWhatOneThreadLeaves) {
  using std::chrono::microseconds;
  folder.WriteFile("SOURCE.TXT", text);
  const std::vector<microseconds> pauses = {microseconds(50), microseconds(50),
                                            microseconds(3000)};
  for (const std::size_t after : {expected.size() / 2, std::size_t{0} - 1}) {
    const std::size_t chunk = 4096;
    LineBuffers oneThread{.line = {}, .scratch = {}, .pool = PoolStorage(chunk),
                          .poolThreshold = 0, .poolThreads = 1};
    const std::size_t block = BlockFor(oneThread);
    FaultyFileSystem alone(FaultyFileSystem::Fault::DiskFull, after);
    const JobResult want = RunJob(alone, converter, oneThread, block, "ALONE.TXT",
                                  [this] { return folder.ReadFile("ALONE.TXT"); });
    for (const int threads : {2, 8}) {
      LineBuffers pooled{.line = {}, .scratch = {}, .pool = PoolStorage(chunk),
                         .poolThreshold = 1, .poolThreads = threads};
      FaultyFileSystem slow(FaultyFileSystem::Fault::DiskFull, after);
      slow.PauseWrites(pauses);
      const JobResult got = RunJob(slow, converter, pooled, block, "POOL.TXT",
                                   [this] { return folder.ReadFile("POOL.TXT"); });
      EXPECT_TRUE(got == want) << threads << " threads, the disk full at " << after << ": "
                               << Described(got) << " against " << Described(want);
    }
  }
}

// A lane that the memory cannot give is no stop of the run: the new-handler,
// which gives the memory held back for the stop's report away, is not called,
// and stays the process's.
bool handlerCalled = false;
void NoteHandlerCall() {
  handlerCalled = true;
  std::set_new_handler(nullptr);
}

TEST(PoolStorageTest, ALaneWithoutMemoryLeavesTheNewHandlerAlone) {
  if (testing_support::kSanitized) GTEST_SKIP() << "a sanitizer's allocator ends the process";
  // Lanes of far more than the address space can hold, on 32 and 64 bits:
  // a lane's block is two chunks and a little.
  PoolStorage tooLarge(std::numeric_limits<std::size_t>::max() / 2 - 65536);
  const std::new_handler before = std::set_new_handler(NoteHandlerCall);
  const int lanes = tooLarge.LanesIfMemory(4);
  const std::new_handler after = std::set_new_handler(before);
  EXPECT_EQ(lanes, 0);
  EXPECT_FALSE(handlerCalled);
  EXPECT_EQ(after, &NoteHandlerCall);
  // Lanes that fit are made, and made once.
  PoolStorage small(4096);
  EXPECT_EQ(small.LanesIfMemory(3), 3);
  char* first = small.LaneOf(0).block.get();
  EXPECT_EQ(small.LanesIfMemory(PoolStorage::kMaxLanes + 5), PoolStorage::kMaxLanes);
  EXPECT_EQ(small.LaneOf(0).block.get(), first);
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
