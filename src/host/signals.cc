#include "host/signals.h"

#include <signal.h>


#include "host/posix_terminal.h"

namespace host {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kEndingSignals) sigaddset(&set, number);
  return set;
}

void EndBySignal(int number) {
  RestoreTerminal();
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

}  // namespace

void InstallRunSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, nullptr);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction end = {};
  end.sa_handler = EndBySignal;
  sigemptyset(&end.sa_mask);
  end.sa_mask = EndingSignals();
  for (int number : kEndingSignals) sigaction(number, &end, nullptr);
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

}  // namespace host
