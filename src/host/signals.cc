#include "host/signals.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iterator>

#include "host/posix_terminal.h"

namespace host {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kHandledSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

// Set by the handlers, taken on the run's thread: atomics that never take a
// lock, so safe in a handler. Most targets have them in instructions; ARM
// before v6 has them through the Linux kernel's compare-and-swap helper, which
// libgcc calls and which a signal cannot deadlock (it restarts when
// interrupted), though the compiler can only call such atomics "sometimes
// lock-free".
#if defined(__linux__) && defined(__arm__)
constexpr bool kNotesThroughKernelHelper = ATOMIC_INT_LOCK_FREE >= 1 && ATOMIC_BOOL_LOCK_FREE >= 1;
#else
constexpr bool kNotesThroughKernelHelper = false;
#endif
static_assert((std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free) ||
                  kNotesThroughKernelHelper,
              "a signal handler's note needs an atomic that takes no lock");
std::atomic<int> endingNoted{0};  // the first ending signal that came, or 0
std::atomic<bool> stopNoted{false};
std::atomic<bool> continuedNoted{false};
std::atomic<bool> resizedNoted{false};
// Counts the continues and resizes noted, so that the terminal is shown
// again once for each, whoever takes the flags above.
std::atomic<int> terminalEventsNoted{0};

// The run's thread and what only it touches.
bool installed = false;
pthread_t runThread;
sigset_t waitMask;  // the run's thread's mask with the handled signals let in
struct timespec lastLook = {-1, 0};
bool ending = false;  // EndBySignal has begun: its cleanup runs, or has run
int terminalEventsShown = 0;  // terminalEventsNoted when the terminal was last shown

SignalClient* client = nullptr;

sigset_t SetOf(const int* numbers, std::size_t count) {
  sigset_t set;
  sigemptyset(&set);
  for (std::size_t i = 0; i < count; ++i) sigaddset(&set, numbers[i]);
  return set;
}

sigset_t HandledSignals() { return SetOf(kHandledSignals, std::size(kHandledSignals)); }

bool OnRunThread() { return installed && pthread_equal(pthread_self(), runThread) != 0; }

void NoteEnding(int number) {
  int none = 0;
  endingNoted.compare_exchange_strong(none, number);
}
void NoteStop(int) { stopNoted.store(true); }
void NoteContinue(int) {
  continuedNoted.store(true);
  terminalEventsNoted.fetch_add(1);
}
void NoteResized(int) {
  resizedNoted.store(true);
  terminalEventsNoted.fetch_add(1);
}

void Install(int number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = HandledSignals();  // one handler at a time
  // No SA_RESTART: a wait that a signal comes into returns and looks at the note.
  sigaction(number, &action, nullptr);
}

// Lets the handlers note every handled signal that waits, blocked, for the
// run's thread.
void CollectPending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return;
  bool any = false;
  for (int number : kHandledSignals) any = any || sigismember(&pending, number) == 1;
  if (!any) return;
  const sigset_t handled = HandledSignals();
  sigset_t saved;
  pthread_sigmask(SIG_UNBLOCK, &handled, &saved);  // the handlers run here
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// CollectPending once per tick of the coarse clock (a few milliseconds; read
// without entering the kernel) or every kLookEveryCalls calls, whichever
// comes first: a step of long work costs a clock read, and work of many
// quick steps still looks within microseconds.
constexpr int kLookEveryCalls = 64;
int callsSinceLook = 0;

void CollectNowAndThen() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) now = {0, 0};
  if (++callsSinceLook < kLookEveryCalls && now.tv_sec == lastLook.tv_sec &&
      now.tv_nsec == lastLook.tv_nsec) {
    return;
  }
  callsSinceLook = 0;
  lastLook = now;
  CollectPending();
}

// The terminal given back, then the end by `number`, as its default action
// would end the process.
[[noreturn]] void EndNow(int number) {
  RestoreTerminalForExit();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  _exit(128 + number);  // not reached: the default action of each ends the process
}

// A noted stop: the terminal goes back to the shell, the process stops as
// the signal's own action would, and once continued the run's mode comes
// back and the console is told to draw again.
void ServeNotedStop() {
  if (!stopNoted.exchange(false)) return;
  LeaveRunMode();
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction before;
  sigaction(SIGTSTP, &stop, &before);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigset_t saved;
  pthread_sigmask(SIG_UNBLOCK, &only, &saved);
  raise(SIGTSTP);  // stopped here until continued
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  sigaction(SIGTSTP, &before, nullptr);
  ResumeRunMode();
  NoteContinue(SIGCONT);
}

