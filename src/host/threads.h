#ifndef QUILMAR_HOST_THREADS_H_
#define QUILMAR_HOST_THREADS_H_

// Threads for the run's helpers: started with every signal blocked, so that
// only the run's own thread takes signals, and as a value that says whether
// the system could start one at all. A thread is a speed-up, never a
// condition: callers go on with fewer threads when one cannot be had.

#include <functional>
#include <optional>
#include <thread>

namespace host {

// Starts `work` on a new thread whose signal mask blocks every signal from
// its first instruction (the mask is blocked on the calling thread around the
// creation and put back after). Returns the thread, or nothing when the
// system cannot start one now (out of memory, of address space or of
// processes); nothing is thrown. The caller joins what it got.
std::optional<std::thread> StartWorkerThread(std::function<void()> work);

// For tests: from now on, `count` more threads start and every later start
// fails, as StartWorkerThread fails when the system refuses; a negative count
// takes the limit away again. Kept per process.
void LimitWorkerThreadStarts(int count);

// How many CPUs this process may run on (its affinity mask), at least 1.
int UsableCpuCount();

}  // namespace host

#endif  // QUILMAR_HOST_THREADS_H_
