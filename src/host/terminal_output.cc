#include "host/terminal_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/signals.h"

namespace host {

int WriteAllOrError(int fd, std::string_view bytes) {
  // A pipe, a FIFO or a device may not take the bytes: the writes wait for
  // room where an ending signal can end the run, and are never larger than
  // a pipe takes at once, so that none blocks past the wait.
  const bool mayBlock = !IsOrdinaryFile(fd);
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t piece = bytes.size() - done;
    if (mayBlock) {
      errno = 0;
      if (!WaitUntilReady(fd, POLLOUT, -1)) return errno != 0 ? errno : EIO;
      piece = std::min<std::size_t>(piece, PIPE_BUF);
    }
    ssize_t put = write(fd, bytes.data() + done, piece);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return put < 0 ? errno : EIO;
    }
  }
  return 0;
}

bool IsOrdinaryFile(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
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
