// How the names of a job list reach the host's files, through the built
// program: links, names that end with a separator, folders reached by their
// 8-plus-3 shapes.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"

namespace testing_support {
namespace {

// Each test lays out files in a temporary folder, writes a one-job list, runs the program and
// compares its exit status, its printed lines and the files left behind. Refused jobs must end
// with status 255 and the expected message. They must also leave no new file and keep the old
// contents. The literals are split after the hex bytes because a hex escape would otherwise take
// the following "ab" as more digits.
const std::string kSource = "\xA1\xA1" "ab\r\n";
const std::string kConverted = "\xA4\xA1" "ab\r\n";

// Gives the form in which the job line shows a name: "u.txt" in the list is printed as "U.TXT".
// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF.
std::string Capitals(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

class HostNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    folder.WriteFile("S.TXT", kSource);
  }

  // Replaces the previous list but keeps everything else in the folder, so a check after a loop of
  // runs covers what all of them left.
  RunResult RunList(std::string_view list) {
    folder.WriteFile("QUILMAR.FIL", list);
    return folder.Run();
  }

  RunFolder folder;
};

TEST_F(HostNamesTest, TargetThatIsALinkToNothingIsRefusedAndStaysALink) {
  ASSERT_EQ(symlink("gone/T.TXT", folder.PathOf("T.TXT").c_str()), 0);
  // The folder of this link's target exists, unlike "gone" above, so an open that followed the
  // link could create NOWHERE.TXT. The name check at the end would show it.
  ASSERT_EQ(symlink("NOWHERE.TXT", folder.PathOf("U.TXT").c_str()), 0);
  for (std::string_view target : {"T.TXT", "u.txt"}) {
    RunResult result = RunList("S.TXT," + std::string(target) + "\r\n");
    EXPECT_EQ(result.status, 255) << result.Describe();
    EXPECT_EQ(WithoutAddress(result.output),
              kOpeningLines + ConvertLine(1, "S.TXT", Capitals(std::string(target))) +
                  ReportLine("Path/File access error"))
        << target;
  }
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"GB-BIG5.TAB", "QUILMAR.FIL", "S.TXT", "T.TXT", "U.TXT"}));
  // readlink writes no ending NUL; the zeroed array and the size less one keep the text
  // terminated.
  char link[64] = {};
  ASSERT_GT(readlink(folder.PathOf("T.TXT").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "gone/T.TXT");
}

struct SeparatorCase {
  std::string list;
  std::string shown;  // the job line's names
  std::string message;
};

TEST_F(HostNamesTest, NameEndingWithASeparatorNamesAFolder) {
  folder.MakeFolder("DIR.D");
  folder.WriteFile("T", "old\r\n");
  // T is a file and NEW.TXT does not exist, so neither can be entered as a folder: "Path not
  // found". DIR.D is a folder, which cannot be opened as a target: "Path/File access error".
  const SeparatorCase cases[] = {
      {"S.TXT,T/\r\n", "S.TXT  to  T/", "Path not found"},
      {"S.TXT,T\\\r\n", "S.TXT  to  T\\", "Path not found"},
      {"S.TXT,NEW.TXT/\r\n", "S.TXT  to  NEW.TXT/", "Path not found"},
      {"S.TXT,dir.d\\\r\n", "S.TXT  to  DIR.D\\", "Path/File access error"},
      {"S.TXT,DIR.D\\.\r\n", "S.TXT  to  DIR.D\\.", "Path/File access error"},
  };
  for (const SeparatorCase& c : cases) {
    RunResult result = RunList(c.list);
    EXPECT_EQ(result.status, 255) << c.list << result.Describe();
    EXPECT_EQ(WithoutAddress(result.output),
              kOpeningLines + " 1 . Convert " + c.shown + "\r\n" + ReportLine(c.message))
        << c.list;
  }
  // As a source the probe stops the run; the file in front is never read.
  for (std::string_view source : {"S.TXT\\", "s.txt/", "DIR.D/"}) {
    RunResult result = RunList(std::string(source) + ",OUT.TXT\r\n");
    EXPECT_EQ(result.status, 255) << source << result.Describe();
    std::string message = source == "DIR.D/" ? "Path/File access error" : "Path not found";
    // No job line is expected here, unlike for the targets above, since the run ends before it is
    // printed.
    EXPECT_EQ(WithoutAddress(result.output), kOpeningLines + ReportLine(message)) << source;
  }
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"DIR.D", "GB-BIG5.TAB", "QUILMAR.FIL", "S.TXT", "T"}));
  EXPECT_EQ(folder.ReadFile("T"), "old\r\n");
  EXPECT_EQ(folder.ReadFile("S.TXT"), kSource);
}

TEST_F(HostNamesTest, LongFoldersAreReachedByTheirShapes) {
  folder.MakeFolder("Documents");
  folder.MakeFolder("Documents/Reports2024");
  folder.WriteFile("Documents/Reports2024/IN.TXT", kSource);
  // A shape is the first 8 bytes, a dot and the next 3: "Documents" gives DOCUMENT.S and
  // "Reports2024" gives REPORTS2.024. The source uses the full names and the target the shapes,
  // and both must reach the same folder.
  RunResult result = RunList(
      "Documents\\Reports2024\\in.txt,DOCUMENT.S\\REPORTS2.024\\out.txt\r\n");
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(folder.ReadFile("Documents/Reports2024/out.txt"), kConverted);
}

TEST_F(HostNamesTest, WrittenOutWorkingDirectoryIsTheSameFileAsTheShortName) {
  // The run works inside "Documents Folder", a part longer than 8 bytes.
  folder.MakeFolder("Documents Folder");
  const std::string inside = folder.PathOf("Documents Folder");
  folder.WriteFile("Documents Folder/GB-BIG5.TAB", kTinyTable);
  folder.WriteFile("Documents Folder/S.TXT", kSource);
  std::string written = inside;  // the host path in the program's own separators
  for (char& c : written) c = c == '/' ? '\\' : c;
  // The written-out form reaches the file...
  folder.WriteFile("Documents Folder/QUILMAR.FIL", written + "\\s.txt,OUT.TXT\r\n");
  RunResult result = RunDetached(inside);
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(folder.ReadFile("Documents Folder/OUT.TXT"), kConverted);
  // ...and is the same file as the short form for the already-open rule.
  folder.WriteFile("Documents Folder/QUILMAR.FIL", "S.TXT," + written + "\\s.txt\r\n");
  result = RunDetached(inside);
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output),
            kOpeningLines + ConvertLine(1, "S.TXT", Capitals(written + "\\s.txt")) +
                ReportLine("File already open"))
      << result.Describe();
  // Opening the target for output would have emptied the source, so its unchanged bytes show that
  // the refusal came first.
  EXPECT_EQ(folder.ReadFile("Documents Folder/S.TXT"), kSource);
}

}  // namespace
}  // namespace testing_support
