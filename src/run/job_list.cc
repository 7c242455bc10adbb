#include "run/job_list.h"

namespace run {

JobList BuildJobList(textio::Runtime& runtime) {
  runtime.console.ClearScreen();
  return {};
}

}  // namespace run
