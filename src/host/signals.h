#ifndef QUILMAR_HOST_SIGNALS_H_
#define QUILMAR_HOST_SIGNALS_H_

// The run's signal dispositions: Ctrl-C's signal does nothing, and the
// signals that end a process restore the terminal before they do.

#include <signal.h>

namespace host {

// SIGINT is ignored for the whole run; SIGTERM, SIGHUP and SIGQUIT restore the
// terminal (RestoreTerminal) and then end the process as that signal would.
// SIGPIPE is ignored, so a closed pipe shows as a failed write.
void InstallRunSignals();

// Holds SIGTERM, SIGHUP and SIGQUIT back while it lives: they are blocked on
// the calling thread, and on every thread started meanwhile, so that a
// conversion can end at a whole line. Ending it lets a signal that came
// meanwhile act. Not copyable; scopes may nest.
class TerminationDeferral {
 public:
  TerminationDeferral();
  TerminationDeferral(const TerminationDeferral&) = delete;
  TerminationDeferral& operator=(const TerminationDeferral&) = delete;
  ~TerminationDeferral();

 private:
  sigset_t saved_;  // the thread's signal mask before
};

// True when a SIGTERM, SIGHUP or SIGQUIT has come and is held back.
bool TerminationPending();

// Lets every held-back ending signal act now: the terminal is restored and
// the process ends by the signal. Returns only when none was pending.
void EndByPendingSignal();

}  // namespace host

#endif  // QUILMAR_HOST_SIGNALS_H_
