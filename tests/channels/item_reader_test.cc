/*
 * Checks how input is cut into items at commas, line ends and quotes. Whole-file cases go through
 * ReadItemsOf, which loops over ReadItem on a fresh channel table and hands back the items with
 * the code that stopped it. Two further tests hold the table themselves, to see where a read
 * leaves the channel's position and which channels are refused. The last one cuts strings in
 * memory with ExtractItem and needs neither file nor channel.
 */
#include "channels/item_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime_error.h"
#include "host/posix_file_system.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/texts.h"

namespace channels {

using base::OpenMode;
namespace error = base::error;

namespace {

using testing_support::CodeOf;

using testing_support::ScopedFolder;
using testing_support::Shown;

using namespace std::string_literals;

// What reading a whole file item by item gives: the items read, and the error
// code that stopped the reading (0 when AtEndOfFile ended it).
struct ItemsRead {
  std::vector<std::string> items;
  int code = 0;
};

// Writes `bytes` to a file in a fresh folder, opens it for Input on channel
// 2, and reads items until AtEndOfFile reports the end.
ItemsRead ReadItemsOf(const std::string& bytes) {
  // Declared before the channel table, so the folder outlives it. The open below uses the bare
  // name and relies on this folder being the working directory.
  ScopedFolder folder;
  folder.WriteFile("ITEMS.TXT", bytes);
  ChannelTable channels(host::PosixFileSystem());
  channels.OpenChannel("ITEMS.TXT", 2, OpenMode::Input);
  ItemsRead read;
  // An error leaves ReadItem before push_back runs, so the items completed earlier are kept and
  // the failing one is not. With "A1\r\n   " the blanks keep AtEndOfFile false, the second
  // ReadItem finds no item behind them, and the result is {"A1"} with kInputPastEnd.
  read.code = CodeOf([&] {
    while (!channels.AtEndOfFile(2)) read.items.push_back(ReadItem(channels, 2));
  });
  channels.CloseAllChannels();
  return read;
}

TEST(ItemReaderTest, FilesGiveTheirItems) {
  // With 511 bytes in front, the next byte is number 512, the last of a 512-byte buffer, and the
  // one after it starts the next buffer. The rows built on this split a CR LF or LF CR pair across
  // two buffers.
  const std::string x511(511, 'x');
  struct Case {
    const char* label;
    std::string bytes;
    // A CR directly behind LFs is dropped with them, while any other CR ends the item: "A\n\r\rB"
    // loses the LF and first CR, and the second CR separates A from B. A blank before a quote
    // still allows a quoted item, but a tab does not, so "\t\"AB,C" splits at its comma.
    std::vector<std::string> items;
    // The longest item has 32,766 bytes. Dropped LFs do not count towards that, but an opening
    // quote does, so a quoted item holds at most 32,765 bytes of text.
    int code;
  } cases[] = {
      {"comma, then CR LF", "A1A1,A1A2\r\n", {"A1A1", "A1A2"}, 0},
      {"CR LF lines", "A1A1\r\nA1A2\r\n", {"A1A1", "A1A2"}, 0},
      {"blanks around", "  A1A1  ,A1A2", {"A1A1", "A1A2"}, 0},
      {"blanks before CR", "A1A1  \r\nA1A2", {"A1A1", "A1A2"}, 0},
      {"tab in front dropped, tab at end kept", "\tA1A1\t\r\n", {"A1A1\t"}, 0},
      {"trailing comma gives an empty item", "A1A1,\r\nA1A2\r\n", {"A1A1", "", "A1A2"}, 0},
      {"empty line is one empty item", "A1\r\n\r\nA2\r\n", {"A1", "", "A2"}, 0},
      {"only an empty line", "\r\n", {""}, 0},
      {"last line without CR LF", "A1A1\r\nA1A2", {"A1A1", "A1A2"}, 0},
      {"CR LF then 0x1A",
       "A1A1\r\n\x1a"
       "A1A2\r\n",
       {"A1A1"},
       0},
      {"0x1A inside an item",
       "A1\x1a"
       "A2",
       {"A1"},
       0},
      {"LF-only lines are one item", "A1A1\nA1A2\n", {"A1A1A1A2"}, 0},
      {"LF CR lines are one item", "A1A1\n\rA1A2\n\r", {"A1A1A1A2"}, 0},
      {"LFs then one CR dropped", "A\n\n\rB\rC", {"AB", "C"}, 0},
      {"LF CR CR: the second CR ends", "A\n\r\rB", {"A", "B"}, 0},
      {"CR CR LF", "A1A1\r\r\nA1A2", {"A1A1", "", "A1A2"}, 0},
      {"lone CR", "A\rB", {"A", "B"}, 0},
      {"quoted with comma", "\"A,B\"  ,C\r\n", {"A,B", "C"}, 0},
      {"quoted spanning CR LF", "\"A\r\nB\"\r\nC\r\n", {"A\r\nB", "C"}, 0},
      {"quote X quote Y comma Z", "\"X\"Y,Z", {"X", "Y", "Z"}, 0},
      {"blanks and CR LF behind a quote", "\"A\"  \r\nB", {"A", "B"}, 0},
      {"blank before a quoted item", " \"A B\" ", {"A B"}, 0},
      {"empty quoted item", "\"\",X", {"", "X"}, 0},
      {"tab then quote cuts at the quote", "\t\"AB,C", {"AB", "C"}, 0},
      {"quote inside a plain item kept", "AB\"D\r\n", {"AB\"D"}, 0},
      {"unterminated quote runs to the end", "\"ABC\r\nDEF", {"ABC\r\nDEF"}, 0},
      {"0x1A ends a quoted item",
       "\"AB\x1a"
       "CD\"",
       {"AB"},
       0},
      {"only blanks after last CR LF", "A1\r\n   ", {"A1"}, error::kInputPastEnd},
      {"only blanks", "   ", {}, error::kInputPastEnd},
      {"NUL dropped", "A1\0A1\r\n"s, {"A1A1"}, 0},
      {"NUL dropped inside quotes", "\"A\0B\""s, {"AB"}, 0},
      {"300-byte item", std::string(300, 'q') + "\r\n", {std::string(300, 'q')}, 0},
      {"CR at byte 512, LF at 513", x511 + "\r\nB", {x511, "B"}, 0},
      {"LF at byte 512, CR at 513", x511 + "\n\ry\r\n", {x511 + "y"}, 0},
      {"32,766-byte item", std::string(32766, 'z') + "\r\n", {std::string(32766, 'z')}, 0},
      {"32,767-byte item", std::string(32767, 'z') + "\r\n", {}, error::kIllegalFunctionCall},
      {"32,767 bytes with its LFs dropped",
       std::string(32766, 'z') + "\n\n",
       {std::string(32766, 'z')},
       0},
      {"quoted: 32,766 bytes with the quote",
       "\"" + std::string(32765, 'z'),
       {std::string(32765, 'z')},
       0},
      {"quoted: 32,767 bytes with the quote",
       "\"" + std::string(32766, 'z'),
       {},
       error::kIllegalFunctionCall},
  };
  for (const Case& c : cases) {
    ItemsRead read = ReadItemsOf(c.bytes);
    EXPECT_EQ(read.code, c.code) << c.label;
    EXPECT_EQ(Shown(read.items), Shown(c.items)) << c.label;
  }
}

TEST(ItemReaderTest, ItemsAfterAnItemStayUnread) {
  ScopedFolder folder;
  folder.WriteFile("ITEMS.TXT", "A,B\r\nC");
  ChannelTable channels(host::PosixFileSystem());
  channels.OpenChannel("ITEMS.TXT", 4, OpenMode::Input);
  // The comma behind A is consumed together with the item, which is why the next raw byte is B.
  EXPECT_EQ(ReadItem(channels, 4), "A");
  FileChannel* open = channels.Find(4);
  EXPECT_EQ(open->ReadByte(), 'B');
  // Puts B back for the next ReadItem. Without this the read would start at the CR LF and give an
  // empty item.
  open->UnreadByte();
  // Longer than the new item, so that appending to the string or leaving its tail in place would
  // show.
  std::string value = "old content that is replaced";
  ReadItem(channels, 4, value);
  EXPECT_EQ(value, "B");
  EXPECT_EQ(open->ReadByte(), 'C') << "the CR LF behind B is consumed";
  channels.CloseAllChannels();
}

TEST(ItemReaderTest, BeginInputChecksTheChannel) {
  ScopedFolder folder;
  folder.WriteFile("IN.TXT", "A");
  ChannelTable channels(host::PosixFileSystem());
  channels.OpenChannel("IN.TXT", 1, OpenMode::Input);
  channels.OpenChannel("OUT.TXT", 2, OpenMode::Output);
  channels.OpenChannel("APP.TXT", 3, OpenMode::Append);
  channels.OpenChannel("BIN.TXT", 5, OpenMode::Binary);
  struct Case {
    int channel;
    // Channel 7 was never opened and gives the same code as the numbers 0, -1 and 256. Output and
    // Append give kInputPastEnd, whereas Binary gives kBadFileMode. Channel 1 can have only one
    // row, since its file holds a single item and the loop reads it.
    int code;
  } cases[] = {
      {0, error::kBadFileNameOrNumber},  {256, error::kBadFileNameOrNumber},
      {-1, error::kBadFileNameOrNumber}, {7, error::kBadFileNameOrNumber},
      {2, error::kInputPastEnd},         {3, error::kInputPastEnd},
      {5, error::kBadFileMode},          {1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf([&] { BeginInput(channels, c.channel); }), c.code) << "channel " << c.channel;
    // Runs after BeginInput on the same channel, so for channel 1 it also shows that BeginInput
    // leaves the item unread.
    EXPECT_EQ(CodeOf([&] { ReadItem(channels, c.channel); }), c.code) << "channel " << c.channel;
  }
  channels.CloseAllChannels();
}

TEST(ItemReaderTest, ExtractItemOfTypedLines) {
  struct Case {
    const char* label;
    std::string text;
    std::string value;
    bool atEnd;
    // The first byte behind the item once blanks are skipped, or NUL when atEnd is true: "A.TXT  ,
    // B.TXT" gives the comma, and "\"A\" x" gives x. Unlike a file of blanks, a text of blanks is
    // no error here but an empty value at the end.
    char followingByte;
  } cases[] = {
      {"blank 0 blank", " 0 ", "0", true, '\0'},
      {"quoted 0", "\"0\"", "0", true, '\0'},
      {"empty", "", "", true, '\0'},
      {"blanks only", "    ", "", true, '\0'},
      {"two names with a comma", "A.TXT,B.TXT", "A.TXT", false, ','},
      {"two names, blanks before the comma", "A.TXT  , B.TXT", "A.TXT", false, ','},
      {"quoted comma", "\"A,B\"", "A,B", true, '\0'},
      {"quoted, blanks inside kept", " \" A B \" ", " A B ", true, '\0'},
      {"quoted, then more", "\"A\" x", "A", false, 'x'},
      {"unterminated quote", "\"AB ", "AB ", true, '\0'},
      {"inner blanks kept", "  A B  ", "A B", true, '\0'},
      {"trailing tab kept", "A\t", "A\t", true, '\0'},
      {"leading tab and LF skipped", "\t\nA", "A", true, '\0'},
  };
  for (const Case& c : cases) {
    base::ExtractedItem item = base::ExtractItem(c.text);
    EXPECT_EQ(item.value, c.value) << c.label;
    EXPECT_EQ(item.atEnd, c.atEnd) << c.label;
    EXPECT_EQ(item.followingByte, c.followingByte) << c.label;
  }
}

}  // namespace
}  // namespace channels
