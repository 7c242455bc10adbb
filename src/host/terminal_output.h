#ifndef QUILMAR_HOST_TERMINAL_OUTPUT_H_
#define QUILMAR_HOST_TERMINAL_OUTPUT_H_

// What the run needs to know about where its console bytes end up: a write
// that says why it failed, whether a descriptor reaches an ordinary file, and
// whether a path names the terminal the run is shown on.

#include <string>
#include <string_view>

namespace host {

// Writes all of `bytes` to `fd`, going on after interruptions. Returns 0, or
// the errno of the first failure; a write that takes nothing without saying
// why counts as EIO. To a pipe, a FIFO or a device the bytes go in pieces of
// at most PIPE_BUF, each after a wait for room (WaitUntilReady), so that an
// ending signal ends a run whose output nobody reads.
int WriteAllOrError(int fd, std::string_view bytes);

// True when `fd` is open on an ordinary file, where a refusal for space is a
// full medium rather than a device failure.
bool IsOrdinaryFile(int fd);

// True when `path` names a character device that is the run's own terminal:
// the controlling terminal (also as /dev/tty or a link to either), or the
// terminal on standard input, output or error. Nothing else is opened; the
// node is opened without waiting and without becoming a controlling terminal,
// and closed again.
bool NamesRunTerminal(const std::string& path);

}  // namespace host

#endif  // QUILMAR_HOST_TERMINAL_OUTPUT_H_
