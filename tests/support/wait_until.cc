/*
 * Polls a condition on the calling thread, sleeping between tries, until a steady-clock deadline.
 */
#include "support/wait_until.h"

#include <thread>

namespace testing_support {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    // Checked only after done(), so even a zero timeout gets one try.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace testing_support
