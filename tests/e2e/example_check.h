#ifndef QUILMAR_TESTS_E2E_EXAMPLE_CHECK_H_
#define QUILMAR_TESTS_E2E_EXAMPLE_CHECK_H_

// Helpers for the tests that run the bundled example (a table, a job list and
// GB2312 texts) through a quilmar binary and check every target against the
// system's iconv. Header only; used by the install and first-run tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/texts.h"

namespace example_check {

// The full path of `name` found on PATH, or empty when it is not there.
inline std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  return {};
}

// The (source, target) pairs of a job list made of "source,target" CR LF lines.
inline std::vector<std::pair<std::string, std::string>> JobsOf(std::string_view jobList) {
  std::vector<std::pair<std::string, std::string>> jobs;
  while (!jobList.empty()) {
    std::size_t end = jobList.find("\r\n");
    std::string_view line = jobList.substr(0, end);
    jobList = end == std::string_view::npos ? std::string_view() : jobList.substr(end + 2);
    std::size_t comma = line.find(',');
    if (line.empty() || comma == std::string_view::npos) continue;
    jobs.emplace_back(std::string(line.substr(0, comma)), std::string(line.substr(comma + 1)));
  }
  return jobs;
}

// Copies the example's files (GB-BIG5.TAB, QUILMAR.FIL and every *.TXT) from
// `from` into the run folder, and returns how many were copied.
inline int CopyExample(const std::filesystem::path& from,
                       const testing_support::RunFolder& folder) {
  int copied = 0;
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    bool wanted = name == "GB-BIG5.TAB" || name == "QUILMAR.FIL" ||
                  (name.size() > 4 && name.ends_with(".TXT"));
    if (!wanted) continue;
    std::filesystem::copy_file(entry.path(), std::filesystem::path(folder.path()) / name);
    ++copied;
  }
  return copied;
}

// What `iconv -f GB2312 -t BIG5 source` writes, run in the folder.
inline std::string IconvToBig5(const testing_support::RunFolder& folder,
                               const std::string& source) {
  std::string iconv = FindOnPath("iconv");
  EXPECT_FALSE(iconv.empty()) << "iconv is not on PATH";
  testing_support::RunOptions options;
  options.program = iconv;
  options.arguments = {"-f", "GB2312", "-t", "BIG5", source};
  testing_support::RunResult result = folder.Run(options);
  EXPECT_EQ(result.status, 0) << "iconv of " << source << "\n" << result.Describe();
  return result.output;
}

// The transcript that a run of the example writes to a redirected standard
// output: the opening lines and one job line per pair (names in capitals).
inline std::string ExampleTranscript(
    const std::vector<std::pair<std::string, std::string>>& jobs) {
  std::string text = "OPEN & READ REFERENCE TABLE - 'GB-BIG5.TAB'\r\nWAIT...\r\n";
  int number = 0;
  for (const auto& [source, target] : jobs) {
    text += " " + std::to_string(++number) + " . Convert " + source + "  to  " + target + "\r\n";
  }
  return text;
}

// Checks a finished run of the example: status 0, the transcript, and every
// target equal to iconv's conversion of its source (and really converted).
inline void ExpectExampleConverted(const testing_support::RunFolder& folder,
                                   const testing_support::RunResult& result) {
  EXPECT_EQ(result.status, 0) << result.Describe();
  std::vector<std::pair<std::string, std::string>> jobs = JobsOf(folder.ReadFile("QUILMAR.FIL"));
  ASSERT_FALSE(jobs.empty()) << "the example's QUILMAR.FIL lists no job";
  EXPECT_EQ(testing_support::Escaped(result.output),
            testing_support::Escaped(ExampleTranscript(jobs)));
  for (const auto& [source, target] : jobs) {
    SCOPED_TRACE("job " + source + " -> " + target);
    ASSERT_TRUE(folder.Exists(target)) << "target missing; folder holds "
                                       << folder.Names().size() << " names";
    std::string sourceBytes = folder.ReadFile(source);
    std::string targetBytes = folder.ReadFile(target);
    std::string expected = IconvToBig5(folder, source);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(targetBytes.size(), sourceBytes.size());
    EXPECT_NE(targetBytes, sourceBytes) << "nothing was converted";
    EXPECT_EQ(testing_support::Escaped(targetBytes), testing_support::Escaped(expected));
  }
}

}  // namespace example_check

#endif  // QUILMAR_TESTS_E2E_EXAMPLE_CHECK_H_
