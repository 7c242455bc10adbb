#ifndef QUILMAR_HOST_SIGNALS_H_
#define QUILMAR_HOST_SIGNALS_H_

// The run's signals, taken by the run's own thread only. Every signal the
// program handles stays blocked on that thread; it is let in only inside the
// host's waits (ppoll, with the handled signals unblocked for the wait alone)
// and, a few times a second at most, by the cheap looks below. The handlers
// do nothing but note the signal: an ending signal, a stop from outside, a
// continue, a window resize. What the notes mean is carried out on the run's
// thread at its safe points: the waits for keys, the console between two
// frames, and each whole-line commit of a job. No descriptor is held for
// any of this.
//
// Other threads never take a handled signal: the run's thread blocks them
// before it starts any, so every thread begins with them blocked, and
// StartWorkerThread (threads.h) blocks every signal besides.

#include <poll.h>
#include <signal.h>

namespace host {

// Installs the run's dispositions and blocks the handled signals on the
// calling thread, which becomes the run's thread: SIGINT, SIGPIPE and SIGXFSZ
// are ignored for the whole run (Ctrl-C comes as a key, a closed pipe and a
// write past the file-size limit as failed writes); SIGTERM, SIGHUP and
// SIGQUIT end the run (see EndByPendingSignal); SIGTSTP stops it, with the
// terminal given back first; SIGCONT and SIGWINCH are terminal events. A
// SIGTSTP that was ignored at start stays ignored. Call once, before any
// other thread is started.
void InstallRunSignals();

// While ending work may not be cut (a job's lines through the close of its
// target, a stop's report), the ending signals stay blocked on the calling
// thread and act only where the run asks (TerminationPending and
// EndByPendingSignal) or where a wait could never end otherwise. On the
// run's thread they are blocked anyway; ending the deferral never ends the
// process. Not copyable; scopes may nest.
class TerminationDeferral {
 public:
  TerminationDeferral();
  TerminationDeferral(const TerminationDeferral&) = delete;
  TerminationDeferral& operator=(const TerminationDeferral&) = delete;
  ~TerminationDeferral();

 private:
  sigset_t saved_;  // the thread's signal mask before
};

// True when a SIGTERM, SIGHUP or SIGQUIT has come, also one that is still
// blocked and pending. Cheap enough for every whole line: an atomic load,
// and a look at the pending signals at most once per tick of the coarse
// clock (a few milliseconds). Call it on the run's thread, as often as
// wanted; it must be called at least every 50 ms or so for an ending signal
// to act that soon.
bool TerminationPending();

// When an ending signal has come: the terminal is given back
// (RestoreTerminalForExit) and the process ends by that signal, so that its
// parent sees it die of it (status 128 + n in a shell). Returns only when
// none has come. The caller closes its channels first.
void EndByPendingSignal();

// Who closes the run's channels when a wait that cannot go on ends the run
// for an ending signal (a read of a source that sends nothing, a write that
// a pipe or a device does not take). It runs once, on the run's thread, and
// must not throw; null removes it.
using EndingCleanup = void (*)(void* context);
void SetEndingCleanup(EndingCleanup cleanup, void* context);

// What happened to the terminal since the events were last taken.
struct TerminalEvents {
  bool continued = false;  // the process went on after a stop
  bool resized = false;    // the window changed its size
  bool Any() const { return continued || resized; }
};

// Serves a noted stop (the terminal given back, the process stopped, the
// run's mode taken up again once continued, which counts as a continue),
// then takes the noted terminal events, leaving none noted. For the console,
// between two frames, on the run's thread.
TerminalEvents TakeTerminalEvents();

// Whoever shows the terminal: called on the run's thread while a wait for
// keys is woken by a terminal event, or the process comes to the foreground.
// `context` is passed back. Null removes the handler.
using TerminalEventHandler = void (*)(void* context);
void SetTerminalEventHandler(TerminalEventHandler handler, void* context);

// Serves a noted stop, then calls the handler set with
// SetTerminalEventHandler (or, without one, just takes the events). For the
// waits of the host layer.
void DispatchTerminalEvents();

// DispatchTerminalEvents, when a stop, a continue or a resize has come: for
// long work on the run's thread, between two of its steps (each whole-line
// commit of a job), so that a stop acts and the screen comes back after a
// continue or a resize without waiting for the next wait or console write.
// As cheap as TerminationPending and under the same rule: call it as often
// as wanted, at least every 50 ms or so.
void DispatchNotedTerminalEvents();

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), at most
// `milliseconds` (negative: without limit), with the handled signals let in
// for the wait alone. Returns true when ready (also for an error or a hang-up
// on `fd`, which the read or write that follows reports), false when the
// time is up or the wait fails. On the run's thread, when it would have to
// wait and an ending signal has come, it does not come back: the
// EndingCleanup runs and the process ends by the signal, since nothing else
// could end the wait. Terminal events stay noted for the safe points. On any
// other thread it is a plain wait.
bool WaitUntilReady(int fd, short events, int milliseconds);

// The ppoll of the waits for keys: `fds` as poll takes them, with the
// handled signals let in for the wait alone. Returns what poll returns; -1
// with errno EINTR when a signal was noted meanwhile. For the terminal's
// key wait, which serves the events itself.
int PollWithSignals(struct pollfd* fds, nfds_t count, int milliseconds);

// True when an ending signal has come; no look at the pending signals.
bool EndingSignalNoted();

// The EndingCleanup, once, and the end of the process by the noted ending
// signal; for the waits of the run's thread that cannot go on. Returns only
// when none is noted, or on any other thread.
void EndForNotedSignal();

// Looks for a pending ending signal, as cheaply as TerminationPending, and
// when one has come ends the process as EndForNotedSignal does (the
// EndingCleanup closes every channel first). For long stretches of work on
// the run's thread that reach no whole line to end at, at a moment where
// every channel holds only what it may keep. Returns only when none has come,
// or on any other thread.
void EndForPendingSignal();

}  // namespace host

#endif  // QUILMAR_HOST_SIGNALS_H_
