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

// The run's thread and what only it touches.
bool installed = false;
pthread_t runThread;
sigset_t waitMask;  // the run's thread's mask with the handled signals let in
struct timespec lastLook = {-1, 0};
bool ending = false;  // the run is ending: channels are being closed for a signal

EndingCleanup endingCleanup = nullptr;
void* cleanupContext = nullptr;
TerminalEventHandler eventHandler = nullptr;
void* eventContext = nullptr;

sigset_t SetOf(const int* numbers, std::size_t count) {
  sigset_t set;
  sigemptyset(&set);
  for (std::size_t i = 0; i < count; ++i) sigaddset(&set, numbers[i]);
  return set;
}

sigset_t EndingSignals() { return SetOf(kEndingSignals, std::size(kEndingSignals)); }
sigset_t HandledSignals() { return SetOf(kHandledSignals, std::size(kHandledSignals)); }

bool OnRunThread() { return installed && pthread_equal(pthread_self(), runThread) != 0; }

void NoteEnding(int number) {
  int none = 0;
  endingNoted.compare_exchange_strong(none, number);
}
void NoteStop(int) { stopNoted.store(true); }
void NoteContinued(int) { continuedNoted.store(true); }
void NoteResized(int) { resizedNoted.store(true); }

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

// An ending signal that is pending on a thread that is not the run's (or
// before the run's signals are installed), or 0.
int PendingEndingSignal() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  for (int number : kEndingSignals) {
    if (sigismember(&pending, number) == 1) return number;
  }
  return 0;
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
  continuedNoted.store(true);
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

  for (int number : kEndingSignals) Install(number, NoteEnding);
  struct sigaction before = {};
  sigaction(SIGTSTP, nullptr, &before);
  if (before.sa_handler != SIG_IGN) Install(SIGTSTP, NoteStop);
  Install(SIGCONT, NoteContinued);
  Install(SIGWINCH, NoteResized);
}

TerminationDeferral::TerminationDeferral() {
  const sigset_t block = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &block, &saved_);
}

TerminationDeferral::~TerminationDeferral() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

bool TerminationPending() {
  if (!OnRunThread()) return endingNoted.load() != 0 || PendingEndingSignal() != 0;
  if (endingNoted.load(std::memory_order_relaxed) == 0) CollectNowAndThen();
  if (endingNoted.load(std::memory_order_relaxed) == 0) return false;
  // The caller closes its channels and ends: a wait in that close that
  // cannot go on ends at once, without closing them again.
  ending = true;
  return true;
}

void EndByPendingSignal() {
  if (OnRunThread()) CollectPending();
  int number = endingNoted.load();
  if (number == 0 && !OnRunThread()) number = PendingEndingSignal();
  if (number != 0) EndNow(number);
}

void SetEndingCleanup(EndingCleanup cleanup, void* context) {
  endingCleanup = cleanup;
  cleanupContext = context;
}

bool EndingSignalNoted() { return endingNoted.load(std::memory_order_relaxed) != 0; }

void EndForNotedSignal() {
  const int number = endingNoted.load();
  if (number == 0 || !OnRunThread()) return;
  if (!ending && endingCleanup != nullptr) {
    ending = true;  // a wait inside the cleanup ends at once
    endingCleanup(cleanupContext);
  }
  EndNow(number);
}

void EndForPendingSignal() {
  if (!OnRunThread()) return;
  if (endingNoted.load(std::memory_order_relaxed) == 0) CollectNowAndThen();
  EndForNotedSignal();
}

TerminalEvents TakeTerminalEvents() {
  if (OnRunThread()) ServeNotedStop();
  TerminalEvents events;
  events.continued = continuedNoted.exchange(false);
  events.resized = resizedNoted.exchange(false);
  return events;
}

void SetTerminalEventHandler(TerminalEventHandler handler, void* context) {
  eventHandler = handler;
  eventContext = context;
}

void DispatchTerminalEvents() {
  if (OnRunThread()) ServeNotedStop();
  if (eventHandler != nullptr) {
    eventHandler(eventContext);
  } else {
    TakeTerminalEvents();
  }
}

void DispatchNotedTerminalEvents() {
  if (!OnRunThread()) return;
  CollectNowAndThen();
  if (stopNoted.load(std::memory_order_relaxed) ||
      continuedNoted.load(std::memory_order_relaxed) ||
      resizedNoted.load(std::memory_order_relaxed)) {
    DispatchTerminalEvents();
  }
}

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
    if (EndingSignalNoted()) {
      if (ReadyNow(fd, events)) return true;
      EndForNotedSignal();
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
