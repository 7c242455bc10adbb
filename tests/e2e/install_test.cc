// Installs the build into a temporary prefix and runs the installed program
// on a copy of the installed example.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "e2e/example_check.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::RunFolder;
using testing_support::RunOptions;
using testing_support::RunResult;

class InstallTest : public testing::Test {
 protected:
  // Runs `cmake --install` of the build folder into the prefix.
  void Install() {
    std::string cmake = example_check::FindOnPath("cmake");
    ASSERT_FALSE(cmake.empty()) << "cmake is not on PATH";
    RunOptions options;
    options.program = cmake;
    options.arguments = {"--install", QUILMAR_BUILD_DIR, "--prefix", prefix.path()};
    options.timeout = std::chrono::milliseconds(60000);
    RunResult result = prefix.Run(options);
    ASSERT_EQ(result.status, 0) << result.Describe();
  }

  fs::path Installed(const std::string& relative) const {
    return fs::path(prefix.path()) / relative;
  }

  RunFolder prefix;
};

TEST_F(InstallTest, PutsProgramManualTableAndExampleInPlace) {
  ASSERT_NO_FATAL_FAILURE(Install());
  const fs::path source(QUILMAR_SOURCE_DIR);

  struct stat info {};
  ASSERT_EQ(stat(Installed("bin/quilmar").c_str(), &info), 0) << "bin/quilmar";
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_NE(info.st_mode & S_IXUSR, 0u) << "bin/quilmar is not executable";

  struct Expected {
    const char* installed;
    fs::path original;
  };
  const Expected files[] = {
      {"share/man/man1/quilmar.1", source / "man/quilmar.1"},
      {"share/quilmar/GB-BIG5.TAB", source / "examples/GB-BIG5.TAB"},
      {"share/doc/quilmar/examples/QUILMAR.FIL", source / "examples/QUILMAR.FIL"},
  };
  for (const Expected& file : files) {
    ASSERT_TRUE(fs::is_regular_file(Installed(file.installed))) << file.installed;
    EXPECT_EQ(ReadWholeFile(Installed(file.installed)), ReadWholeFile(file.original))
        << file.installed;
  }
  for (const auto& job : example_check::JobsOf(ReadWholeFile(source / "examples/QUILMAR.FIL"))) {
    fs::path text = Installed("share/doc/quilmar/examples/" + job.first);
    ASSERT_TRUE(fs::is_regular_file(text)) << text;
    EXPECT_EQ(ReadWholeFile(text), ReadWholeFile(source / "examples" / job.first)) << text;
  }
  // The table alone is the program's data; the UTF-8 originals of the texts
  // are not part of the installed example.
  EXPECT_EQ(std::distance(fs::directory_iterator(Installed("share/quilmar")),
                          fs::directory_iterator()),
            1);
  EXPECT_FALSE(fs::exists(Installed("share/doc/quilmar/examples/utf8")));
}

// ctest-labels: needs-native
TEST_F(InstallTest, InstalledProgramConvertsInstalledExample) {
  ASSERT_NO_FATAL_FAILURE(Install());
  RunFolder folder;
  // As a user brings the example into a folder: the table, then the job
  // list and its texts.
  ASSERT_EQ(example_check::CopyExample(Installed("share/quilmar"), folder), 1);
  ASSERT_GE(example_check::CopyExample(Installed("share/doc/quilmar/examples"), folder), 3);
  RunOptions options;
  options.program = Installed("bin/quilmar").string();
  RunResult result = folder.Run(options);
  example_check::ExpectExampleConverted(folder, result);
}

}  // namespace
