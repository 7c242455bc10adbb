#include "host/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/signals.h"

namespace host {

namespace {

// Process-wide because signal handlers need them; touched only here.
struct termios savedSettings;
struct termios runSettings;
volatile int savedFd = -1;
volatile sig_atomic_t runModeInForce = 0;
char exitSequence[256];
volatile std::size_t exitSequenceLength = 0;
volatile int exitSequenceFd = -1;
volatile sig_atomic_t cursorMidRow = 0;

// How often a wait in the background looks whether the process has come to
// the foreground without being told by SIGCONT.
constexpr int kBackgroundRecheckMs = 500;

bool InForeground(int fd) {
  pid_t group = tcgetpgrp(fd);
  return group == -1 || group == getpgrp();
}

// tcsetattr with SIGTTOU held back: a process that has just left the
// foreground is never stopped inside a handler for it.
bool ApplySettings(int fd, const struct termios& settings) {
  sigset_t block;
  sigset_t saved;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &saved);
  bool done = tcsetattr(fd, TCSADRAIN, &settings) == 0;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return done;
}

// The exit sequence, after a fresh row when the cursor stands mid-row. A
// failed write is let be: a terminal that is gone has nobody to show it to.
void WriteExitSequence() {
  int out = exitSequenceFd;
  if (out < 0 || exitSequenceLength == 0) return;
  if (cursorMidRow) {
    WriteAll(out, "\r\n");
    cursorMidRow = 0;
  }
  WriteAll(out, std::string_view(exitSequence, exitSequenceLength));
}

// The process may touch the terminal: either the run's own terminal is in
// the foreground or it has none.
bool TerminalIsOurs() {
  int fd = savedFd >= 0 ? savedFd : exitSequenceFd;
  return fd < 0 || InForeground(fd);
}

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

bool IsDumbTerminal() {
  const char* name = getenv("TERM");
  return name == nullptr || *name == '\0' || std::strcmp(name, "dumb") == 0;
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

bool EnterRunMode(int fd, bool lineFeedEnters) {
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return false;
  savedSettings = settings;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_iflag &=
      ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  if (lineFeedEnters) settings.c_iflag |= INLCR;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  runSettings = settings;
  runModeInForce = 0;
  savedFd = fd;
  if (!InForeground(fd)) return true;  // taken up once in the foreground
  if (!ApplySettings(fd, runSettings)) {
    savedFd = -1;
    return false;
  }
  runModeInForce = 1;
  return true;
}

bool MayUseTerminal(int fd) {
  if (!InForeground(fd)) return false;
  if (savedFd >= 0 && !runModeInForce) ResumeRunMode();
  return true;
}

void ResumeRunMode() {
  int fd = savedFd;
  if (fd < 0 || !InForeground(fd)) return;
  if (ApplySettings(fd, runSettings)) runModeInForce = 1;
}

void LeaveRunMode() {
  if (!TerminalIsOurs()) return;
  WriteExitSequence();
  int fd = savedFd;
  if (fd >= 0) ApplySettings(fd, savedSettings);
  runModeInForce = 0;
}

void SetExitSequence(int fd, std::string_view bytes) {
  exitSequenceLength = 0;
  std::size_t length = bytes.size() < sizeof exitSequence ? bytes.size() : sizeof exitSequence - 1;
  std::memcpy(exitSequence, bytes.data(), length);
  exitSequenceFd = fd;
  exitSequenceLength = length;
}

void SetCursorMidRow(bool midRow) { cursorMidRow = midRow ? 1 : 0; }

void RestoreTerminal() {
  const bool ours = TerminalIsOurs();
  // Forgotten before the settings go back, so that a SIGCONT that comes in
  // between finds no run mode to take up again.
  const int fd = savedFd;
  savedFd = -1;
  runModeInForce = 0;
  if (ours) {
    WriteExitSequence();
    if (fd >= 0) ApplySettings(fd, savedSettings);
  }
  exitSequenceLength = 0;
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
  const int events = TerminalEventFd();
  if (fd != savedFd || events < 0) {
    struct pollfd watch = {fd, POLLIN, 0};
    for (;;) {
      int ready = poll(&watch, 1, milliseconds);
      if (ready >= 0) return ready > 0;
      if (errno != EINTR) return false;
    }
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  bool wasForeground = true;
  for (;;) {
    bool foreground = MayUseTerminal(fd);
    if (foreground && !wasForeground) DispatchTerminalEvents();  // back without a SIGCONT
    wasForeground = foreground;
    int timeout = milliseconds;
    if (milliseconds >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    if (!foreground && (timeout < 0 || timeout > kBackgroundRecheckMs)) {
      timeout = kBackgroundRecheckMs;
    }
    // In the background the terminal is not watched: a read there would stop the process.
    struct pollfd watch[2] = {{events, POLLIN, 0}, {foreground ? fd : -1, POLLIN, 0}};
    int ready = poll(watch, 2, timeout);
    if (ready < 0) {
      if (errno != EINTR) return false;
      DispatchTerminalEvents();
      continue;
    }
    if (watch[0].revents != 0) {
      DispatchTerminalEvents();
      continue;
    }
    if (watch[1].revents != 0) return true;
    if (milliseconds >= 0 && Clock::now() >= deadline) return false;
  }
}

long ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    if (fd == savedFd && TerminalEventFd() >= 0 && !WaitForInput(fd, -1)) return -1;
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
