#include "host/threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace host {
namespace {

// Starts left before the test limit refuses them; negative means no limit.
std::atomic<int> startsLeft{-1};

bool TakeStart() {
  int left = startsLeft.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return false;
    if (startsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return true;
}

}  // namespace

std::optional<std::thread> StartWorkerThread(std::function<void()> work) {
  if (!TakeStart()) return std::nullopt;
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  std::optional<std::thread> started;
  try {
    started.emplace(std::move(work));
  } catch (const std::system_error&) {
    // EAGAIN or ENOMEM from the system: no thread this time.
  } catch (const std::bad_alloc&) {
    // The thread's state could not be allocated.
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

void LimitWorkerThreadStarts(int count) {
  startsLeft.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}

int UsableCpuCount() {
  // A fixed set is enough for most machines; larger ones get a set as large
  // as the kernel's mask.
  cpu_set_t fixed;
  if (sched_getaffinity(0, sizeof fixed, &fixed) == 0) {
    int count = CPU_COUNT(&fixed);
    return count > 0 ? count : 1;
  }
  for (int cpus = 2 * CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    std::size_t size = CPU_ALLOC_SIZE(cpus);
    if (sched_getaffinity(0, size, set) == 0) {
      int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count > 0 ? count : 1;
    }
    CPU_FREE(set);
  }
  return 1;
}

}  // namespace host
