// BuildJobList over a job-list file in a fresh temporary folder: which
// entries each file shape gives, and which shapes stop the run.

#include "host/posix_file_system.h"
#include "run/job_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime_error.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"

namespace run {

namespace error = base::error;

namespace {

using testing_support::CodeOf;
using testing_support::ScopedFolder;

// The run's objects with standard output and input taken as not the
// console; the file form writes nothing but its (silent) ClearScreen.
struct RunObjects {
  // Members are initialised in the order they are declared, so runtime has to stay last: it is
  // built from the three objects above it.
  console::Console console{false, -1};
  console::Keyboard keyboard{false, -1};
  channels::ChannelTable channels{host::PosixFileSystem()};
  run::Runtime runtime{run::StopState{}, channels, console, keyboard};
};

std::vector<JobEntry> Pairs(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<JobEntry> entries;
  for (const auto& [source, target] : pairs) entries.push_back({source, target});
  return entries;
}

// Joins the list into one string, so a single comparison covers the number of entries, their order
// and both names. Two entries give "[a.txt|b.txt][c.txt|d.txt]"; one entry with empty names gives
// "[|]", which still differs from the empty string of an empty list.
std::string Listed(const std::vector<JobEntry>& entries) {
  std::string text;
  for (const JobEntry& entry : entries) text += "[" + entry.source + "|" + entry.target + "]";
  return text;
}

TEST(JobListFileTest, EntriesFromTheFile) {
  struct Case {
    const char* label;
    std::string file;
    std::vector<JobEntry> entries;
  };
  // Shared by the first five cases: commas and line ends separate names alike, and names pair up
  // in reading order.
  const std::vector<JobEntry> two = Pairs({{"a.txt", "b.txt"}, {"c.txt", "d.txt"}});
  // The Ctrl-Z literal is split in two because an "e" right after \x1A would be read as a further
  // hex digit.
  const Case cases[] = {
      {"a pair per line", "a.txt,b.txt\r\nc.txt,d.txt\r\n", two},
      {"a name per line", "a.txt\r\nb.txt\r\nc.txt\r\nd.txt\r\n", two},
      {"all on one line", "a.txt,b.txt,c.txt,d.txt\r\n", two},
      {"no final line end", "a.txt,b.txt\r\nc.txt,d.txt", two},
      {"Ctrl-Z after the last pair", "a.txt,b.txt\r\nc.txt,d.txt\r\n\x1A" "e,f\r\n", two},
      {"0 is an ordinary name", "0,0\r\n", Pairs({{"0", "0"}})},
      {"case and inner blanks kept", "  My File.Txt , OUT x.TXT \r\n",
       Pairs({{"My File.Txt", "OUT x.TXT"}})},
      {"quoted names keep commas", "\"a,b\",\" c \"\r\n", Pairs({{"a,b", " c "}})},
      {"empty names", ",\r\n", Pairs({{"", ""}})},
  };
  for (const Case& c : cases) {
    ScopedFolder folder;
    folder.WriteFile("QUILMAR.FIL", c.file);
    RunObjects run;
    JobList jobs = BuildJobList(run.runtime);
    EXPECT_EQ(Listed(jobs.entries), Listed(c.entries)) << c.label;
    // A null result means the list's channel is no longer open once the list is built.
    EXPECT_EQ(run.channels.Find(kJobListChannel), nullptr) << c.label;
    EXPECT_EQ(folder.ReadFile("QUILMAR.FIL"), c.file) << c.label;
  }
}

TEST(JobListFileTest, ShapesThatStopTheRun) {
  struct Case {
    const char* label;
    std::string file;
    int code;
  };
  // Fills the list to its limit. One more name then fails for want of a target, while a complete
  // pair fails on the subscript, so the limit shows only after both names are read.
  std::string full;
  for (int n = 1; n <= kMaxJobs; ++n) full += "s" + std::to_string(n) + ",t\r\n";
  const Case cases[] = {
      {"three names", "a,b\r\nc\r\n", error::kInputPastEnd},
      {"empty line after the last pair", "a,b\r\n\r\n", error::kInputPastEnd},
      {"line of blanks after the last pair", "a,b\r\n   \r\n", error::kInputPastEnd},
      {"blanks after the last line end", "a,b\r\n  ", error::kInputPastEnd},
      {"a 201st pair", full + "x,y\r\n", error::kSubscriptOutOfRange},
      {"a 201st name alone", full + "x\r\n", error::kInputPastEnd},
  };
  for (const Case& c : cases) {
    ScopedFolder folder;
    folder.WriteFile("QUILMAR.FIL", c.file);
    RunObjects run;
    // The returned list is dropped; only the raised code counts.
    EXPECT_EQ(CodeOf([&] { BuildJobList(run.runtime); }), c.code) << c.label;
  }
}

TEST(JobListFileTest, TwoHundredPairsFill) {
  ScopedFolder folder;
  std::string file;
  for (int n = 1; n <= kMaxJobs; ++n) {
    file += "s" + std::to_string(n) + ",t" + std::to_string(n) + "\r\n";
  }
  folder.WriteFile("QUILMAR.FIL", file);
  RunObjects run;
  JobList jobs = BuildJobList(run.runtime);
  // Stops the test on a wrong size, as the lines below index up to 199.
  ASSERT_EQ(jobs.entries.size(), static_cast<std::size_t>(kMaxJobs));
  EXPECT_EQ(jobs.entries[0].source, "s1");
  // Entries count from 0, so pair 200 is at 199; both literals must follow kMaxJobs if it changes.
  EXPECT_EQ(jobs.entries[199].target, "t200");
}

}  // namespace
}  // namespace run
