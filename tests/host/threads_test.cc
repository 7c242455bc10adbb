/*
 * Checks how worker threads start, with which signal mask and what a refused start returns, and
 * that the CPU count follows the process's affinity. Changes to the process limit or the affinity
 * are made in a child, so they cannot reach later tests.
 */
#include "host/threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>

#include "support/child_process.h"

namespace {

TEST(WorkerThreadTest, BlocksEverySignalFromItsStartAndLeavesTheCallerAsItWas) {
  sigset_t before;
  // With a null set the call changes nothing and only reads the calling thread's mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  std::atomic<bool> blockedAll{false};
  auto thread = host::StartWorkerThread([&] {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    bool all = true;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE, SIGUSR1}) {
      all = all && sigismember(&mask, s) == 1;
    }
    blockedAll = all;
  });
  ASSERT_TRUE(thread.has_value());
  thread->join();
  EXPECT_TRUE(blockedAll);
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  // Compared with the earlier mask, not with an empty one, since the test may itself have been
  // started with signals blocked.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH}) {
    EXPECT_EQ(sigismember(&before, s), sigismember(&after, s)) << s;
  }
}

TEST(WorkerThreadTest, TheTestLimitRefusesStartsAsTheSystemWould) {
  host::LimitWorkerThreadStarts(1);
  std::atomic<int> ran{0};
  auto first = host::StartWorkerThread([&] { ++ran; });
  auto second = host::StartWorkerThread([&] { ++ran; });
  // Lifted before the first assertion, which could otherwise leave the limit on for later tests.
  // The first and third starts run, so the count ends at 2.
  host::LimitWorkerThreadStarts(-1);
  auto third = host::StartWorkerThread([&] { ++ran; });
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(second.has_value());
  ASSERT_TRUE(third.has_value());
  first->join();
  third->join();
  EXPECT_EQ(ran, 2);
}

TEST(WorkerThreadTest, AProcessLimitGivesNoThreadInsteadOfAThrow) {
  // RLIMIT_NPROC binds only a user other than root, so the child drops to
  // nobody first.
  testing_support::ChildOptions options;
  options.dropPrivileges = true;
  auto result = testing_support::RunInChild(
      [] {
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) return 2;
        auto thread = host::StartWorkerThread([] {});
        // Destroying a joinable thread would terminate the child and hide status 1.
        if (thread) thread->join();
        return thread.has_value() ? 1 : 0;
      },
      options);
  EXPECT_EQ(result.status, 0);
}

TEST(UsableCpuCountTest, FollowsTheAffinityMask) {
  EXPECT_GE(host::UsableCpuCount(), 1);
  auto result = testing_support::RunInChild([] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return 2;
    return host::UsableCpuCount() == 1 ? 0 : 1;
  });
  EXPECT_EQ(result.status, 0);
}

}  // namespace
