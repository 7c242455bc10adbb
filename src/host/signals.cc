#include "host/signals.h"

#include <signal.h>

#include "host/posix_terminal.h"

namespace host {

namespace {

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
  for (int number : {SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&end.sa_mask, number);
  for (int number : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(number, &end, nullptr);
}

}  // namespace host
