#include "run/table_loader.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/runtime_error.h"
#include "channels/file_channel.h"
#include "host/posix_file_system.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/texts.h"

namespace run {
namespace {

using testing_support::CodeOf;

using testing_support::Hex;
using testing_support::ScopedFolder;
namespace error = base::error;

TEST(CodeItemTest, ItemsBecomeTwoBytes) {
  struct Case {
    const char* item;
    const char* bytes;  // in hex, as stored; "" when the item raises `code`
    int code;
  } cases[] = {
      {"", "0000", 0},
      {"A", "AA00", 0},
      {"A4", "A4A4", 0},
      {"A44", "A444", 0},
      {"A440", "A440", 0},
      {"12345", "1245", 0},
      {"123456", "1256", 0},
      {"a4b0", "A4B0", 0},
      {"A4F0", "A4F0", 0},
      {"FFFF", "FFFF", 0},
      // One character G that is neither a digit nor a sign, in each place.
      {"G234", "3400", 0},
      {"1G34", "4103", 0},
      {"12G4", "0000", 0},
      {"123G", "0300", 0},
      {"A4 0", "0000", 0},  // the joined text " 0A4" starts with a blank
      {"A441\t", "0100", 0},  // joined "1\tA4": one digit
      // 0x40 where the digits end, or first.
      {"1@34", "", error::kTypeMismatch},
      {"A1@2", "", error::kTypeMismatch},
      {"12@4", "", error::kTypeMismatch},
      {"@", "", error::kTypeMismatch},
      {"A4-@", "", error::kTypeMismatch},
      // A sign counts only as the first character of the joined text.
      {"A4-1", "5CFE", 0},  // -0x1A4 in 16 bits is 0xFE5C
      {"00-1", "00FF", 0},  // joined "-100": -0x100 is 0xFF00
      {"A4+1", "A401", 0},
      {"-", "0000", 0},     // joined "--": a sign, then no digit
      {"A4-G", "0000", 0},  // joined "-GA4": a sign, then no digit
      {"+", "0000", 0},
      {"1-23", "3102", 0},  // joined "231-": the sign ends the digits
  };
  for (const Case& c : cases) {
    std::string got;
    int code = CodeOf([&] {
      CodeBytes bytes = CodeOfItem(c.item);
      got = Hex(std::string{bytes.low, bytes.high});
    });
    EXPECT_EQ(code, c.code) << "item \"" << c.item << "\"";
    EXPECT_EQ(got, c.bytes) << "item \"" << c.item << "\"";
  }
}

// Loads a table file holding `bytes` from channel 2, as the run does.
class TableFileTest : public testing::Test {
 protected:
  // The error code of the load, 0 when it succeeds.
  int LoadFrom(const std::string& bytes) {
    folder.WriteFile("GB-BIG5.TAB", bytes);
    channels::ChannelTable channels(host::PosixFileSystem());
    channels.OpenChannel("GB-BIG5.TAB", 2, base::OpenMode::Input);
    int code = CodeOf([&] { table = LoadReferenceTable(channels, 2); });
    channels.CloseAllChannels();
    return code;
  }

  // Four hex digits for item k: distinct for every k, high digits from A1.
  static std::string ItemFor(int k) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", 0xA100 + k);
    return digits;
  }

