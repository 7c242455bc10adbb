#ifndef QUILMAR_RUN_RUN_DRIVER_H_
#define QUILMAR_RUN_RUN_DRIVER_H_

// The program's whole sequence: load the reference table, build the job
// list, convert each job's source into its target.

#include <string>

#include "run/job_list.h"
#include "run/line_pool.h"
#include "run/line_converter.h"
#include "run/runtime.h"

namespace run {

// Channel numbers of the run: each job's source and target, and two names
// for numbers that serve twice, the run never having both uses open at once.
inline constexpr int kSourceChannel = 1;
inline constexpr int kTargetChannel = 2;
// The table loads on the target's channel, closed before the first job.
inline constexpr int kTableChannel = kTargetChannel;
// The table's presence probe, on the job list's channel, which the job list
// takes only after it.
inline constexpr int kProbeChannel = kJobListChannel;

inline constexpr char kTableFileName[] = "GB-BIG5.TAB";

class RunDriver {
 public:
  // `runtime` must outlive the driver.
  explicit RunDriver(run::Runtime& runtime) : runtime_(runtime) {}

  // Runs once; leaves only through NormalEnd or a raised RuntimeError.
  [[noreturn]] void Run();

 private:
  run::Runtime& runtime_;
};

// Storage that converting a source reuses from line to line and job to job.
struct LineBuffers {
  std::string line;        // one line for the line reader, converted in place
  ConvertScratch scratch;  // for the whole lines of the source's buffer
  PoolStorage pool;        // for large sources
  // Sources with at least this many bytes still to convert go through the
  // pool; 0 keeps every source on the calling thread.
  std::uint64_t poolThreshold = kPoolThreshold;
  // The threads of the pool, the calling one among them; 0 takes one per
  // CPU that the process may use (PoolThreadsForThisProcess). One thread
  // means no pool.
  int poolThreads = 0;
};

// Converts every line of the source open on channel `source` into the target
// open on `target`, exactly as reading each line, converting it and writing
// it would, one line after the other, until the source's end of file.
//
// A disk file into a disk file goes in large runs: the whole lines in the
// source's buffer are converted there, in place, and handed to the target
// together; each line of another shape goes through the line reader, the
// converter and the line writer on its own. A large source goes through the
// pool (ConvertInPool) as long as its lines allow. A line that stops the run
// is reached after every line before it has been written, with the bytes
// that the host held back for the target written out first, so that the
// errors come as the channel buffers alone would give them.
//
// Each whole line written is a safe point (host::SafePoint), and so is the
// return of the pool: a SIGTERM, SIGHUP or SIGQUIT that comes ends the run
// there, through the run's cleanup, which closes every channel, so that
// every line converted so far is in the target; a stop, a continue and a
// resize are served there too.
void ConvertSource(channels::ChannelTable& channels, int source, int target,
                   const LineConverter& converter, LineBuffers& buffers);

}  // namespace run

#endif  // QUILMAR_RUN_RUN_DRIVER_H_
