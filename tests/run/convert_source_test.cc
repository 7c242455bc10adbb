#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/line_io.h"
#include "host/posix_file_system.h"
#include "host/signals.h"
#include "run/line_converter.h"
#include "run/reference_table.h"
#include "run/run_driver.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/wrapping_file_system.h"
#include "support/texts.h"

namespace run {

namespace error = base::error;

namespace {

using testing_support::CodeOf;
using testing_support::Escaped;
using testing_support::ScopedFolder;

// A table of 300 codes, so that some pairs come out as "??"; some codes are
// CR, LF and NUL bytes, which must not be taken for line ends once written.
ReferenceTable SmallTable() {
  std::string tableString = " ";
  for (int k = 1; k <= 300; ++k) {
    tableString += static_cast<char>(k % 50 == 0 ? '\r' : 0xA4 + k % 16);
    tableString += static_cast<char>(k % 70 == 0 ? '\n' : k % 90 == 0 ? '\0' : 0x40 + k % 60);
  }
  return ReferenceTable(tableString);
}

struct Outcome {
  int code = 0;             // the error that stopped the conversion, or 0
  std::size_t handed = 0;   // bytes written out by the target's buffer at that moment
  std::string target;       // after every channel is closed
};

// The sizes of the source's blocks, and of the pool's chunks for sources of
// at least `poolFrom` bytes (0: no pool), with `threads` threads.
struct Blocks {
  std::size_t source = channels::kInputBlockSize;
  std::uint64_t poolFrom = 0;
  std::size_t chunk = PoolStorage::kDefaultChunkSize;
  int threads = 2;
};

// Converts IN.TXT into `targetName` with the source read in blocks of
// `blocks.source`: by ConvertSource (in the pool when `blocks` asks for
// one at the source's size), or, with `lineByLine`, one line after the other
// through the line reader, the converter and the line writer.
Outcome Convert(const ScopedFolder& folder, const LineConverter& converter, bool lineByLine,
                const std::string& targetName, Blocks blocks) {
  testing_support::CountingFileSystem files;
  channels::ChannelTable channels(files);
  channels.SetInputBlockSize(blocks.source);
  channels.OpenChannel("IN.TXT", 1, base::OpenMode::Input);
  channels.OpenChannel(targetName, 2, base::OpenMode::Output);
  Outcome outcome;
  LineBuffers buffers{.line = {}, .scratch = {}, .pool = PoolStorage(blocks.chunk),
                      .poolThreshold = blocks.poolFrom, .poolThreads = blocks.threads};
  outcome.code = CodeOf([&] {
    if (lineByLine) {
      while (!channels.AtEndOfFile(1)) {
        channels::ReadLine(channels, 1, buffers.line);
        converter.ConvertInPlace(buffers.line);
        channels::PutLine(channels, 2, buffers.line);
      }
    } else {
      ConvertSource(channels, 1, 2, converter, buffers);
    }
  });
  // What the channel buffers have written out so far, whatever the host then
  // holds back; only the target is written to.
  const std::vector<std::size_t>& writes = files.log.writes;
  outcome.handed = std::accumulate(writes.begin(), writes.end(), std::size_t{0});
  channels.CloseAllChannels();
  outcome.target = folder.ReadFile(targetName);
  return outcome;
}

// Random texts of every shape the line rules know: CR LF and lone CR, LFs,
// NULs, an end mark, lead bytes in pairs and alone, lines of about 512 bytes
// and of just under and at 32,767 bytes, now and then a lead byte before a CR
// or a pair whose GbIndex is 0 or less, which stop the run.
std::string RandomText(std::mt19937& random) {
  static const std::string kPieces[] = {
      "\r\n", "\r\n", "\r\n", "\r\n", "\r", "\n", std::string(1, '\0'), "abc", "  ", "\t",
      "\xB0\xA1", "\xC4\xE3\xBA\xC3", "\xF8\xA1", "\xB0\x41", "\xA1\xFE", "\x80\xA0",
      "0123456789", "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1", "\r\n\n", "\n\r",
  };
  static const std::string kStoppers[] = {"\xB2\r\n", "\xA1\x41", "\xA2\x30", "\xC0", "\x1A"};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::string text;
  const int pieces = 1 + pick(pick(8) == 0 ? 6000 : 400);
  for (int i = 0; i < pieces; ++i) {
    text += kPieces[static_cast<std::size_t>(pick(static_cast<int>(std::size(kPieces))))];
    if (pick(400) == 0) {
      // A long line: about the target's buffer, or at the line reader's limit.
      static const std::size_t kLengths[] = {510, 511, 512, 513, 1100, 32765, 32766, 32767};
      std::string line(kLengths[static_cast<std::size_t>(pick(8))], 'L');
      if (pick(2) == 0) {
        for (std::size_t at = 0; at + 1 < line.size(); at += 7) {
          line[at] = '\xB0', line[at + 1] = '\xA1';
        }
      }
      text += "\r\n" + line + "\r\n";
    }
    if (pick(5000) == 0) text += kStoppers[static_cast<std::size_t>(pick(5))];
  }
  return text;
}

// The run of whole lines against the line rules, one line at a time: the same
// error, the same bytes written out by the target's buffer when it comes, the
// same target in the end; with blocks and chunks so small that every shape
// meets their ends, and with the full ones; on one thread and in the pool.
TEST(ConvertSourceTest, AgreesWithConvertingOneLineAfterTheOther) {
  const ReferenceTable table = SmallTable();
  using Width = LineConverter::ScanWidth;
  const LineConverter converters[] = {LineConverter(table, Width::Widest),
                                      LineConverter(table, Width::WidestNoExpand),
                                      LineConverter(table, Width::Wide),
                                      LineConverter(table, Width::Narrow),
                                      LineConverter(table, Width::Scalar)};
  std::mt19937 random(20261220);
  const Blocks kBlockSizes[] = {
      {.source = 1},    {.source = 63},   {.source = 64},
      {.source = 65},   {.source = 700},  {.source = 4096},
      {.source = 70000}, {},
      {.source = 1000, .poolFrom = 1, .chunk = 100},
      {.source = 4096, .poolFrom = 1, .chunk = 700},
      {.poolFrom = 1, .chunk = 4096},
      {.poolFrom = 5000, .chunk = 40000},
      {.poolFrom = 1},
      {.poolFrom = 1, .chunk = 8, .threads = 3},
      {.source = 700, .poolFrom = 1, .chunk = 16, .threads = 8},
      {.poolFrom = 1, .chunk = 100, .threads = 1},
      {.poolFrom = 1, .chunk = 333, .threads = 3},
      {.source = 65, .poolFrom = 1, .chunk = 1000, .threads = 8},
      {.poolFrom = 1, .chunk = 70000, .threads = 8},
  };
  int stopped = 0;
  for (int round = 0; round < 1000; ++round) {
    ScopedFolder folder;
    const std::string text = RandomText(random);
    folder.WriteFile("IN.TXT", text);
    if (round % 3 == 0) {
      folder.WriteFile("LINES.TXT", "old content");
      folder.WriteFile("WHOLE.TXT", "old content");
    }
    const Blocks blocks = kBlockSizes[static_cast<std::size_t>(round) % std::size(kBlockSizes)];
    const LineConverter& converter = converters[(round / 7) % std::size(converters)];
    const Outcome expected = Convert(folder, converter, true, "LINES.TXT", {.source = 512});
    const Outcome got = Convert(folder, converter, false, "WHOLE.TXT", blocks);
    const std::string label = "blocks " + std::to_string(blocks.source) + ", chunks " +
                              std::to_string(blocks.poolFrom > 0 ? blocks.chunk : 0) + ", " +
                              std::to_string(blocks.threads) + " threads";
    ASSERT_EQ(got.code, expected.code) << label << ": " << Escaped(text.substr(0, 2000));
    EXPECT_EQ(got.handed, expected.handed) << label;
    ASSERT_EQ(got.target, expected.target) << label << ": " << Escaped(text.substr(0, 2000));
    if (expected.code != 0) ++stopped;
  }
  EXPECT_GT(stopped, 20) << "the texts include lines that stop the run";
}

TEST(ConvertSourceTest, LinesBeforeAStoppingLineAreWritten) {
  const ReferenceTable table = SmallTable();
  const LineConverter converter(table);
  struct Case {
    std::string text;
    int code;
    std::string target;
  } cases[] = {
      {"one\r\ntwo\r\nbad\xB2\r\nfour\r\n", error::kIllegalFunctionCall, "one\r\ntwo\r\n"},
      {"one\r\n\xA1\x41\r\nfour\r\n", error::kIllegalFunctionCall, "one\r\n"},
      {"one\r\n" + std::string(32767, 'x') + "\r\nfour\r\n", error::kIllegalFunctionCall,
       "one\r\n"},
      {"one\r\n" + std::string(32766, 'x') + "\r\nfour", 0,
       "one\r\n" + std::string(32766, 'x') + "\r\nfour\r\n"},
      {"one\r\ntwo\x1A\xB2\r\n", 0, "one\r\ntwo\r\n"},
      {"one\r\ntwo\xB2\x1A\r\n", error::kIllegalFunctionCall, "one\r\n"},
  };
  for (const Case& c : cases) {
    ScopedFolder folder;
    folder.WriteFile("IN.TXT", c.text);
    for (const Blocks blocks : {Blocks{}, Blocks{.poolFrom = 1, .chunk = 1000},
                                Blocks{.poolFrom = 1, .chunk = 7, .threads = 8}}) {
      const Outcome got = Convert(folder, converter, false, "OUT.TXT", blocks);
      EXPECT_EQ(got.code, c.code) << Escaped(c.text.substr(0, 40));
      EXPECT_EQ(got.target, c.target) << Escaped(c.text.substr(0, 40));
    }
  }
}

// The real file system, counting the reads of every open file; at the third
// the window changes its size, as a user's resize in a long job would.
class ResizeOnThirdRead final : public testing_support::WrappingFileSystem {
 public:
  static inline std::atomic<int> reads{0};

