#ifndef QUILMAR_HOST_SIGNALS_H_
#define QUILMAR_HOST_SIGNALS_H_

// The run's signal dispositions: Ctrl-C's signal does nothing, the signals
// that end a process restore the terminal before they do, a stop from
// outside gives the terminal back to the shell, and a continue or a window
// resize is noted for the console to redraw from its model. The handlers
// only touch the terminal's settings and write bytes; every drawing happens
// on the run's own thread, where the waits for keys and the console pick the
// noted events up.

#include <signal.h>

namespace host {

// SIGINT is ignored for the whole run; SIGTERM, SIGHUP and SIGQUIT restore the
// terminal (RestoreTerminal) and then end the process as that signal would.
// SIGPIPE is ignored, so a closed pipe shows as a failed write. SIGTSTP
// leaves the run's terminal mode (LeaveRunMode) and stops the process; SIGCONT
// puts the run's mode back when the process is in the foreground; SIGCONT and
// SIGWINCH are noted as terminal events. A SIGTSTP that was ignored at start
// stays ignored.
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

// What happened to the terminal since the events were last taken.
struct TerminalEvents {
  bool continued = false;  // the process went on after a stop
  bool resized = false;    // the window changed its size
  bool Any() const { return continued || resized; }
};

// Takes the noted terminal events, leaving none noted.
TerminalEvents TakeTerminalEvents();

// A descriptor that becomes readable when a terminal event is noted, for
// waits to watch beside their own; -1 before InstallRunSignals. Reading it
// is left to TakeTerminalEvents.
int TerminalEventFd();

// Whoever shows the terminal: called on the run's thread while a wait for
// keys watches TerminalEventFd and it becomes readable, or the process comes
// to the foreground. `context` is passed back. Null removes the handler.
using TerminalEventHandler = void (*)(void* context);
void SetTerminalEventHandler(TerminalEventHandler handler, void* context);

// Calls the handler set with SetTerminalEventHandler (or, without one, just
// takes the events). For the waits of the host layer.
void DispatchTerminalEvents();

// DispatchTerminalEvents, when an event is noted: for long work on the run's
// thread, between two of its steps, so that the screen comes back after a
// continue or a resize without waiting for the next wait or console write.
// Two lock-free loads when nothing is noted.
void DispatchNotedTerminalEvents();

}  // namespace host

#endif  // QUILMAR_HOST_SIGNALS_H_
