#ifndef QUILMAR_RUN_PROGRAM_H_
#define QUILMAR_RUN_PROGRAM_H_

// The program's shell: the start-up step, the run's objects, and the one
// place that catches the stop of a run. quilmar and its test programs all
// start and end through it, so they end alike.

#include <functional>

#include "run/runtime.h"

namespace run {

// Runs the start-up step, builds the run's objects (console, keyboard,
// channels) and calls `body` with them. Every way out ends here: a way out
// that has done its sequence, an error stop for a RuntimeError, "Out of
// string space" for exhausted memory, and "Internal error" for any other
// failure of the program; then the terminal is left as it was found.
// While `body` runs, the run answers the host's signals (host::SignalClient):
// before the end by an ending signal it closes every channel, reporting a
// close that fails on standard output, and after a stop or a resize it has
// the console draw the screen again. An ending signal that comes during a
// way out ends the process once that way out is done. Returns the exit
// status.
int RunProgram(const std::function<void(Runtime&)>& body);

}  // namespace run

#endif  // QUILMAR_RUN_PROGRAM_H_
