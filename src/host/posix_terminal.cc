#include "host/posix_terminal.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/signals.h"

namespace host {

namespace {

// The terminal's state for the whole run, kept here because every way out
// needs it, also the end by a signal. No signal handler reads it: it is
// touched only here, on the run's thread.
struct termios savedSettings;
struct termios runSettings;
int savedFd = -1;
bool runModeInForce = false;
char exitSequence[256];
std::size_t exitSequenceLength = 0;
int exitSequenceFd = -1;
bool cursorMidRow = false;

// How often a wait in the background looks whether the process has come to
// the foreground without being told by SIGCONT.
constexpr int kBackgroundRecheckMs = 500;

bool InForeground(int fd) {
  pid_t group = tcgetpgrp(fd);
  return group == -1 || group == getpgrp();
}

// tcsetattr with SIGTTOU held back: a process that has just left the
// foreground is not stopped by giving the terminal back.
bool ApplySettings(int fd, const struct termios& settings) {
  sigset_t block;
  sigset_t saved;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &saved);
  bool done = tcsetattr(fd, TCSADRAIN, &settings) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return done;
}

// How long the exit sequence waits for a terminal that takes no bytes.
constexpr int kExitWriteWaitMs = 200;

// Writes `bytes` while `fd` takes them within a short wait (also a
// descriptor that does not block), and gives up otherwise: the exit
// sequence must not keep an ending process alive, nor end it again.
void WriteIfTaken(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    struct pollfd watch = {fd, POLLOUT, 0};
    int ready = poll(&watch, 1, kExitWriteWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    std::size_t piece = std::min<std::size_t>(bytes.size() - done, PIPE_BUF);
    ssize_t put = write(fd, bytes.data() + done, piece);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return;
    }
  }
}

// The exit sequence, after a fresh row when the cursor stands mid-row. A
// failed write is let be: a terminal that is gone has nobody to show it to.
void WriteExitSequence() {
  int out = exitSequenceFd;
  if (out < 0 || exitSequenceLength == 0) return;
  if (cursorMidRow) {
    WriteIfTaken(out, "\r\n");
    cursorMidRow = false;
  }
  WriteIfTaken(out, std::string_view(exitSequence, exitSequenceLength));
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
  runModeInForce = false;
  savedFd = fd;
  if (!InForeground(fd)) return true;  // taken up once in the foreground
  if (!ApplySettings(fd, runSettings)) {
    savedFd = -1;
    return false;
  }
  runModeInForce = true;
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
  if (ApplySettings(fd, runSettings)) runModeInForce = true;
}

void LeaveRunMode() {
  if (!TerminalIsOurs()) return;
  WriteExitSequence();
  int fd = savedFd;
  if (fd >= 0) ApplySettings(fd, savedSettings);
  runModeInForce = false;
}

void SetExitSequence(int fd, std::string_view bytes) {
  exitSequenceLength = 0;
  std::size_t length = bytes.size() < sizeof exitSequence ? bytes.size() : sizeof exitSequence - 1;
  std::memcpy(exitSequence, bytes.data(), length);
  exitSequenceFd = fd;
  exitSequenceLength = length;
}

void SetCursorMidRow(bool midRow) { cursorMidRow = midRow; }

void RestoreTerminalForExit() {
  const bool ours = TerminalIsOurs();
  // Forgotten before the settings go back, so that a SIGCONT that comes in
  // between finds no run mode to take up again.
  const int fd = savedFd;
  savedFd = -1;
  runModeInForce = false;
  if (ours) {
    WriteExitSequence();
    if (fd >= 0) ApplySettings(fd, savedSettings);
  }
  exitSequenceLength = 0;
}

bool WaitForInput(int fd, int milliseconds) {
  if (fd != savedFd) return WaitUntilReady(fd, POLLIN, milliseconds);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  bool wasForeground = true;
  for (;;) {
    // The key wait is a safe point: a signal noted in the wait below acts
    // here, and so does one that a terminal always ready to read leaves
    // pending.
    SafePoint();
    bool foreground = MayUseTerminal(fd);
    if (foreground && !wasForeground) {  // back without a SIGCONT
      NoteContinued();
      ServeTerminalEvents();
    }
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
    struct pollfd watch = {foreground ? fd : -1, POLLIN, 0};
    int ready = PollWithSignals(&watch, 1, timeout);
    if (ready < 0) {
      if (errno != EINTR) return false;
      continue;  // noted: served above
    }
    if (watch.revents != 0) return true;
    if (milliseconds >= 0 && Clock::now() >= deadline) return false;
  }
}

long ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    // A wait first, also on a pipe or a device, where an ending signal can
    // end the run instead of a read that never comes back.
    if (!WaitForInput(fd, -1)) return -1;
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
