/*
 * Drives printer and serial device nodes through non-blocking descriptors. A read or write is
 * tried first, and only when the device would block does it wait in poll, where a timeout or an
 * ending signal can break in. Line settings are checked against one speed table, which serves both
 * the query and the setup.
 */
#include "host/posix_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/signals.h"

namespace host {

namespace {

struct SpeedRow {
  long speed;
  speed_t code;
};

// Pairs each speed in bits per second with its termios constant; a speed without a row here is
// refused with EINVAL by SetSerialLine.
constexpr SpeedRow kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// Waits up to `milliseconds` for `events` on `fd`. Returns 0, ETIMEDOUT, or
// an errno (EIO when the device hangs up or reports an error). Called when
// the device would block: an ending signal, noted or coming meanwhile, ends
// the run here (EndBySignal).
int WaitFor(int fd, short events, int milliseconds) {
  struct pollfd watch = {fd, events, 0};
  for (;;) {
    if (EndingSignalPending()) EndBySignal();
    int ready = PollWithSignals(&watch, 1, milliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    // Readiness is tested before hang-up and error, so bytes that arrived along with a hang-up are
    // still read.
    if ((watch.revents & events) != 0) return 0;
    if ((watch.revents & POLLHUP) != 0 && (events & POLLIN) != 0) return 0;  // read sees the end
    return (watch.revents & POLLNVAL) != 0 ? EBADF : EIO;
  }
}

}  // namespace

int OpenDeviceNode(const std::string& path, bool forReading, int& fd) {
  // O_NONBLOCK stays set after the open, so that a stalled transfer returns EAGAIN and the waiting
  // is left to WaitFor.
  int flags = (forReading ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (;;) {
    fd = open(path.c_str(), flags);
    if (fd >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// The timeout starts anew after each partial write: if 4 of 10 bytes go, the next write offers the
// 6 from offset 4. On failure the caller isn't told how many bytes went.
int WriteDeviceBytes(int fd, std::string_view bytes, int milliseconds) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    int waited = WaitFor(fd, POLLOUT, milliseconds);
    if (waited != 0) return waited;
  }
  return 0;
}

Transfer ReadDeviceBytes(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = read(fd, buffer, size);
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, errno};
    int waited = WaitFor(fd, POLLIN, -1);
    if (waited != 0) return {0, waited};
  }
}

int BytesWaiting(int fd, long& count) {
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) return errno;
  count = waiting;
  return 0;
}

bool IsSerialSpeed(long speed) {
  for (const SpeedRow& row : kSpeeds) {
    if (row.speed == speed) return true;
  }
  return false;
}

int SetSerialLine(int fd, const SerialLine& line) {
  if (!isatty(fd)) return ENOTTY;
  speed_t code = 0;
  bool known = false;
  for (const SpeedRow& row : kSpeeds) {
    if (row.speed == line.speed) {
      code = row.code;
      known = true;
    }
  }
  if (!known) return EINVAL;
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return errno;
  cfmakeraw(&settings);
  // The size bits must be cleared before one is chosen: cfmakeraw leaves CS8 set, and CS7 merged
  // into it would still mean 8 bits.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem control lines, and CREAD enables the receiver.
  settings.c_cflag |= CLOCAL | CREAD;
  switch (line.dataBits) {
    case 5: settings.c_cflag |= CS5; break;
    case 6: settings.c_cflag |= CS6; break;
    case 7: settings.c_cflag |= CS7; break;
    default: settings.c_cflag |= CS8; break;
  }
  if (line.parity == 'E') settings.c_cflag |= PARENB;
  // PARODD only selects the kind of parity; PARENB turns it on.
  if (line.parity == 'O') settings.c_cflag |= PARENB | PARODD;
  if (line.stopBits == 2) settings.c_cflag |= CSTOPB;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, code) != 0 || cfsetospeed(&settings, code) != 0) return errno;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return errno;
  return 0;
}

int CloseDeviceNode(int fd) {
  // An interrupted close isn't repeated, since Linux has already released the descriptor and its
  // number may be in use again.
  if (close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace host
