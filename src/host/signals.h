#ifndef QUILMAR_HOST_SIGNALS_H_
#define QUILMAR_HOST_SIGNALS_H_

// The run's signals, taken by the run's own thread only. Every signal the
// program handles stays blocked on that thread; it is let in only inside the
// host's waits (ppoll, with the handled signals unblocked for the wait alone)
// and, a few times a second at most, by the cheap looks below. The handlers
// do nothing but note the signal: an ending signal, a stop from outside, a
// continue, a window resize. What the notes mean is carried out on the run's
// thread at its safe points (SafePoint): each whole-line commit of a job,
// each block a disk file's channel reads, each key the keyboard takes, the
// console between two frames; and in every wait that could not end
// otherwise. No descriptor is held for any of this.
//
// An ending signal ends the run one way only, EndBySignal: the run's
// cleanup (SignalClient::CloseForEnding) once, the terminal given back, and
// the end of the process by the signal.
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
// SIGQUIT end the run (EndBySignal); SIGTSTP stops it, with the terminal
// given back first; SIGCONT and SIGWINCH are terminal events. An ending
// signal or SIGTSTP that was ignored at start (nohup, a background job of a
// shell without job control) stays ignored. Call once, before any other
// thread is started.
void InstallRunSignals();

// What the run does for the signals its thread serves. The run implements
// it and sets it with SetSignalClient; both calls come on the run's thread.
class SignalClient {
 public:
  // Before the end by an ending signal: closes every channel of the run,
  // writing out what they hold where it still can be, and reports a close
  // that fails. Called at most once per process; must not throw. A wait
  // inside it that cannot go on ends the process at once.
  virtual void CloseForEnding() noexcept = 0;
  // A stop is over, or the window changed its size: the terminal is shown
  // again.
  virtual void ShowTerminal() = 0;

 protected:
  ~SignalClient() = default;
};

// Null removes the client; not owned.
void SetSignalClient(SignalClient* client);

// The look: true when a SIGTERM, SIGHUP or SIGQUIT has come, also one that
// is still blocked and pending. Changes nothing in the run. An atomic load,
// and on the run's thread, while none is noted, a look at its pending
// signals (a system call): for a look now and then (a round of the pool,
// the end of the run); SafePoint is the one for every line. On any other
// thread only a signal already noted counts.
bool EndingSignalPending();

// The one way to end by a signal, once EndingSignalPending has said so: the
// client's CloseForEnding (once, also when this is reached again from inside
// it), the terminal given back (RestoreTerminalForExit), and the end of the
// process by the ending signal that came first, so that its parent sees it
// die of it (status 128 + n in a shell). On the run's thread.
[[noreturn]] void EndBySignal();

// A safe point of the run's thread: a noted stop is served (the terminal
// given back, the process stopped, the run's mode taken up again once
// continued), the terminal is shown again after a continue or a resize
// (SignalClient::ShowTerminal), and when an ending signal is pending the
// run ends by it (EndBySignal). Cheap enough for every whole line: an
// atomic load, a read of the coarse clock, and a look at the pending signals
// at most once per tick of that clock (a few milliseconds) or every 64
// calls. Call it as often as wanted, and at least every 50 ms or so in any
// loop that can run long, for a signal to act that soon.
// Does nothing on any other thread.
void SafePoint();

// SafePoint without the end: for a round of the run's thread that may not
// end the run there and then (the pool, while other threads still write),
// which looks with EndingSignalPending and hands the signal back to a safe
// point.
void ServeTerminalEvents();

// What happened to the terminal since the events were last taken.
struct TerminalEvents {
  bool continued = false;  // the process went on after a stop
  bool resized = false;    // the window changed its size
  bool Any() const { return continued || resized; }
};

// Serves a noted stop, then takes the noted terminal events, leaving none
// noted. For the console, between two frames, on the run's thread.
TerminalEvents TakeTerminalEvents();

// Notes a continue without a SIGCONT: the process came back to the
// foreground of its terminal while it waited. Served at the next safe point.
void NoteContinued();

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), at most
// `milliseconds` (negative: without limit), with the handled signals let in
// for the wait alone. Returns true when ready (also for an error or a hang-up
// on `fd`, which the read or write that follows reports), false when the
// time is up or the wait fails. A wait that is ready goes on although an
// ending signal has come: the signal is for a safe point, not for every
// write of a way out. On the run's thread, when it would have to wait and an
// ending signal has come, it does not come back: the run ends by the signal
// (EndBySignal), since nothing else could end the wait. Terminal events stay
// noted for the safe points. On any other thread it is a plain wait.
bool WaitUntilReady(int fd, short events, int milliseconds);

// The ppoll of the host's own waits (the key wait, a device's wait): `fds`
// as poll takes them (none, for a pause), with the handled signals let in
// for the wait alone. Returns what poll returns; -1 with errno EINTR when a
// signal was noted meanwhile. The caller serves what was noted.
int PollWithSignals(struct pollfd* fds, nfds_t count, int milliseconds);

}  // namespace host

#endif  // QUILMAR_HOST_SIGNALS_H_