  ScopedFolder folder;
  ReferenceTable table;
};

TEST_F(TableFileTest, FullTableOf8178Codes) {
  std::string file;
  for (int k = 1; k <= 8178; ++k) file += ItemFor(k) + "\r\n";
  ASSERT_EQ(LoadFrom(file), 0);
  ASSERT_EQ(table.tableString().size(), 16357u);
  EXPECT_EQ(table.tableString()[0], ' ');
  EXPECT_EQ(Hex(table.Lookup(1)), "A101");
  EXPECT_EQ(Hex(table.Lookup(8178)), ItemFor(8178));
  for (int k = 1; k <= 8178; ++k) {
    ASSERT_EQ(Hex(table.Lookup(k)), ItemFor(k)) << "k " << k;
  }
  EXPECT_EQ(table.Lookup(8179), "");
  EXPECT_EQ(table.Lookup(100000), "");
  EXPECT_EQ(CodeOf([&] { table.Lookup(0); }), error::kIllegalFunctionCall);
  EXPECT_EQ(CodeOf([&] { table.Lookup(-1); }), error::kIllegalFunctionCall);
}

TEST_F(TableFileTest, FileShapes) {
  struct Case {
    const char* label;
    std::string bytes;
    const char* codes;  // the TableString behind its blank, in hex
    int code;
  } cases[] = {
      {"CR LF lines", "A440\r\nA441\r\n", "A440A441", 0},
      {"comma separated", "A440,A441,A442\r\n", "A440A441A442", 0},
      {"a comma at each line end shifts later codes", "A440,\r\nA441,\r\nA442",
       "A4400000A4410000A442", 0},
      {"an empty line takes a slot", "A440\r\n\r\nA441\r\n", "A4400000A441", 0},
      {"LF-only lines are one code", "A440\nA441\nA442\n", "A442", 0},
      {"blanks after the last line end", "A440\r\nA441\r\n  ", "", error::kInputPastEnd},
      {"blanks after the last comma", "A440,  ", "", error::kInputPastEnd},
      {"blanks behind the last item", "A440\r\nA441  ", "A440A441", 0},
      {"no final line end", "A440\r\nA441", "A440A441", 0},
      {"a final 0x1A", "A440\r\nA441\r\n\x1a", "A440A441", 0},
      {"0x1A first: no code", "\x1a" "A440", "", 0},
      {"0x40 stops the load", "A440\r\n1@34\r\n", "", error::kTypeMismatch},
      {"quoted items", "\"A440\",\"A4 1\"\r\n", "A4400000", 0},
  };
  for (const Case& c : cases) {
    table = ReferenceTable();
    int code = LoadFrom(c.bytes);
    EXPECT_EQ(code, c.code) << c.label;
    if (code == 0) {
      ASSERT_FALSE(table.tableString().empty()) << c.label;
      EXPECT_EQ(table.tableString()[0], ' ') << c.label;
      EXPECT_EQ(Hex(std::string_view(table.tableString()).substr(1)), c.codes) << c.label;
    }
  }
}

// Items of the common shape (four hex digits, CR LF) mixed with every other
// shape give the codes that the item rules give each of them.
TEST_F(TableFileTest, CommonItemsAmongOthers) {
  const std::string file =
      "A140\r\na1b0\r\n  A142\r\n\"A143\"\r\nA1G4\r\nA144,A145\r\nA146\rB0A1\r\n"
      "A14\r\nA1450\r\nA147\nA148\r\nA149\r\nA14A";
  const char* items[] = {"A140", "a1b0", "A142", "A143", "A1G4", "A144", "A145", "A146", "B0A1",
                         "A14",  "A1450", "A147A148", "A149", "A14A"};
  ASSERT_EQ(LoadFrom(file), 0);
  std::string expected = " ";
  for (const char* item : items) {
    const CodeBytes code = CodeOfItem(item);
    expected += code.low;
    expected += code.high;
  }
  EXPECT_EQ(Hex(table.tableString()), Hex(expected));
}

TEST_F(TableFileTest, AnEmptyTableHasNoCodes) {
  ASSERT_EQ(LoadFrom("\x1a"), 0);
  EXPECT_EQ(table.tableString(), " ");
  EXPECT_EQ(table.Lookup(1), "");
  EXPECT_EQ(CodeOf([&] { table.Lookup(0); }), error::kIllegalFunctionCall);
}

TEST_F(TableFileTest, CapacityIs16383Codes) {
  std::string file;
  for (int k = 1; k <= 16383; ++k) file += "A440,";
  file += "\r\n";
  // The trailing comma gives one more, empty item: 16,384 codes.
  EXPECT_EQ(LoadFrom(file), error::kIllegalFunctionCall);

  file.resize(file.size() - 3);  // drop the last comma and the line end
  table = ReferenceTable();
  ASSERT_EQ(LoadFrom(file), 0);
  EXPECT_EQ(table.tableString().size(), 32767u);
  EXPECT_EQ(Hex(table.Lookup(16383)), "A440");
  EXPECT_EQ(table.Lookup(16384), "");
}

// The same limit for items of the common shape, four digits and CR LF, the
// 16,384th of which stops the run wherever it stands in the file.
TEST_F(TableFileTest, CapacityIs16383CodesOfTheCommonShape) {
  std::string file;
  for (int k = 1; k <= 16383; ++k) file += "A440\r\n";
  ASSERT_EQ(LoadFrom(file), 0);
  EXPECT_EQ(table.tableString().size(), 32767u);
  EXPECT_EQ(Hex(table.Lookup(16383)), "A440");

  for (const char* last : {"B0A1\r\n", "B0A1", "B0A1,"}) {
    table = ReferenceTable();
    EXPECT_EQ(LoadFrom(file + last), error::kIllegalFunctionCall) << last;
  }
}

TEST_F(TableFileTest, OneLongLfItemOver32766BytesStops) {
  std::string file;
  for (int k = 0; k < 8192; ++k) file += "A440\n";  // 32,768 bytes of digits once LFs drop
  EXPECT_EQ(LoadFrom(file), error::kIllegalFunctionCall);
}

}  // namespace
}  // namespace run

