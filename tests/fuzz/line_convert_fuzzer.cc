// Fuzzes the line reader with the converter and the line writer: the first
// input byte picks a reference table, the rest is a source file that is read
// line by line, converted and written to a target, as a job does.
//
// Checks, against a model of the line rules and the conversion rules: every
// line read, every converted line (of the same length as its source line),
// the stops (5 exactly for a cut pair or a GbIndex of 0 or less, or a line of
// 32,767 bytes or more), and the target's bytes; codes of the error table only.
// Then the job's own conversion of the same source (run::ConvertSource, with
// the source read in blocks of a size the first byte picks) must stop alike
// and write the same target.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/file_channel.h"
#include "channels/line_io.h"
#include "fuzz/fuzz_support.h"
#include "run/line_converter.h"
#include "run/reference_table.h"
#include "run/run_driver.h"
#include "support/text_models.h"

namespace {

using testing_support::ModelConvert;
using testing_support::ModelLines;

constexpr std::size_t kLongestLine = 32766;

// A table of `codes` codes whose bytes vary with the index (zero bytes included).
std::string TableStringOf(int codes) {
  std::string tableString = " ";
  for (int k = 1; k <= codes; ++k) {
    tableString += static_cast<char>((k * 7) & 0xFF);
    tableString += static_cast<char>((k * 13 + 1) & 0xFF);
  }
  return tableString;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string kTables[] = {TableStringOf(0), TableStringOf(1), TableStringOf(94),
                                        TableStringOf(8178)};
  const std::string& tableString = kTables[data[0] % 4];
  const std::string source = fuzz::Bytes(data + 1, size - 1);

  testing_support::FakeFileSystem files;
  fuzz::PrepareFiles(files);
  files.AddFile("SOURCE.TXT", source);
  channels::ChannelTable channels(files);
  run::ReferenceTable table(tableString);
  run::LineConverter converter(table);

  const std::vector<std::string> expectedLines = ModelLines(source);
  std::string expectedTarget;
  std::size_t linesRead = 0;
  bool stopped = false;
  std::string line;
  std::string converted;

  bool opened = fuzz::RunGuarded([&] {
    channels.OpenChannel("SOURCE.TXT", 1, "I");
    channels.OpenChannel("TARGET.TXT", 2, "O");
  });
  if (!opened) fuzz::Finding("opening the source and the target failed");

  while (!stopped && !channels.AtEndOfFile(1)) {
    if (linesRead == expectedLines.size()) fuzz::Finding("more lines than the source holds");
    const std::string& expectedLine = expectedLines[linesRead];
    bool read = fuzz::RunGuarded([&] { channels::ReadLine(channels, 1, line); });
    if (!read) {
      if (expectedLine.size() <= kLongestLine) {
        fuzz::Finding("ReadLine stopped on a line of fewer than 32,767 bytes",
                      expectedLine.substr(0, 64));
      }
      stopped = true;
      break;
    }
    if (expectedLine.size() > kLongestLine) {
      fuzz::Finding("ReadLine returned a line of 32,767 bytes or more");
    }
    if (line != expectedLine) {
      fuzz::Finding("ReadLine line " + std::to_string(linesRead + 1) + " differs",
                    "got " + line.substr(0, 64) + " want " + expectedLine.substr(0, 64));
    }
    ++linesRead;

    std::optional<std::string> expected = ModelConvert(tableString, line);
    bool convertedWhole = fuzz::RunGuarded([&] { converter.Convert(line, converted); });
    if (!convertedWhole) {
      if (expected) fuzz::Finding("Convert stopped on a line the rules accept", line.substr(0, 64));
      stopped = true;
      break;
    }
    if (!expected) fuzz::Finding("Convert accepted a line the rules refuse", line.substr(0, 64));
    if (converted.size() != line.size()) fuzz::Finding("converted line of another length");
    if (converted != *expected) fuzz::Finding("converted line differs", line.substr(0, 64));

    channels::PutLine(channels, 2, converted);
    expectedTarget += converted;
    expectedTarget += "\r\n";
  }
  if (!stopped && linesRead != expectedLines.size()) {
    fuzz::Finding("fewer lines than the source holds");
  }
  channels.CloseAllChannels();
  if (files.Content("TARGET.TXT") != expectedTarget) fuzz::Finding("target bytes differ");

  // The job's own conversion, whole lines in large runs and the other lines
  // one by one, with the source read in blocks of a size the input picks:
  // the same stop and the same target.
  {
    static const std::size_t kBlockSizes[] = {1, 63, 64, 700, 4096, channels::kInputBlockSize};
    channels::ChannelTable job(files);
    job.SetInputBlockSize(kBlockSizes[(data[0] / 4) % std::size(kBlockSizes)]);
    job.OpenChannel("SOURCE.TXT", 1, "I");
    job.OpenChannel("WHOLE.TXT", 2, "O");
    run::LineBuffers buffers;
    const bool completed =
        fuzz::RunGuarded([&] { run::ConvertSource(job, 1, 2, converter, buffers); });
    if (completed == stopped) {
      fuzz::Finding("the job's conversion stops where the lines do not, or the other way");
    }
    job.CloseAllChannels();
    if (files.Content("WHOLE.TXT") != expectedTarget) {
      fuzz::Finding("the job's conversion writes other bytes");
    }
  }
  // The same through the pool, in chunks of a byte and up, with as many
  // threads as the input picks; the source is read in blocks of a few
  // chunks, each of which the pool cuts into chunks.
  {
    static const std::size_t kChunkSizes[] = {1, 3, 8, 64, 100, 4096};
    static const int kThreads[] = {1, 2, 3, 8};
    const std::size_t chunk = kChunkSizes[(data[0] / 32) % std::size(kChunkSizes)];
    channels::ChannelTable job(files);
    job.SetInputBlockSize(std::max<std::size_t>(16, chunk * (2 + data[0] % 7)));
    job.OpenChannel("SOURCE.TXT", 1, "I");
    job.OpenChannel("POOLED.TXT", 2, "O");
    run::LineBuffers buffers{
        .line = {}, .scratch = {},
        .pool = run::PoolStorage(chunk),
        .poolThreshold = 1, .poolThreads = kThreads[(data[0] / 8) % std::size(kThreads)]};
    const bool completed =
        fuzz::RunGuarded([&] { run::ConvertSource(job, 1, 2, converter, buffers); });
    if (completed == stopped) {
      fuzz::Finding("the pooled conversion stops where the lines do not, or the other way");
    }
    job.CloseAllChannels();
    if (files.Content("POOLED.TXT") != expectedTarget) {
      fuzz::Finding("the pooled conversion writes other bytes");
    }
  }
  if (files.Content("SOURCE.TXT") != source) fuzz::Finding("the source was changed");
  return 0;
}