struct timespec Timespec(std::chrono::nanoseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

bool ReadyNow(int fd, short events) {
  struct pollfd watch = {fd, events, 0};
  for (;;) {
    int ready = poll(&watch, 1, 0);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // the call that follows tells what is wrong
  }
}

}  // namespace

void InstallRunSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, nullptr);
  sigaction(SIGPIPE, &ignore, nullptr);
  // A write past the file-size limit fails with EFBIG, a full medium to the
  // run, instead of ending the process with the target cut and no report.
  sigaction(SIGXFSZ, &ignore, nullptr);

  const sigset_t handled = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &handled, &waitMask);
  for (int number : kHandledSignals) sigdelset(&waitMask, number);
  runThread = pthread_self();
  installed = true;

  // What the parent ignored (nohup ignores SIGHUP, a shell without job
  // control SIGQUIT for a job in the background) it wants ignored.
  auto installUnlessIgnored = [](int number, void (*handler)(int)) {
    struct sigaction before = {};
    sigaction(number, nullptr, &before);
    if (before.sa_handler != SIG_IGN) Install(number, handler);
  };
  for (int number : kEndingSignals) installUnlessIgnored(number, NoteEnding);
  installUnlessIgnored(SIGTSTP, NoteStop);
  Install(SIGCONT, NoteContinue);
  Install(SIGWINCH, NoteResized);
}

void SetSignalClient(SignalClient* newClient) { client = newClient; }

bool EndingSignalPending() {
  if (endingNoted.load(std::memory_order_relaxed) != 0) return true;
  if (!OnRunThread()) return false;
  CollectPending();
  return endingNoted.load(std::memory_order_relaxed) != 0;
}

void EndBySignal() {
  int number = endingNoted.load();
  if (number == 0 && OnRunThread()) {
    CollectPending();  // the look saw it, or a caller that did not look
    number = endingNoted.load();
  }
  if (number == 0) number = SIGTERM;  // not reached by a caller that looked first
  if (!ending) {
    ending = true;  // a wait inside the cleanup, or a second way here, ends at once
    if (client != nullptr && OnRunThread()) client->CloseForEnding();
  }
  EndNow(number);
}

void ServeTerminalEvents() {
  if (!OnRunThread()) return;
  CollectNowAndThen();
  ServeNotedStop();
  const int noted = terminalEventsNoted.load();
  if (noted == terminalEventsShown) return;
  terminalEventsShown = noted;
  if (client != nullptr) {
    client->ShowTerminal();
  } else {
    TakeTerminalEvents();
  }
}

void SafePoint() {
  if (!OnRunThread()) return;
  ServeTerminalEvents();  // looks at the pending signals now and then
  if (endingNoted.load(std::memory_order_relaxed) != 0) EndBySignal();
}

TerminalEvents TakeTerminalEvents() {
  if (OnRunThread()) ServeNotedStop();
  TerminalEvents events;
  events.continued = continuedNoted.exchange(false);
  events.resized = resizedNoted.exchange(false);
  return events;
}

void NoteContinued() { NoteContinue(SIGCONT); }

int PollWithSignals(struct pollfd* fds, nfds_t count, int milliseconds) {
  if (!OnRunThread()) return poll(fds, count, milliseconds);
  if (milliseconds < 0) return ppoll(fds, count, nullptr, &waitMask);
  const struct timespec limit = Timespec(std::chrono::milliseconds(milliseconds));
  return ppoll(fds, count, &limit, &waitMask);
}

bool WaitUntilReady(int fd, short events, int milliseconds) {
  if (milliseconds == 0 || !OnRunThread()) {
    struct pollfd watch = {fd, events, 0};
    for (;;) {
      int ready = poll(&watch, 1, milliseconds);
      if (ready >= 0) return ready > 0;
      if (errno != EINTR) return false;
    }
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (endingNoted.load(std::memory_order_relaxed) != 0) {
      if (ReadyNow(fd, events)) return true;
      EndBySignal();
    }
    int timeout = -1;
    if (milliseconds > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return ReadyNow(fd, events);
      timeout = static_cast<int>(left.count());
    }
    struct pollfd watch = {fd, events, 0};
    int ready = PollWithSignals(&watch, 1, timeout);
    if (ready > 0) return true;
    if (ready == 0) {
      if (milliseconds > 0 && Clock::now() >= deadline) return false;
      continue;
    }
    if (errno != EINTR) return false;
    // A signal was noted: an ending one is looked at above.
  }
}

}  // namespace host
