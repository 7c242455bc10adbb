#ifndef QUILMAR_HOST_SIGNALS_H_
#define QUILMAR_HOST_SIGNALS_H_

// The run's signal dispositions: Ctrl-C's signal does nothing, and the
// signals that end a process restore the terminal before they do.

namespace host {

// SIGINT is ignored for the whole run; SIGTERM, SIGHUP and SIGQUIT restore the
// terminal (RestoreTerminal) and then end the process as that signal would.
// SIGPIPE is ignored, so a closed pipe shows as a failed write.
void InstallRunSignals();

}  // namespace host

#endif  // QUILMAR_HOST_SIGNALS_H_
