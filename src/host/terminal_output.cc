#include "host/terminal_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/signals.h"

namespace host {

namespace {

// Writes all of `bytes`; with `waitFirst`, each piece only after a wait for
// room and never larger than a pipe takes at once, so that none blocks past
// the wait. A descriptor that does not block is waited for when it is full.
int WriteAllTo(int fd, std::string_view bytes, bool waitFirst) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t piece = bytes.size() - done;
    if (waitFirst) {
      errno = 0;
      if (!WaitUntilReady(fd, POLLOUT, -1)) return errno != 0 ? errno : EIO;
      piece = std::min<std::size_t>(piece, PIPE_BUF);
    }
    ssize_t put = write(fd, bytes.data() + done, piece);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      errno = 0;
      if (!WaitUntilReady(fd, POLLOUT, -1)) return errno != 0 ? errno : EIO;
    } else {
      return put < 0 ? errno : EIO;
    }
  }
  return 0;
}

// The kernel's memory devices (null, zero, full, the random ones) share
// one major number, and a write to any of them takes its bytes at once or
// fails at once: nothing is gained by waiting for room first.
constexpr unsigned kMemoryDevices = 1;

bool IsMemoryDevice(const struct stat& status) {
  return S_ISCHR(status.st_mode) && major(status.st_rdev) == kMemoryDevices;
}

}  // namespace

ConsoleStream::ConsoleStream(int fd) : fd_(fd), kind_(Kind::WaitBeforeWrite) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return;
  if (S_ISREG(status.st_mode)) kind_ = Kind::OrdinaryFile;
  if (IsMemoryDevice(status)) kind_ = Kind::NeverWaits;
}

ConsoleStream ConsoleStream::StandardOutput() {
  constexpr int kOut = 1;
  struct stat status {};
  if (fstat(kOut, &status) != 0) return ConsoleStream(kOut, Kind::WaitBeforeWrite);
  if (S_ISREG(status.st_mode)) return ConsoleStream(kOut, Kind::OrdinaryFile);
  if (IsMemoryDevice(status)) return ConsoleStream(kOut, Kind::NeverWaits);
  // Only what is safe to open twice: a pipe or FIFO, or a terminal. Another
  // device might act on being opened (a tape, a serial line).
  if (!S_ISFIFO(status.st_mode) && isatty(kOut) != 1) {
    return ConsoleStream(kOut, Kind::WaitBeforeWrite);
  }
  // A fresh open of the same node gives a description of its own, whose
  // O_NONBLOCK no other process sees. A FIFO with no reader left refuses it
  // (ENXIO); its writes fail as they would have.
  int fresh = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fresh < 0) return ConsoleStream(kOut, Kind::WaitBeforeWrite);
  struct stat opened {};
  const bool same = fstat(fresh, &opened) == 0 && opened.st_dev == status.st_dev &&
                    opened.st_ino == status.st_ino && opened.st_rdev == status.st_rdev;
  const bool placed = same && dup2(fresh, kOut) == kOut;
  close(fresh);
  return ConsoleStream(kOut, placed ? Kind::NonBlocking : Kind::WaitBeforeWrite);
}

int ConsoleStream::Write(std::string_view bytes) const {
  return WriteAllTo(fd_, bytes, kind_ == Kind::WaitBeforeWrite);
}

int WriteAllOrError(int fd, std::string_view bytes) {
  return WriteAllTo(fd, bytes, !IsOrdinaryFile(fd));
}

bool WriteAll(int fd, std::string_view bytes) { return WriteAllOrError(fd, bytes) == 0; }

bool IsOrdinaryFile(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool SameTerminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (isatty(a) != 1 || isatty(b) != 1 || fstat(a, &first) != 0 || fstat(b, &second) != 0) {
    return false;
  }
  if (first.st_rdev == second.st_rdev) return true;
  // /dev/tty is a node of its own that stands for the controlling terminal;
  // only that terminal answers for its session.
  const pid_t session = tcgetsid(a);
  return session != -1 && session == tcgetsid(b);
}

bool NamesRunTerminal(const std::string& path) {
  struct stat node {};
  if (stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ours = false;
  struct stat opened {};
  if (isatty(fd) == 1 && fstat(fd, &opened) == 0) {
    // Only the controlling terminal answers for its foreground; a terminal
    // that is not the process's own refuses the question.
    ours = tcgetpgrp(fd) != -1;
    for (int standard = 0; standard <= 2 && !ours; ++standard) {
      struct stat stream {};
      ours = isatty(standard) == 1 && fstat(standard, &stream) == 0 &&
             S_ISCHR(stream.st_mode) && stream.st_rdev == opened.st_rdev;
    }
  }
  close(fd);
  return ours;
}

}  // namespace host