 private:
  class Counted final : public testing_support::ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    host::Transfer Read(char* buffer, std::size_t size) override {
      if (++reads == 3) kill(getpid(), SIGWINCH);  // to the process, as the terminal sends it
      return ForwardingFile::Read(buffer, size);
    }
    // The pool's reads, each at its own place.
    host::Transfer ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
      if (++reads == 3) kill(getpid(), SIGWINCH);
      return ForwardingFile::ReadAt(offset, buffer, size);
    }
  };

  std::unique_ptr<host::File> Wrap(std::unique_ptr<host::File> real) override {
    return std::make_unique<Counted>(std::move(real));
  }
};

// How many reads there were when the terminal's handler was first called.
std::atomic<int> readsWhenServed{0};

// Converts a source of 1 MB read in small blocks while the window changes
// its size; 0 when the terminal's handler was called before the source was
// read to its end, otherwise what went wrong (and why, on standard error).
int ConvertWhileTheWindowChanges(Blocks blocks) {
  host::InstallRunSignals();
  struct Client final : host::SignalClient {
    void CloseForEnding() noexcept override {}
    void ShowTerminal() override {
      if (host::TakeTerminalEvents().resized && readsWhenServed == 0) {
        readsWhenServed = ResizeOnThirdRead::reads.load();
      }
    }
  };
  static Client client;
  host::SetSignalClient(&client);
  ScopedFolder folder;
  std::string text;
  while (text.size() < 1000 * 1000) text += "line \xB0\xA1\xC4\xE3 of the text\r\n";
  folder.WriteFile("IN.TXT", text);
  ResizeOnThirdRead files;
  channels::ChannelTable channels(files);
  channels.SetInputBlockSize(blocks.source);
  channels.OpenChannel("IN.TXT", 1, base::OpenMode::Input);
  channels.OpenChannel("OUT.TXT", 2, base::OpenMode::Output);
  const LineConverter converter(SmallTable());
  LineBuffers buffers{.line = {}, .scratch = {}, .pool = PoolStorage(blocks.chunk),
                      .poolThreshold = blocks.poolFrom, .poolThreads = blocks.threads};
  const int code = CodeOf([&] { ConvertSource(channels, 1, 2, converter, buffers); });
  channels.CloseAllChannels();
  const int reads = ResizeOnThirdRead::reads.load();
  std::fprintf(stderr, "error %d; %d reads, the first event served at read %d\n", code, reads,
               readsWhenServed.load());
  if (code != 0) return 1;
  if (readsWhenServed == 0) return 2;
  return readsWhenServed < reads ? 0 : 3;
}

// A continue or a resize that comes in the middle of a long job is served
// between its lines, so the screen comes back without waiting for the job to
// end; on one thread and in the pool.
// ctest-labels: needs-native
TEST(ConvertSourceDeathTest, TerminalEventsAreServedWhileTheJobRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Blocks blocks : {Blocks{.source = 4096},
                              Blocks{.source = 4096, .poolFrom = 1, .chunk = 4096}}) {
    EXPECT_EXIT(std::_Exit(ConvertWhileTheWindowChanges(blocks)), testing::ExitedWithCode(0), "")
        << "pool from " << blocks.poolFrom;
  }
}

}  // namespace
}  // namespace run
