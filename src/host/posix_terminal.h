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

// Opens the controlling terminal for writing the screen and reading keys;
// -1 when the process has none. The descriptor lives to the end of the run.
int OpenControllingTerminal();

// The terminal's size in columns and rows; false when it cannot be told.
bool TerminalSize(int fd, int& columns, int& rows);

// Saves the settings of the terminal on `fd` and puts it into the run's mode:
// no echo, no line buffering, no signal keys, no flow control, so that every
// key, Ctrl-C included, waits as bytes in the type-ahead. The saved settings
// come back through RestoreTerminal, which every way out calls.
// Returns false when `fd` is no terminal or its settings cannot be changed.
bool EnterRunMode(int fd);

// Bytes written to the terminal on every way out, before its settings come
// back (showing the cursor, its shape). Copied; at most 255 bytes are kept.
void SetExitSequence(int fd, std::string_view bytes);

// Writes the exit sequence and restores the saved settings. Safe to call more
// than once and from a signal handler.
void RestoreTerminal();

// Writes all of `bytes` to `fd`, going on after interruptions; the first
// failure ends the attempt. Returns false when not all bytes were written.
bool WriteAll(int fd, std::string_view bytes);

// Waits up to `milliseconds` (negative: without limit) for bytes to read.
bool WaitForInput(int fd, int milliseconds);

// Reads what is there, up to `size` bytes; 0 at the end of input, -1 on failure.
long ReadSome(int fd, char* buffer, std::size_t size);

// Drops the bytes that wait in the terminal's type-ahead.
void FlushInput(int fd);

// Sleeps for `milliseconds`.
void Pause(int milliseconds);

}  // namespace host

#endif  // QUILMAR_HOST_POSIX_TERMINAL_H_
