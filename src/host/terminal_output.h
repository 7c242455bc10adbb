#ifndef QUILMAR_HOST_TERMINAL_OUTPUT_H_
#define QUILMAR_HOST_TERMINAL_OUTPUT_H_

// Where the run's console bytes end up: the writes to standard output and to
// the terminal, whether a descriptor reaches an ordinary file, and whether a
// path names the terminal the run is shown on.
//
// Every write here goes on after interruptions, and none blocks where an
// ending signal could not end the run: a pipe, a FIFO or a device that takes
// nothing is waited for with WaitUntilReady. There are three forms, for
// three kinds of caller:
// - ConsoleStream, for the console's own descriptors, written many times a
//   run (every job line): what the descriptor is, is learnt once.
// - WriteAllOrError, for a single write whose errno the caller needs (a
//   device channel on standard output turns it into a run-time error).
// - WriteAll, for the few texts whose failure has nobody to be told to but
//   the caller's own yes or no (the answer to an argument, the report of a
//   run that could not be built).

#include <string>
#include <string_view>

namespace host {

// One of the console's descriptors, with what it is learnt once. An
// ordinary file, and a device of the kernel's memory (the null device and
// its kin, which take every byte at once), are written straight away, as
// they never wait; anything else
// is waited for before every piece, which goes in pieces of at most PIPE_BUF
// (as WriteAllOrError does), unless the stream has a description of its own
// that does not block (StandardOutput). The descriptor is not owned.
class ConsoleStream {
 public:
  explicit ConsoleStream(int fd);

  // Standard output, made ready for many writes: a pipe, a FIFO or a
  // terminal there is opened again without blocking and the new description
  // put in place of the old one on descriptor 1 (the one shared with other
  // processes is left as it was), so that a write is tried at once and waits
  // for room only when it meets EAGAIN. Where that cannot be had (a socket,
  // another device, no /proc, no free descriptor), as ConsoleStream(1).
  // Call once, before any other thread is started.
  static ConsoleStream StandardOutput();

  // Writes all of `bytes`. Returns 0, or the errno of the first failure; a
  // write that takes nothing without saying why counts as EIO.
  int Write(std::string_view bytes) const;

  int fd() const { return fd_; }
  bool ordinaryFile() const { return kind_ == Kind::OrdinaryFile; }
  // Whether each piece waits for room before it is written.
  bool waitsBeforeWrite() const { return kind_ == Kind::WaitBeforeWrite; }

 private:
  enum class Kind {
    OrdinaryFile,     // written at once
    NeverWaits,       // a device that takes every byte at once: written at once
    NonBlocking,      // tried at once, waited for after EAGAIN
    WaitBeforeWrite,  // waited for before every piece
  };
  ConsoleStream(int fd, Kind kind) : fd_(fd), kind_(kind) {}

  int fd_;
  Kind kind_;
};

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the first
// failure; a write that takes nothing without saying why counts as EIO. What
// `fd` is, is asked at every call: to anything but an ordinary file the bytes
// go in pieces of at most PIPE_BUF, each after a wait for room.
int WriteAllOrError(int fd, std::string_view bytes);

// WriteAllOrError for a caller that needs only whether all bytes went out.
bool WriteAll(int fd, std::string_view bytes);

// True when `fd` is open on an ordinary file, where a refusal for space is a
// full medium rather than a device failure.
bool IsOrdinaryFile(int fd);

// True when `a` and `b` are both open on the same terminal, also when one
// of them is /dev/tty and the other the controlling terminal it stands for.
bool SameTerminal(int a, int b);

// True when `path` names a character device that is the run's own terminal:
// the controlling terminal (also as /dev/tty or a link to either), or the
// terminal on standard input, output or error. Nothing else is opened; the
// node is opened without waiting and without becoming a controlling terminal,
// and closed again.
bool NamesRunTerminal(const std::string& path);

}  // namespace host

#endif  // QUILMAR_HOST_TERMINAL_OUTPUT_H_
