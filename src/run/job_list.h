#ifndef QUILMAR_RUN_JOB_LIST_H_
#define QUILMAR_RUN_JOB_LIST_H_

// The list of conversion jobs: from the job-list file "QUILMAR.FIL" when it
// holds anything, otherwise from the keyboard dialog.

#include <string>
#include <vector>

#include "textio/runtime.h"

namespace run {

inline constexpr int kMaxJobs = 200;

struct JobEntry {
  std::string source;  // as read or typed
  std::string target;
};

struct JobList {
  std::vector<JobEntry> entries;  // job n is entries[n - 1]
};

// Builds the job list. Uses channel 4 and leaves it closed. Raises the item
// reader's and the channels' errors, and 9 when the file holds more than
// kMaxJobs pairs.
JobList BuildJobList(textio::Runtime& runtime);

}  // namespace run

#endif  // QUILMAR_RUN_JOB_LIST_H_
