#ifndef QUILMAR_RUN_RUN_DRIVER_H_
#define QUILMAR_RUN_RUN_DRIVER_H_

// The program's whole sequence: load the reference table, build the job
// list, convert each job's source into its target.

#include <string>
#include <string_view>

#include "textio/runtime.h"

namespace run {

// Channel numbers of the run.
inline constexpr int kSourceChannel = 1;
inline constexpr int kTableChannel = 2;  // the table while it loads
inline constexpr int kTargetChannel = 2;
inline constexpr int kProbeChannel = 4;  // probes of the table and the job list; the job list

inline constexpr char kTableFileName[] = "GB-BIG5.TAB";

class RunDriver {
 public:
  // `runtime` must outlive the driver.
  explicit RunDriver(textio::Runtime& runtime) : runtime_(runtime) {}

  // Runs once; leaves only through NormalEnd or a raised RuntimeError.
  [[noreturn]] void Run();

 private:
  textio::Runtime& runtime_;
};

// The shown copy of a name: a to z in capitals, every other byte unchanged.
std::string ShownInCapitals(std::string_view name);

}  // namespace run

#endif  // QUILMAR_RUN_RUN_DRIVER_H_