namespace run {
namespace {

// The batch of plain items takes what CodeOfPlainItem takes item by item and
// stops where it stops: a run of plain items of every length around the
// eight that go together, spoilt at each byte of each place by each kind of
// byte that breaks the shape, and cut by the room.
TEST(PlainItemsTest, TheBatchStopsWhereTheItemsStop) {
  const char digits[] = "0123456789ABCDEFabcdef";
  std::string text;
  for (int i = 0; i < 40; ++i) {
    for (int d = 0; d < 4; ++d) text += digits[(i * 7 + d * 5) % 22];
    text += "\r\n";
  }
  // Each item by itself, the model.
  auto model = [](const std::string& t, std::size_t most, std::string& codes) {
    codes.clear();
    CodeBytes code;
    for (std::size_t at = 0; at + 6 <= t.size() && codes.size() / 2 < most; at += 6) {
      if (!CodeOfPlainItem(t.data() + at, code)) break;
      codes += code.low;
      codes += code.high;
    }
    return codes.size() / 2;
  };
  auto check = [&](const std::string& t, std::size_t most, const std::string& label) {
    std::string expected;
    const std::size_t count = model(t, most, expected);
    std::string got(2 * t.size() / 6 + 2, '\0');
    const std::size_t taken = CodesOfPlainItems(t.data(), t.data() + t.size(), most, got.data());
    ASSERT_EQ(taken, count) << label;
    EXPECT_EQ(Hex(got.substr(0, 2 * taken)), Hex(expected)) << label;
  };
  for (std::size_t length = 0; length <= text.size(); ++length) {
    check(text.substr(0, length), 1000, "length " + std::to_string(length));
  }
  for (std::size_t most : {0, 1, 7, 8, 9, 15, 16, 17, 39}) {
    check(text, most, "most " + std::to_string(most));
  }
  // Bytes next to the digits and the line ends in the code chart, and ones
  // that a careless test of a range or of case would take.
  const char spoilers[] = {'/', ':', '@', 'G', '`', 'g', 'F' | 0x20 | 0x01, '\0', '\n', '\r',
                           ' ', '\x10', '\x19', '\xc1', '\xe6', '\x8d', '\x8a'};
  for (std::size_t at = 0; at < 20 * 6; ++at) {
    for (char spoiler : spoilers) {
      std::string spoilt = text;
      if (spoilt[at] == spoiler) continue;
      spoilt[at] = spoiler;
      check(spoilt, 1000, "byte " + std::to_string(at) + " = " + Hex(std::string(1, spoiler)));
    }
  }
}

}  // namespace
}  // namespace run
