#include "support/tmux_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/scoped_folder.h"
#include "support/texts.h"
#include "support/wait_until.h"

namespace testing_support {

namespace {

constexpr char kSessionName[] = "main";

// Runs `arguments` (a program on the PATH and its arguments) and returns its
// standard output; its standard error is dropped.
// Runs `arguments`; a tmux started so keeps its sockets in `socketFolder`
// (when not empty) rather than in a folder of its own in /tmp.
std::string RunCommand(const std::vector<std::string>& arguments, int* status,
                       const std::string& socketFolder = {}) {
  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDERR_FILENO);
    }
    close(output[0]);
    close(output[1]);
    // The server inherits this environment; a test may run inside another
    // tmux or without any terminal type.
    unsetenv("TMUX");
    if (!socketFolder.empty()) setenv("TMUX_TMPDIR", socketFolder.c_str(), 1);
    if (getenv("TERM") == nullptr) setenv("TERM", "xterm", 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(output[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(output[0], buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(output[0]);
  int waitStatus = 0;
  while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  if (status != nullptr) *status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return text;
}

std::string UniqueSocketName() {
  static std::atomic<int> counter{0};
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return "quilmar-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(ticks % 1000000007);
}

}  // namespace

bool TmuxSession::Available() {
  int status = -1;
  RunCommand({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(const std::string& command, const std::string& workingDirectory,
                         int columns, int rows)
    : socketName_(UniqueSocketName()), rows_(rows) {
  // The configuration and the server's socket folder, in one folder that
  // goes with the session.
  std::string pattern = TemporaryTemplate("tmux");
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for tmux");
  folder_ = pattern;
  configPath_ = folder_ + "/session.conf";
  {
    std::ofstream config(configPath_);
    // No status line, so the pane is the whole window; a pane whose command
    // has ended stays, so that its last screen can still be read.
    config << "set -g status off\n"
           << "set -g remain-on-exit on\n"
           << "set -g history-limit 100\n";
  }
  int status = -1;
  RunCommand({"tmux", "-u", "-L", socketName_, "-f", configPath_, "new-session", "-d", "-s",
              kSessionName, "-x", std::to_string(columns), "-y", std::to_string(rows), "-c",
              workingDirectory, "sh", "-c", command},
             &status, folder_);
  if (status != 0) {
    Tmux({"kill-server"});
    RemoveFolder();
    throw std::runtime_error("tmux could not start a session");
  }
  socketPath_ = TrimRight(Format("#{socket_path}"));
  if (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  RemoveFolder();
}

void TmuxSession::RemoveFolder() {
  if (!socketPath_.empty()) std::remove(socketPath_.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments, int* status) {
  std::vector<std::string> all = {"tmux", "-u", "-L", socketName_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunCommand(all, status, folder_);
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", kSessionName, "-x", std::to_string(columns), "-y",
        std::to_string(rows)});
  rows_ = rows;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", kSessionName};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

void TmuxSession::Type(std::string_view text) {
  Tmux({"send-keys", "-t", kSessionName, "-l", std::string(text)});
}

bool TmuxSession::PressUntil(std::string_view key, std::string_view text) {
  return PressUntil(key, [&] { return Shows(text); });
}

bool TmuxSession::PressUntil(std::string_view key, const std::function<bool()>& done) {
  for (int press = 0; press < 50; ++press) {
    SendKeys({std::string(key)});
    if (WaitUntil(done, std::chrono::milliseconds(200))) return true;
  }
  return false;
}

std::vector<std::string> TmuxSession::CaptureRows() {
  std::string text = Tmux({"capture-pane", "-p", "-t", kSessionName});
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < text.size() && static_cast<int>(rows.size()) < rows_) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    rows.push_back(TrimRight(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  rows.resize(static_cast<std::size_t>(rows_));
  return rows;
}

std::string TmuxSession::Capture() {
  std::string all;
  for (const std::string& row : CaptureRows()) all += row + "\n";
  return all;
}

TmuxSession::Cursor TmuxSession::CursorPosition() {
  std::string text = Format("#{cursor_x} #{cursor_y}");
  Cursor cursor;
  if (std::sscanf(text.c_str(), "%d %d", &cursor.column, &cursor.row) == 2) {
    ++cursor.column;
    ++cursor.row;
  }
  return cursor;
}

std::string TmuxSession::Format(std::string_view format) {
  return Tmux({"display-message", "-p", "-t", kSessionName, std::string(format)});
}

bool TmuxSession::Shows(std::string_view text) {
  // -N keeps the blanks at the ends of the rows, so that a prompt that ends
  // in a blank can be waited for; -J joins the rows the terminal wrapped, so
  // that a text is found wherever the window cut it (a shell line naming a
  // long path, say).
  std::string rows = Tmux({"capture-pane", "-p", "-N", "-J", "-t", kSessionName});
  return rows.find(text) != std::string::npos;
}

bool TmuxSession::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return Shows(text); }, timeout);
}

bool TmuxSession::WaitForRow(int row, std::string_view text, std::chrono::milliseconds timeout) {
  const std::string wanted = TrimRight(text);
  return WaitUntil(
      [&] {
        std::vector<std::string> rows = CaptureRows();
        return row >= 1 && row <= rows_ && rows[static_cast<std::size_t>(row - 1)] == wanted;
      },
      timeout);
}

}  // namespace testing_support
