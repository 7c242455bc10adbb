#include "channels/line_io.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime_error.h"
#include "host/posix_file_system.h"
#include "support/fake_file_system.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/text_models.h"
#include "support/texts.h"

namespace channels {

using base::OpenMode;
namespace error = base::error;

namespace {

using testing_support::CodeOf;

using testing_support::Escaped;
using testing_support::ModelLines;
using testing_support::ScopedFolder;
using testing_support::Shown;

using namespace std::string_literals;

struct LinesRead {
  std::vector<std::string> lines;
  int code = 0;  // the error that stopped the reading; 0 when AtEndOfFile ended it
};

// Writes `bytes` to a file in a fresh folder, opens it for Input on channel 1
// and reads lines into one reused string until AtEndOfFile reports the end.
LinesRead ReadLinesOf(const std::string& bytes) {
  ScopedFolder folder;
  folder.WriteFile("SOURCE.TXT", bytes);
  ChannelTable channels(host::PosixFileSystem());
  channels.OpenChannel("SOURCE.TXT", 1, OpenMode::Input);
  LinesRead read;
  std::string line;
  read.code = CodeOf([&] {
    while (!channels.AtEndOfFile(1)) {
      ReadLine(channels, 1, line);
      read.lines.push_back(line);
    }
  });
  channels.CloseAllChannels();
  return read;
}

TEST(LineReaderTest, FilesGiveTheirLines) {
  const std::string x511(511, 'x');
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
    int code;
  } cases[] = {
      {"CR LF", "ABC\r\nDEF\r\n", {"ABC", "DEF"}, 0},
      {"no final line end", "ABC", {"ABC"}, 0},
      {"lone CR", "ABC\rDEF", {"ABC", "DEF"}, 0},
      {"CR CR LF", "ABC\r\r\n", {"ABC", ""}, 0},
      {"LF alone stays in the line", "ABC\nDEF\n", {"ABC\nDEF\n"}, 0},
      {"CR LF LF", "ABC\r\n\nDEF\r\n", {"ABC", "\nDEF"}, 0},
      {"LF CR stays in the line", "ABC\n\rDEF\r\n", {"ABC\n\rDEF"}, 0},
      {"LF LF CR CR: the second CR ends", "A\n\n\r\rB", {"A\n\n\r", "B"}, 0},
      {"NUL dropped", "AB\0C\r\n"s, {"ABC"}, 0},
      {"0x1A inside",
       "AB\x1a"
       "CD\r\n",
       {"AB"},
       0},
      {"0x1A first",
       "\x1a"
       "ABC",
       {},
       0},
      {"empty lines", "\r\n\r\n", {"", ""}, 0},
      {"blanks, commas, quotes kept", "  a, \"b\" ,c  \r\n", {"  a, \"b\" ,c  "}, 0},
      {"tab kept", "\tA\t\r\n", {"\tA\t"}, 0},
      {"1,000-byte line", std::string(1000, 'm') + "\r\n", {std::string(1000, 'm')}, 0},
      {"CR at byte 512, LF at 513", x511 + "\r\nB\r\n", {x511, "B"}, 0},
      {"CR at byte 512, other byte at 513", x511 + "\rB", {x511, "B"}, 0},
      {"LF at byte 512, CR at 513", x511 + "\n\rB\r\n", {x511 + "\n\rB"}, 0},
      {"NUL at byte 512", x511 + "\0B\r\n"s, {x511 + "B"}, 0},
      {"CR at byte 511, LF at 512", x511.substr(1) + "\r\nB", {x511.substr(1), "B"}, 0},
      {"CR at byte 511, other byte at 512", x511.substr(1) + "\rBC", {x511.substr(1), "BC"}, 0},
      {"control bytes other than CR and LF kept",
       "\x01\t\x0b\x0c" + std::string(20, 'q') + "\t\r\n",
       {"\x01\t\x0b\x0c" + std::string(20, 'q') + "\t"},
       0},
      {"a tab in the last bytes of a buffer",
       x511.substr(5) + "\tA\rBC\r\n",
       {x511.substr(5) + "\tA", "BC"},
       0},
      {"32,766-byte line", std::string(32766, 'w') + "\r\n", {std::string(32766, 'w')}, 0},
      {"32,766 bytes and a NUL", std::string(32766, 'w') + "\0"s, {std::string(32766, 'w')}, 0},
      {"32,767-byte line", std::string(32767, 'w') + "\r\n", {}, error::kIllegalFunctionCall},
      {"32,767 bytes with an LF", std::string(32766, 'w') + "\n", {}, error::kIllegalFunctionCall},
  };
  for (const Case& c : cases) {
    LinesRead read = ReadLinesOf(c.bytes);
    EXPECT_EQ(read.code, c.code) << c.label;
    EXPECT_EQ(Shown(read.lines), Shown(c.lines)) << c.label;
  }
}

// Random files of line ends, LFs, NULs, tabs and the other control bytes up
// to 0x0D, letters and lead bytes, over several 512-byte buffers, give the
// lines that the rules give: wherever a CR, LF or NUL falls in a buffer.
TEST(LineReaderTest, AgreesWithTheRulesOnRandomFiles) {
  const char alphabet[] = {'a', 'b', ' ', '\t', '\x01', '\x0b', '\x0c', '\xb0', '\xff',
                           '\r', '\n', '\0'};
  std::mt19937 random(512);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const std::size_t size = 1 + random() % 3000;
    const auto lineLength = 1 + random() % 90;
    while (bytes.size() < size) {
      const auto pick = random() % (lineLength + 6);
      if (pick < lineLength) {
        bytes += random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : 'x';
      } else {
        bytes += pick % 2 == 0 ? "\r\n" : std::string(1, alphabet[random() % sizeof alphabet]);
      }
    }
    if (round % 10 == 0) bytes[random() % bytes.size()] = '\x1a';
    testing_support::FakeFileSystem files;
    files.AddFile("/SOURCE.TXT", bytes);
    ChannelTable channels(files);
    channels.OpenChannel("SOURCE.TXT", 1, OpenMode::Input);
    std::vector<std::string> lines;
    std::string line;
    while (!channels.AtEndOfFile(1)) {
      ReadLine(channels, 1, line);
      lines.push_back(line);
    }
    channels.CloseAllChannels();
    ASSERT_EQ(Shown(lines), Shown(ModelLines(bytes))) << "round " << round;
  }
}

