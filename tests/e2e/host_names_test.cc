// How the names of a job list reach the host's files, through the built
// program: links, names that end with a separator, folders reached by their
// 8-plus-3 shapes.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"

namespace testing_support {
namespace {

const std::string kSource = "\xA1\xA1" "ab\r\n";
const std::string kConverted = "\xA4\xA1" "ab\r\n";

class HostNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    folder.WriteFile("S.TXT", kSource);
  }

  RunResult RunList(std::string_view list) {
    folder.WriteFile("QUILMAR.FIL", list);
    return folder.Run();
  }

  RunFolder folder;
};

TEST_F(HostNamesTest, TargetThatIsALinkToNothingIsRefusedAndStaysALink) {
  ASSERT_EQ(symlink("gone/T.TXT", folder.PathOf("T.TXT").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE.TXT", folder.PathOf("U.TXT").c_str()), 0);
  for (std::string_view target : {"T.TXT", "u.txt"}) {
    RunResult result = RunList("S.TXT," + std::string(target) + "\r\n");
    EXPECT_EQ(result.status, 255) << result.Describe();
    std::string shown(target);
    for (char& c : shown) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(WithoutAddress(result.output),
              kOpeningLines + ConvertLine(1, "S.TXT", shown) + ReportLine("Path/File access error"))
        << target;
  }
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"GB-BIG5.TAB", "QUILMAR.FIL", "S.TXT", "T.TXT", "U.TXT"}));
  char link[64] = {};
  ASSERT_GT(readlink(folder.PathOf("T.TXT").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "gone/T.TXT");
}

}  // namespace
}  // namespace testing_support
