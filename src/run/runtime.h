#ifndef QUILMAR_RUN_RUNTIME_H_
#define QUILMAR_RUN_RUNTIME_H_

// The objects of one run and its stop state, and the three ways out of it.

#include <cstdint>

#include "base/runtime_error.h"
#include "channels/file_channel.h"
#include "console/console.h"
#include "console/keyboard.h"

namespace run {

// One instance for the whole run.
struct StopState {
  std::uint8_t exitStatus = 0;
  int pendingStop = 0;  // the stop in progress: 0, an error code, or kBreakStop
  bool stdinIsConsole = false;
  bool stdoutIsConsole = false;
};

inline constexpr int kBreakStop = 256;  // pendingStop of a break, beyond every error code
inline constexpr int kErrorStatus = 255;       // the exit status of an error stop
inline constexpr int kExitPromptPauseMs = 250;  // before the exit prompt reads its key

// The run's objects, built by RunProgram and passed down by reference.
struct Runtime {
  StopState stop;
  channels::ChannelTable& channels;
  console::Console& console;
  console::Keyboard& keyboard;
};

// Thrown once a way out has done its sequence; RunProgram returns `status`.
struct RunEnded {
  int status;
};

// The start-up step, run once before anything else: puts /dev/null on a
// standard descriptor that is closed, tells whether the
// standard streams are the console (a terminal), installs the run's signals
// on the calling thread, the run's own (host::InstallRunSignals), and puts a
// console keyboard into the run's mode, so that Ctrl-C waits in the
// type-ahead as the byte 3. `terminalFd` gets the controlling terminal that
// shows the screen, or -1. On a dumb terminal (TERM unset or "dumb", no
// cursor addressing), `dumbTerminal` is set and standard output does not
// count as the console: the texts take the standard-output route, while
// standard input stays the keyboard (where an LF typed is Enter, as such
// terminals may send it).
StopState StartUp(int& terminalFd, bool& dumbTerminal);

// Closes all channels and ends the run with status 0, writing nothing. A
// failing close turns it into an error stop.
[[noreturn]] void NormalEnd(Runtime& runtime);

// Ends the run after Ctrl-C or Ctrl-Break: "*Break*" at the cursor, all
// channels closed, the exit prompt; status 0.
[[noreturn]] void BreakStop(Runtime& runtime);

// The error stop for `error`: the report line, all channels closed (a second
// report line for each that fails), the exit prompt. Returns the exit status.
int ErrorStop(Runtime& runtime, const base::RuntimeError& error);

// "Hit any key to return to system" and one key, when a stop is in progress
// and both standard streams are the console; otherwise nothing.
void ExitPrompt(Runtime& runtime);

}  // namespace run

#endif  // QUILMAR_RUN_RUNTIME_H_
