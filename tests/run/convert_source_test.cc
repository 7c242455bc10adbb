#include <random>
#include <string>

#include <gtest/gtest.h>

#include "channels/line_io.h"
#include "host/posix_file_system.h"
#include "run/line_converter.h"
#include "run/reference_table.h"
#include "run/run_driver.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/texts.h"

namespace run {
namespace {

using testing_support::CodeOf;
using testing_support::Escaped;
using testing_support::ScopedFolder;

// A table of 300 codes, so that some pairs come out as "??".
ReferenceTable SmallTable() {
  std::string tableString = " ";
  for (int k = 1; k <= 300; ++k) {
    tableString += static_cast<char>(0xA4 + k % 16);
    tableString += static_cast<char>(0x40 + k % 60);
  }
  return ReferenceTable(tableString);
}

struct Outcome {
  int code = 0;  // the error that stopped the conversion, or 0
  std::string target;
};

// Converts IN.TXT into `targetName`, by ConvertSource or, for comparison,
// one line after the other through the line reader and writer.
Outcome Convert(const ScopedFolder& folder, const LineConverter& converter, bool lineByLine,
                const std::string& targetName) {
  channels::ChannelTable channels(host::PosixFileSystem());
  channels.OpenChannel("IN.TXT", 1, base::OpenMode::Input);
  channels.OpenChannel(targetName, 2, base::OpenMode::Output);
  Outcome outcome;
  LineBuffers buffers;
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
  channels.CloseAllChannels();
  outcome.target = folder.ReadFile(targetName);
  return outcome;
}

// Random texts of every shape the line rules know: CR LF and lone CR, LFs,
// NULs, lead bytes in pairs and alone, now and then a lead byte before a CR
// or a pair whose GbIndex is 0 or less, which stop the run.
std::string RandomText(std::mt19937& random) {
  static const std::string kPieces[] = {
      "\r\n", "\r\n", "\r\n", "\r", "\n", std::string(1, '\0'), "abc", "  ", "\t",
      "\xB0\xA1", "\xC4\xE3\xBA\xC3", "\xF8\xA1", "\xB0\x41", "\xA1\xFE", "\x80\xA0", "0123456789",
  };
  static const std::string kStoppers[] = {"\xB2\r\n", "\xA1\x41", "\xA2\x30", "\xC0"};
  std::string text;
  const int pieces = std::uniform_int_distribution<int>(1, 400)(random);
  for (int i = 0; i < pieces; ++i) {
    text += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
    if (std::uniform_int_distribution<int>(0, 3000)(random) == 0) {
      text += kStoppers[std::uniform_int_distribution<std::size_t>(0, 3)(random)];
    }
  }
  return text;
}

TEST(ConvertSourceTest, AgreesWithConvertingOneLineAfterTheOther) {
  const ReferenceTable table = SmallTable();
  const LineConverter converter(table);
  std::mt19937 random(20261220);
  int stopped = 0;
  for (int round = 0; round < 600; ++round) {
    ScopedFolder folder;
    const std::string text = RandomText(random);
    folder.WriteFile("IN.TXT", text);
    const Outcome expected = Convert(folder, converter, true, "LINES.TXT");
    const Outcome got = Convert(folder, converter, false, "WHOLE.TXT");
    EXPECT_EQ(got.code, expected.code) << Escaped(text);
    EXPECT_EQ(got.target, expected.target) << Escaped(text);
    if (expected.code != 0) ++stopped;
  }
  EXPECT_GT(stopped, 5) << "the texts include lines that stop the run";
}

TEST(ConvertSourceTest, LinesBeforeAStoppingLineAreWritten) {
  const ReferenceTable table = SmallTable();
  const LineConverter converter(table);
  ScopedFolder folder;
  folder.WriteFile("IN.TXT", "one\r\ntwo\r\nbad\xB2\r\nfour\r\n");
  const Outcome got = Convert(folder, converter, false, "OUT.TXT");
  EXPECT_EQ(got.code, base::error::kIllegalFunctionCall);
  EXPECT_EQ(got.target, "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace run
