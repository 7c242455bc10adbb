#include "host/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// Process-wide because signal handlers need them; touched only here.
struct termios savedSettings;
volatile int savedFd = -1;
char exitSequence[256];
volatile std::size_t exitSequenceLength = 0;
volatile int exitSequenceFd = -1;

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() gives the lowest free descriptor, which is `fd` itself, as the
    // ones below it are open by now.
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

int OpenControllingTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && !IsTerminal(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool TerminalSize(int fd, int& columns, int& rows) {
  struct winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool EnterRunMode(int fd) {
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return false;
  savedSettings = settings;
  savedFd = fd;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    savedFd = -1;
    return false;
  }
  return true;
}

void SetExitSequence(int fd, std::string_view bytes) {
  exitSequenceLength = 0;
  std::size_t length = bytes.size() < sizeof exitSequence ? bytes.size() : sizeof exitSequence - 1;
  std::memcpy(exitSequence, bytes.data(), length);
  exitSequenceFd = fd;
  exitSequenceLength = length;
}

void RestoreTerminal() {
  int out = exitSequenceFd;
  std::size_t length = exitSequenceLength;
  exitSequenceLength = 0;
  if (out >= 0 && length > 0) {
    std::size_t done = 0;
    while (done < length) {
      ssize_t put = write(out, exitSequence + done, length - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // The terminal is gone; there is nobody left to show it to.
      }
    }
  }
  int fd = savedFd;
  if (fd >= 0) {
    tcsetattr(fd, TCSADRAIN, &savedSettings);
    savedFd = -1;
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool WaitForInput(int fd, int milliseconds) {
  struct pollfd watch = {fd, POLLIN, 0};
  for (;;) {
    int ready = poll(&watch, 1, milliseconds);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

long ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = read(fd, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

void FlushInput(int fd) { tcflush(fd, TCIFLUSH); }

void Pause(int milliseconds) {
  struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace host
