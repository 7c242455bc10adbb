#ifndef QUILMAR_HOST_POSIX_TERMINAL_H_
#define QUILMAR_HOST_POSIX_TERMINAL_H_

// The terminal as the host sees it: whether a stream is one, its size, its
// mode for the run, and raw bytes in and out. Nothing here knows of screens
// or keys.

#include <cstddef>
#include <string_view>

namespace host {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

bool IsTerminal(int fd);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the run opens later takes the place of a standard stream.
// Run first, before anything else opens a descriptor.
void OpenMissingStandardStreams();

// True when the environment's TERM names no terminal that knows cursor
// addressing: unset, empty or "dumb" (as shells inside editors set it).
bool IsDumbTerminal();

// Opens the controlling terminal for writing the screen and reading keys;
// -1 when the process has none. The descriptor lives to the end of the run.
int OpenControllingTerminal();

// The terminal's size in columns and rows; false when it cannot be told.
bool TerminalSize(int fd, int& columns, int& rows);

// Saves the settings of the terminal on `fd` and puts it into the run's mode:
// no echo, no line buffering, no signal keys, no flow control, so that every
// key, Ctrl-C included, waits as bytes in the type-ahead. With `lineFeedEnters`
// an LF typed reads as CR (Enter), for terminals that send LF for Enter. The
// saved settings come back through RestoreTerminalForExit, which every way
// out calls.
// In a background process group the mode waits until the process is in the
// foreground (MayUseTerminal, ResumeRunMode). Returns false when `fd` is no
// terminal or its settings cannot be had.
bool EnterRunMode(int fd, bool lineFeedEnters = false);

// True unless the process is in a background process group of the terminal
// on `fd`, where touching it would stop the process (a descriptor that is no
// controlling terminal has no foreground and gives true). In the foreground,
// the run's mode is first put back when it is not in force.
bool MayUseTerminal(int fd);

// Puts the run's mode back when the process is in the foreground of the
// terminal; for a continue after a stop.
void ResumeRunMode();

// Gives the terminal back for a stop: the exit sequence (with a fresh row
// first when the cursor stands in a row's text) and the saved settings, when
// the process is in the foreground; the run's mode can be taken up again.
void LeaveRunMode();

// Bytes written to the terminal on every way out, before its settings come
// back (showing the cursor, its shape). Copied; at most 255 bytes are kept.
void SetExitSequence(int fd, std::string_view bytes);

// Whether the terminal's cursor stands where a message of the shell would
// run on after text of the run; if so, the restore of a signal begins a
// fresh row.
void SetCursorMidRow(bool midRow);

// The terminal as the run found it, for the end of the process: writes the
// exit sequence (after a fresh row when the cursor stands mid-row; given up
// when the terminal takes no bytes) and restores the saved settings, when
// the process may use the terminal; from a background process group it
// leaves the terminal to the shell. The run's mode is forgotten, so nothing
// takes it up again. Safe to call more than once.
void RestoreTerminalForExit();

// Waits up to `milliseconds` (negative: without limit) for bytes to read,
// as WaitUntilReady does. On the terminal in the run's mode the wait is the
// run's key wait and a safe point (SafePoint): an ending signal ends the run
// there, a stop, a continue and a resize are served as they come, and while
// the process is in the background it waits for the foreground without
// reading.
bool WaitForInput(int fd, int milliseconds);

// Reads what is there, up to `size` bytes, after WaitForInput; 0 at the end
// of input, -1 on failure.
long ReadSome(int fd, char* buffer, std::size_t size);

// Drops the bytes that wait in the terminal's type-ahead.
void FlushInput(int fd);

// Sleeps for `milliseconds`.
void Pause(int milliseconds);

}  // namespace host

#endif  // QUILMAR_HOST_POSIX_TERMINAL_H_
