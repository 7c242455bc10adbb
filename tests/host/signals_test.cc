// The run's signal discipline, each case in a forked child: the handled
// signals never reach another thread, a stop and an ending signal act only
// where the run's thread lets them, and a wait that could never end ends the
// process by the signal after the run's cleanup.

#include "host/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/posix_device.h"
#include "host/posix_terminal.h"
#include "host/terminal_output.h"
#include "host/threads.h"
#include "support/child_process.h"

namespace host {
namespace {

using testing_support::ChildResult;
using testing_support::RunInChild;

// Which of the handled signals the calling thread blocks, bit i for the i-th
// of kHandled. Asked of the thread itself: /proc shows what the kernel holds,
// which under an emulator is the emulator's mask in the host's numbering.
constexpr int kHandled[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr unsigned kAllHandled = (1u << std::size(kHandled)) - 1;
unsigned HandledBlockedHere() {
  sigset_t mask;
  sigemptyset(&mask);
  if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0) return 0;
  unsigned blocked = 0;
  for (std::size_t i = 0; i < std::size(kHandled); ++i) {
    if (sigismember(&mask, kHandled[i]) == 1) blocked |= 1u << i;
  }
  return blocked;
}


// Sends `number` to the whole process after `delay`, from a thread of its own.
std::thread SignalLater(int number, std::chrono::milliseconds delay) {
  return std::thread([=] {
    std::this_thread::sleep_for(delay);
    kill(getpid(), number);
  });
}

// Every thread started after the run's signals are installed blocks every
// handled signal from its start: a plain thread inherits the run's thread's
// mask, a worker blocks everything besides.
TEST(SignalsTest, ThreadsNeverTakeTheHandledSignals) {
  ChildResult result = RunInChild([] {
    InstallRunSignals();
    std::atomic<unsigned> plain{0};
    std::atomic<unsigned> worker{0};
    std::thread([&] { plain = HandledBlockedHere(); }).join();
    std::optional<std::thread> started =
        StartWorkerThread([&] { worker = HandledBlockedHere(); });
    if (!started) return 10;
    started->join();
    std::fprintf(stdout, "%x %x", plain.load(), worker.load());
    if (plain != kAllHandled) return 1;
    if (worker != kAllHandled) return 2;
    return 0;
  }, {.captureStdout = true});
  EXPECT_EQ(result.status, 0) << result.output;
}

// An ending signal that comes while the run's thread works is only noted:
// the process goes on until the run asks, and then ends by that signal.
TEST(SignalsTest, AnEndingSignalActsWhereTheRunAsks) {
  for (int number : {SIGTERM, SIGHUP, SIGQUIT}) {
    ChildResult result = RunInChild([number] {
      InstallRunSignals();
      kill(getpid(), number);
      std::printf("alive ");
      std::fflush(stdout);
      // The look sees a pending signal at once; the loop only bounds a fault.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!EndingSignalPending()) {
        if (std::chrono::steady_clock::now() > until) return 1;
      }
      std::printf("pending ");
      std::fflush(stdout);
      EndBySignal();
    }, {.captureStdout = true});
    EXPECT_EQ(result.signal, number) << result.output;
    EXPECT_EQ(result.output, "alive pending ");
  }
}

// A client that writes "cleanup n " to standard output at the n-th cleanup
// and counts the times the terminal is to be shown.
struct Recorder : SignalClient {
  void CloseForEnding() noexcept override {
    ++cleanups;
    std::printf("cleanup %d ", cleanups);
    std::fflush(stdout);
  }
  void ShowTerminal() override { ++shown; }
  int cleanups = 0;
  int shown = 0;
};

// A stop from outside is noted, not acted on by a handler; the run's thread
// stops at its next safe point and, once continued, sees the continue.
TEST(SignalsTest, AStopWaitsForTheSafePoint) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    setpgid(0, 0);  // a group with its parent outside: a stop is not dropped
    InstallRunSignals();
    kill(getpid(), SIGTSTP);
    // Still running: the handler only noted it.
    WriteAll(report[1], "noted\n");
    struct Client final : Recorder {
      void ShowTerminal() override { continued = continued || TakeTerminalEvents().continued; }
      bool continued = false;
    } client;
    SetSignalClient(&client);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!client.continued && std::chrono::steady_clock::now() < until) {
      SafePoint();  // stops in here
    }
    _exit(client.continued ? 0 : 1);
  }
  close(report[1]);
  char bytes[16] = {};
  ASSERT_GT(read(report[0], bytes, sizeof bytes), 0);
  EXPECT_STREQ(bytes, "noted\n");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(report[0]);
}

// A wait for a pipe that never brings bytes, and for one that takes none,
// ends by the ending signal: the cleanup runs first, once.
TEST(SignalsTest, AWaitThatCannotEndEndsByTheSignal) {
  for (short events : {short{POLLIN}, short{POLLOUT}}) {
    ChildResult result = RunInChild([events] {
      InstallRunSignals();
      int ends[2];
      if (pipe(ends) != 0) return 10;
      if (events == POLLOUT) {
        // Filled up, so that it takes no more.
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        char block[4096] = {};
        while (write(ends[1], block, sizeof block) > 0) {
        }
        fcntl(ends[1], F_SETFL, 0);
      }
      static Recorder client;
      SetSignalClient(&client);
      std::thread sender = SignalLater(SIGTERM, std::chrono::milliseconds(100));
      sender.detach();
      const int fd = events == POLLIN ? ends[0] : ends[1];
      WaitUntilReady(fd, events, -1);
      return 1;
    }, {.captureStdout = true});
    EXPECT_EQ(result.signal, SIGTERM) << result.status;
    EXPECT_EQ(result.output, "cleanup 1 ");
  }
}