TEST(LineReaderTest, BytesAboveTheAsciiRangePass) {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n' && b != 0x1a) all += static_cast<char>(b);
  }
  LinesRead read = ReadLinesOf(all + all + "\r\n");
  EXPECT_EQ(read.code, 0);
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_EQ(read.lines[0], all + all);
}

TEST(LineReaderTest, ChecksTheChannelAndTheEnd) {
  ScopedFolder folder;
  folder.WriteFile("IN.TXT", "A");
  ChannelTable channels(host::PosixFileSystem());
  channels.OpenChannel("IN.TXT", 1, OpenMode::Input);
  channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
  channels.OpenChannel("BIN.TXT", 5, OpenMode::Binary);
  std::string line;
  EXPECT_EQ(CodeOf([&] { ReadLine(channels, 0, line); }), error::kBadFileNameOrNumber);
  EXPECT_EQ(CodeOf([&] { ReadLine(channels, 9, line); }), error::kBadFileNameOrNumber);
  EXPECT_EQ(CodeOf([&] { ReadLine(channels, 2, line); }), error::kInputPastEnd);
  EXPECT_EQ(CodeOf([&] { ReadLine(channels, 5, line); }), error::kBadFileMode);
  ReadLine(channels, 1, line);
  EXPECT_EQ(line, "A");
  EXPECT_EQ(CodeOf([&] { ReadLine(channels, 1, line); }), error::kInputPastEnd);

  EXPECT_EQ(CodeOf([&] { PutLine(channels, 0, "x"); }), error::kBadFileNameOrNumber);
  EXPECT_EQ(CodeOf([&] { PutLine(channels, 9, "x"); }), error::kBadFileNameOrNumber);
  EXPECT_EQ(CodeOf([&] { PutLine(channels, 1, "x"); }), error::kBadFileMode);
  channels.CloseAllChannels();
}

// A serial port (here a plain file standing for the node) is not read ahead
// after a CR: the LF behind it begins the next line.
TEST(LineReaderTest, DeviceIsNotReadAheadAfterCr) {
  ScopedFolder folder;
  folder.WriteFile("ttyS0", "AB\r\nC");
  DeviceContext devices;
  devices.portFolder = folder.path();
  ChannelTable channels(host::PosixFileSystem(), devices);
  channels.OpenChannel("COM1:", 1, OpenMode::Input);
  std::string line;
  ReadLine(channels, 1, line);
  EXPECT_EQ(line, "AB");
  ReadLine(channels, 1, line);
  EXPECT_EQ(line, "\nC");
  EXPECT_EQ(CodeOf([&] { ReadLine(channels, 1, line); }), error::kInputPastEnd);
  channels.CloseAllChannels();
}

