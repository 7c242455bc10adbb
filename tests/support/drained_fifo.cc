/*
 * Makes a FIFO and gathers what a writer puts into it, through one non-blocking descriptor that
 * all reads share.
 */
#include "support/drained_fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/wait_until.h"

namespace testing_support {

DrainedFifo::DrainedFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0666) != 0) return;
  // Without O_NONBLOCK this open would wait for a writer to appear.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

DrainedFifo::~DrainedFifo() { Close(); }

void DrainedFifo::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

long DrainedFifo::Drain() {
  char chunk[65536];
  const ssize_t got = read(fd_, chunk, sizeof chunk);
  if (got > 0) drained_.append(chunk, static_cast<std::size_t>(got));
  return got;
}

bool DrainedFifo::WaitForBytes() {
  return WaitUntil([&] {
    Drain();
    return !drained_.empty();
  });
}

void DrainedFifo::ReadToTheEnd() {
  for (;;) {
    pollfd wait = {fd_, POLLIN, 0};
    poll(&wait, 1, 100);
    const long got = Drain();
    // EAGAIN means a writer is there but idle; 0 means none is, so a call before the writer opens
    // ends at once.
    if (got == 0 || (got < 0 && errno != EAGAIN)) break;
  }
}

}  // namespace testing_support
