#ifndef QUILMAR_RUN_JOB_LIST_H_
#define QUILMAR_RUN_JOB_LIST_H_

// The list of conversion jobs: from the job-list file "QUILMAR.FIL" when it
// holds anything, otherwise from the keyboard dialog.

#include <string>
#include <vector>

#include "run/runtime.h"

namespace run {

inline constexpr int kMaxJobs = 200;

inline constexpr char kJobListFileName[] = "QUILMAR.FIL";
inline constexpr int kJobListChannel = 4;  // its presence probe and its reading

struct JobEntry {
  std::string source;  // as read or typed
  std::string target;
};

struct JobList {
  std::vector<JobEntry> entries;  // job n is entries[n - 1]
};

// Builds the job list, after a ClearScreen of its own: from the pairs of
// items in "QUILMAR.FIL" when that file holds anything (an empty one is
// deleted by the probe), otherwise from the keyboard dialog of at most
// kMaxJobs pairs that the answer "0" ends early. Uses channel 4 and leaves it
// closed. Raises the channels' and the item reader's errors (62 for a file
// with an odd number of items), 9 when the file holds more than kMaxJobs
// pairs, and what AskText raises; a break in the dialog ends the run.
// REQUIRES: channel 4 is not open.
JobList BuildJobList(run::Runtime& runtime);

}  // namespace run

#endif  // QUILMAR_RUN_JOB_LIST_H_