TEST(LineWriterTest, WritesLinesWithCrLf) {
  ScopedFolder folder;
  ChannelTable channels(host::PosixFileSystem());
  channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
  PutLine(channels, 2, "ABC");
  PutLine(channels, 2, "");
  PutLine(channels, 2, "\n\r\x1a" "D");
  PutLine(channels, 2, std::string(1000, 'k'));
  channels.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("OUT.TXT"),
            "ABC\r\n\r\n\n\r\x1a" "D\r\n" + std::string(1000, 'k') + "\r\n");
}

// The in-memory file system shows every write request as it is made.
TEST(LineWriterTest, WritesFullBlocksAndTheRestAtTheClose) {
  testing_support::FakeFileSystem files;
  ChannelTable channels(files);
  channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
  // Six lines of 98 bytes and CR LF: 600 bytes.
  std::string expected;
  for (int i = 0; i < 6; ++i) {
    std::string line(98, static_cast<char>('a' + i));
    PutLine(channels, 2, line);
    expected += line + "\r\n";
    if (i == 4) {
      EXPECT_EQ(files.Content("/OUT.TXT"), "") << "nothing is written before 512 bytes wait";
    }
  }
  EXPECT_EQ(files.Content("/OUT.TXT"), expected.substr(0, 512))
      << "after the line that crosses 512 bytes the file holds the first block";
  channels.CloseChannels({2});
  EXPECT_EQ(files.Content("/OUT.TXT"), expected);
}

// A line whose CR LF ends exactly at the end of the buffer waits there; the
// next byte writes the full block out first. One byte more and the LF is the
// first byte of the next block.
TEST(LineWriterTest, LineThatFillsTheBufferExactly) {
  testing_support::FakeFileSystem files;
  ChannelTable channels(files);
  channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
  const std::string fills(510, 'f');
  PutLine(channels, 2, fills);
  EXPECT_EQ(files.Content("/OUT.TXT"), "") << "a full buffer waits for the next byte";
  PutLine(channels, 2, "");
  EXPECT_EQ(files.Content("/OUT.TXT"), fills + "\r\n");
  channels.CloseChannels({2});
  EXPECT_EQ(files.Content("/OUT.TXT"), fills + "\r\n\r\n");

  channels.OpenChannel("TWO.TXT", 2, OpenMode::Output);
  const std::string oneMore(511, 'g');
  PutLine(channels, 2, oneMore);
  EXPECT_EQ(files.Content("/TWO.TXT"), oneMore + "\r")
      << "the CR fills the buffer, the LF writes it out";
  channels.CloseChannels({2});
  EXPECT_EQ(files.Content("/TWO.TXT"), oneMore + "\r\n");
}

// A printer channel (width 80) writing into a plain file in the test folder.
TEST(LineWriterTest, DeviceLineMovesToANewRowWhenItDoesNotFit) {
  ScopedFolder folder;
  folder.WriteFile("lp0", "");
  DeviceContext devices;
  devices.portFolder = folder.path();
  ChannelTable channels(host::PosixFileSystem(), devices);
  channels.OpenChannel("LPT1:", 3, OpenMode::Output);
  FileChannel* printer = channels.Find(3);
  ASSERT_NE(printer, nullptr);
  ASSERT_EQ(printer->Width(), 80);
  const std::string fits(77, 'f');
  const std::string tooLong(78, 't');
  const std::string wide(100, 'w');
  printer->WriteBytes("ABC");
  PutLine(channels, 3, fits);     // 3 + 77 = 80: fits in the row
  printer->WriteBytes("ABC");
  PutLine(channels, 3, tooLong);  // 3 + 78 = 81: a line end first
  PutLine(channels, 3, wide);     // an empty row: no line end first
  channels.CloseChannels({3});
  EXPECT_EQ(folder.ReadFile("lp0").substr(0, 247),
            "ABC" + fits + "\r\n" + "ABC\r\n" + tooLong + "\r\n" + wide.substr(0, 80));
}

}  // namespace
}  // namespace channels
