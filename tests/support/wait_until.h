#ifndef QUILMAR_TESTS_SUPPORT_WAIT_UNTIL_H_
#define QUILMAR_TESTS_SUPPORT_WAIT_UNTIL_H_

// Waiting for what another process does: nothing tells a test when a program
// in a terminal or a shell has got that far, so it looks again and again, up
// to a limit that is far above the time it takes, so that a slow machine only
// makes the test slower.

#include <chrono>
#include <functional>

namespace testing_support {

// Calls `done` until it gives true, with a short pause between two calls;
// false when it still gives false once `timeout` has passed.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_WAIT_UNTIL_H_
