#include "host/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/posix_terminal.h"

namespace host {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

// Set by the handlers, taken by TakeTerminalEvents; lock-free, so safe in a
// handler.
std::atomic<bool> continuedNoted{false};
std::atomic<bool> resizedNoted{false};
int eventPipe[2] = {-1, -1};

TerminalEventHandler eventHandler = nullptr;
void* eventContext = nullptr;

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kEndingSignals) sigaddset(&set, number);
  return set;
}

void WakeWaits() {
  if (eventPipe[1] < 0) return;
  char byte = 1;
  // A full pipe already wakes every wait; nothing is lost.
  [[maybe_unused]] ssize_t put = write(eventPipe[1], &byte, 1);
}

// Lets the signal `number` take its default action now, from inside its
// own handler.
void ActAsDefault(int number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(number);
}

void EndBySignal(int number) {
  RestoreTerminal();
  ActAsDefault(number);
}

void Install(int number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = EndingSignals();
  sigaction(number, &action, nullptr);
}

// A stop from outside: the shell gets its terminal back, then the process
// stops as the signal's own action would. It goes on from here when
// continued, and SIGCONT's handler takes the run's mode up again.
void StopByShell(int number) {
  int savedErrno = errno;
  LeaveRunMode();
  ActAsDefault(number);
  // Continued.
  Install(number, StopByShell);
  errno = savedErrno;
}

void NoteContinued(int) {
  int savedErrno = errno;
  ResumeRunMode();
  continuedNoted.store(true);
  WakeWaits();
  errno = savedErrno;
}

void NoteResized(int) {
  int savedErrno = errno;
  resizedNoted.store(true);
  WakeWaits();
  errno = savedErrno;
}

}  // namespace

void InstallRunSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, nullptr);
  sigaction(SIGPIPE, &ignore, nullptr);

  for (int number : kEndingSignals) Install(number, EndBySignal);

  if (eventPipe[0] < 0 && pipe2(eventPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    eventPipe[0] = eventPipe[1] = -1;  // events are then seen by the console's own checks only
  }
  struct sigaction before = {};
  sigaction(SIGTSTP, nullptr, &before);
  if (before.sa_handler != SIG_IGN) Install(SIGTSTP, StopByShell);
  Install(SIGCONT, NoteContinued);
  Install(SIGWINCH, NoteResized);
}

TerminationDeferral::TerminationDeferral() {
  const sigset_t block = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &block, &saved_);
}

TerminationDeferral::~TerminationDeferral() {
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

bool TerminationPending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  for (int number : kEndingSignals) {
    if (sigismember(&pending, number) == 1) return true;
  }
  return false;
}

void EndByPendingSignal() {
  if (!TerminationPending()) return;
  const sigset_t unblock = EndingSignals();
  // The handler restores the terminal and ends the process by the signal.
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

TerminalEvents TakeTerminalEvents() {
  if (eventPipe[0] >= 0) {
    char bytes[64];
    while (read(eventPipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  TerminalEvents events;
  events.continued = continuedNoted.exchange(false);
  events.resized = resizedNoted.exchange(false);
  return events;
}

int TerminalEventFd() { return eventPipe[0]; }

void SetTerminalEventHandler(TerminalEventHandler handler, void* context) {
  eventHandler = handler;
  eventContext = context;
}

void DispatchTerminalEvents() {
  if (eventHandler != nullptr) {
    eventHandler(eventContext);
  } else {
    TakeTerminalEvents();
  }
}

void DispatchNotedTerminalEvents() {
  if (continuedNoted.load(std::memory_order_relaxed) ||
      resizedNoted.load(std::memory_order_relaxed)) {
    DispatchTerminalEvents();
  }
}

}  // namespace host
