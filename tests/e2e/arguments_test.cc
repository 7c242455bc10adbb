// Words after the program's name never start a run: --help and --version
// answer on standard output, anything else is refused on standard error with
// status 2; the folder, which holds a complete job list, stays as it was and
// nothing is written for a terminal.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/texts.h"

namespace {

using testing_support::Escaped;
using testing_support::RunFolder;
using testing_support::RunResult;

struct Case {
  const char* label;
  std::vector<std::string> arguments;
  int status;
  const char* output;  // what standard output starts with; empty: nothing at all
  const char* errors;  // what standard error holds; empty: nothing at all
};

class ArgumentsTest : public testing::TestWithParam<Case> {};

std::map<std::string, std::string> Contents(const RunFolder& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : folder.Names()) files[name] = folder.ReadFile(name);
  return files;
}

TEST_P(ArgumentsTest, AnswersWithoutARun) {
  const Case& c = GetParam();
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", "A440\r\n");
  folder.WriteFile("QUILMAR.FIL", "A.TXT,B.TXT\r\n");
  folder.WriteFile("A.TXT", "\xA1\xA1 line\r\n");
  folder.WriteFile("B.TXT", "keep me\r\n");
  const auto before = Contents(folder);

  RunResult result = folder.Run({.arguments = c.arguments});

  EXPECT_EQ(result.status, c.status) << result.Describe();
  EXPECT_TRUE(result.output.starts_with(c.output)) << Escaped(result.output);
  if (*c.output == '\0') {
    EXPECT_EQ(result.output, "");
  }
  if (*c.errors == '\0') {
    EXPECT_EQ(result.errors, "");
  } else {
    EXPECT_EQ(result.errors, c.errors);
  }
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "no terminal control";
  EXPECT_EQ(result.output.find('\r'), std::string::npos) << "plain Linux lines";
  EXPECT_EQ(Contents(folder), before) << "nothing read into a target, nothing deleted";
}

INSTANTIATE_TEST_SUITE_P(
    Words, ArgumentsTest,
    testing::Values(
        Case{"Help", {"--help"}, 0, "Usage: quilmar\n", ""},
        Case{"Version", {"--version"}, 0, "quilmar " QUILMAR_VERSION "\n", ""},
        Case{"ShortHelpIsNoOption", {"-h"}, 2, "",
             "quilmar: unknown argument '-h' (quilmar takes none); see quilmar --help\n"},
        Case{"AFileName", {"NOTE.TXT"}, 2, "",
             "quilmar: unknown argument 'NOTE.TXT' (quilmar takes none); see quilmar --help\n"},
        Case{"EmptyWord", {""}, 2, "",
             "quilmar: unknown argument '' (quilmar takes none); see quilmar --help\n"},
        Case{"HelpWithMore", {"--help", "x"}, 2, "",
             "quilmar: unknown argument 'x' (quilmar takes none); see quilmar --help\n"},
        Case{"ControlBytesShownEscaped", {"\x1b]0;title\a"}, 2, "",
             "quilmar: unknown argument '\\x1B]0;title\\x07' (quilmar takes none); see quilmar "
             "--help\n"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST(ArgumentsTest, HelpNamesTheFilesAndTheManualPage) {
  RunFolder folder;
  RunResult result = folder.Run({.arguments = {"--help"}});
  for (const char* word :
       {"GB-BIG5.TAB", "QUILMAR.FIL", "current folder", "CR LF", "man quilmar",
        "man -l man/quilmar.1"}) {
    EXPECT_NE(result.output.find(word), std::string::npos) << word << "\n" << result.output;
  }
  EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