// A serial port that sends nothing does not keep the run from ending.
TEST(SignalsTest, AReadFromASilentPortEndsByTheSignal) {
  ChildResult result = RunInChild([] {
    InstallRunSignals();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 10;
    int port = -1;
    if (OpenDeviceNode(ptsname(master), true, port) != 0) return 11;
    static Recorder client;
    SetSignalClient(&client);
    SignalLater(SIGHUP, std::chrono::milliseconds(100)).detach();
    char byte;
    ReadDeviceBytes(port, &byte, 1);
    return 1;
  }, {.captureStdout = true});
  EXPECT_EQ(result.signal, SIGHUP) << result.status;
  EXPECT_EQ(result.output, "cleanup 1 ");
}

// A wait that is ready goes on although an ending signal has come: the
// signal is for the run to act on, not for every write on its way out.
TEST(SignalsTest, AReadyWaitGoesOnWithASignalNoted) {
  ChildResult result = RunInChild([] {
    InstallRunSignals();
    kill(getpid(), SIGTERM);
    while (!EndingSignalPending()) {
    }
    int ends[2];
    if (pipe(ends) != 0) return 10;
    if (!WriteAll(ends[1], "still written")) return 1;
    char bytes[32] = {};
    if (!WaitUntilReady(ends[0], POLLIN, -1)) return 2;
    if (read(ends[0], bytes, sizeof bytes) != 13) return 3;
    EndBySignal();
  });
  EXPECT_EQ(result.signal, SIGTERM) << result.status;
}

// A signal the parent ignored (nohup, a job in the background of a shell
// without job control) stays ignored: it neither ends nor stops the run.
TEST(SignalsTest, ASignalIgnoredAtStartStaysIgnored) {
  for (int number : {SIGHUP, SIGQUIT, SIGTERM, SIGTSTP}) {
    ChildResult result = RunInChild([number] {
      setpgid(0, 0);  // a stop is not dropped for an orphaned group
      signal(number, SIG_IGN);
      InstallRunSignals();
      static Recorder client;
      SetSignalClient(&client);
      kill(getpid(), number);
      for (int i = 0; i < 200; ++i) SafePoint();
      if (EndingSignalPending()) return 1;
      struct sigaction now = {};
      sigaction(number, nullptr, &now);
      return now.sa_handler == SIG_IGN ? 0 : 2;
    }, {.captureStdout = true});
    EXPECT_EQ(result.signal, 0) << sigabbrev_np(number);
    EXPECT_EQ(result.status, 0) << sigabbrev_np(number);
    EXPECT_EQ(result.output, "") << sigabbrev_np(number);
  }
}

// The end by a signal runs the cleanup once, also when the cleanup itself
// meets a safe point or a wait that ends the run (a close that waits for a
// pipe nobody reads).
TEST(SignalsTest, TheCleanupRunsOnceWhereverTheEndIsReachedAgain) {
  ChildResult result = RunInChild([] {
    InstallRunSignals();
    struct Again final : Recorder {
      void CloseForEnding() noexcept override {
        Recorder::CloseForEnding();
        SafePoint();
        EndBySignal();
      }
    };
    static Again client;
    SetSignalClient(&client);
    kill(getpid(), SIGQUIT);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) SafePoint();
    return 1;
  }, {.captureStdout = true});
  EXPECT_EQ(result.signal, SIGQUIT) << result.status;
  EXPECT_EQ(result.output, "cleanup 1 ");
}

// A loop that never waits (an input that is always ready) ends by a signal
// that stays pending, since no wait lets it in: the safe point looks for it.
TEST(SignalsTest, ASafePointEndsALoopThatNeverWaits) {
  ChildResult result = RunInChild([] {
    InstallRunSignals();
    static Recorder client;
    SetSignalClient(&client);
    int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    if (zero < 0) return 10;
    SignalLater(SIGTERM, std::chrono::milliseconds(50)).detach();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char byte;
    while (std::chrono::steady_clock::now() < until) {
      if (!WaitUntilReady(zero, POLLIN, -1) || read(zero, &byte, 1) != 1) return 2;
      SafePoint();
    }
    return 1;
  }, {.captureStdout = true});
  EXPECT_EQ(result.signal, SIGTERM) << result.status;
  EXPECT_EQ(result.output, "cleanup 1 ");
}

// Each continue or resize shows the terminal once, at the next safe point,
// whether or not the client takes the events; a resize that comes while the
// terminal is shown is shown again.
TEST(SignalsTest, EachTerminalEventIsShownOnce) {
  ChildResult result = RunInChild([] {
    InstallRunSignals();
    struct Counting final : Recorder {
      void ShowTerminal() override {
        Recorder::ShowTerminal();
        if (shown == 2) kill(getpid(), SIGWINCH);
      }
    };
    static Counting client;
    SetSignalClient(&client);
    auto serve = [](int times) {
      for (int i = 0; i < times; ++i) {
        SafePoint();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    };
    serve(100);
    if (client.shown != 0) return 1;
    kill(getpid(), SIGWINCH);
    serve(100);
    if (client.shown != 1) return 2;
    kill(getpid(), SIGCONT);
    serve(100);
    if (client.shown != 3) return 3;  // the second, then the resize during it
    ServeTerminalEvents();
    return client.shown == 3 ? 0 : 4;
  });
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace host
