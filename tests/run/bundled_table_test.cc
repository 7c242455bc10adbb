// The bundled table examples/GB-BIG5.TAB: the table tool still writes it byte
// for byte, and loaded through the channels it converts as the C library does.
//
// ctest-file-labels: needs-gconv

#include <iconv.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "channels/file_channel.h"
#include "host/posix_file_system.h"
#include "run/line_converter.h"
#include "run/table_loader.h"
#include "support/child_process.h"
#include "support/scoped_folder.h"

namespace run {
namespace {

using testing_support::ReadWholeFile;

using testing_support::ChildOptions;
using testing_support::RunInChild;
using testing_support::ScopedFolder;

const std::string kBundledTable = std::string(QUILMAR_SOURCE_DIR) + "/examples/GB-BIG5.TAB";
constexpr int kCodes = 8178;


// `text` converted by the C library from GB2312 into BIG5, or nullopt when it
// refuses.
std::optional<std::string> IconvGbToBig5(const std::string& text) {
  iconv_t converter = iconv_open("BIG5", "GB2312");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = text;
  std::string out(4 * text.size() + 16, '\0');
  char* inNext = in.data();
  char* outNext = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  std::size_t result = iconv(converter, &inNext, &inLeft, &outNext, &outLeft);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

#ifdef QUILMAR_TABLE_TOOL
// ctest-labels: needs-native
TEST(BundledTableTest, ToolReproducesTheBundledFile) {
  ScopedFolder folder;
  ChildOptions quiet;
  quiet.captureStdout = true;
  const std::string written = folder.PathOf("GB-BIG5.TAB");
  testing_support::ChildResult run = RunInChild(
      [&] {
        execl(QUILMAR_TABLE_TOOL, QUILMAR_TABLE_TOOL, written.c_str(), static_cast<char*>(nullptr));
        return 127;
      },
      quiet);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");  // the table went to the file only

  const std::string bundled = ReadWholeFile(kBundledTable);
  ASSERT_EQ(bundled.size(), kCodes * 6u) << kBundledTable;
  EXPECT_TRUE(folder.ReadFile("GB-BIG5.TAB") == bundled)
      << "the tool's table differs from " << kBundledTable;
}
#else
TEST(BundledTableTest, ToolReproducesTheBundledFile) {
  FAIL() << "built without QUILMAR_TABLE_TOOL, the path of make_gb_big5_table";
}
#endif

// Loads the bundled table as the run does: channel 2, Input, Load.
class LoadedTableTest : public testing::Test {
 protected:
  void SetUp() override {
    folder.WriteFile("GB-BIG5.TAB", ReadWholeFile(kBundledTable));
    channels.OpenChannel("GB-BIG5.TAB", 2, base::OpenMode::Input);
    table = LoadReferenceTable(channels, 2);
    channels.CloseChannels({2});
  }

  ScopedFolder folder;
  channels::ChannelTable channels{host::PosixFileSystem()};
  ReferenceTable table;
};

TEST_F(LoadedTableTest, HoldsEveryCodeOfTheFile) {
  ASSERT_EQ(table.codeCount(), kCodes);
  ASSERT_EQ(table.tableString().size(), 1u + 2u * kCodes);
  EXPECT_EQ(table.tableString()[0], ' ');
  EXPECT_EQ(table.Lookup(1), "\xA1\x40");       // the ideographic space
  EXPECT_EQ(table.Lookup(kCodes), "\xA1\xBC");  // F7FE, a hanzi with no Big5 code
  EXPECT_EQ(table.Lookup(kCodes + 1), "");
}

TEST_F(LoadedTableTest, ConvertsAsTheCLibraryDoes) {
  struct Case {
    const char* label;
    std::string gb;
  };
  const Case cases[] = {
      {"zhong D6D0", "\xD6\xD0"},
      {"wen CEC4", "\xCE\xC4"},
      {"guo B9FA", "\xB9\xFA"},
      {"the first hanzi B0A1", "\xB0\xA1"},
      {"a hanzi of the last row F7FD", "\xF7\xFD"},
      {"full-width A", "\xA3\xC1"},
      {"a sentence with ASCII", "GB: \xD6\xD0\xCE\xC4\xA3\xAC\xC3\xC0\xB9\xFA 2026."},
  };
  LineConverter converter(table);
  std::string output;
  for (const Case& c : cases) {
    std::optional<std::string> expected = IconvGbToBig5(c.gb);
    ASSERT_TRUE(expected.has_value()) << c.label;
    converter.Convert(c.gb, output);
    EXPECT_EQ(output, *expected) << c.label;
  }
}

// Every code of the loaded table is the C library's answer for its GB code,
// or the placeholder A1BC where the library has no Big5 character for it.
TEST_F(LoadedTableTest, EveryCodeIsTheCLibrarysAnswer) {
  int converted = 0;
  for (int lead = 0xA1; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      const std::string gb = {static_cast<char>(lead), static_cast<char>(trail)};
      std::optional<std::string> expected = IconvGbToBig5(gb);
      if (expected) ++converted;
      ASSERT_EQ(table.Lookup(GbIndex(lead, trail)), expected.value_or("\xA1\xBC"))
          << "GB " << std::hex << lead << trail;
    }
  }
  EXPECT_GT(converted, 6000);
}

}  // namespace
}  // namespace run
