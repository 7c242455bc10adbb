#ifndef QUILMAR_TESTS_SUPPORT_TMUX_SESSION_H_
#define QUILMAR_TESTS_SUPPORT_TMUX_SESSION_H_

// A real terminal for tests: a private tmux server (its own -L socket name)
// with one detached session, 80 by 25 unless told otherwise, that runs a
// command in a given folder. Keys go in with send-keys, rows and the cursor
// come out of capture-pane and display. The server dies with the object.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TmuxSession {
 public:
  // True when a tmux program can be run.
  static bool Available();

  // Starts the server and the session; `command` runs as `sh -c command` in
  // `workingDirectory`, with no tmux configuration read and no status line,
  // so the pane is the whole `columns` by `rows` window. When the command
  // ends, the pane stays, but tmux then writes a "Pane is dead" line into it
  // and may scroll it: a command whose rows are checked afterwards should
  // linger (for instance "...; sleep 30"). Throws std::runtime_error when
  // tmux cannot start it.
  TmuxSession(const std::string& command, const std::string& workingDirectory, int columns = 80,
              int rows = 25);
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
  // Kills the server and everything that runs in it.
  ~TmuxSession();

  // tmux key names, one argument each: "Enter", "C-c", "Left", "Escape", "a".
  void SendKeys(const std::vector<std::string>& keys);
  // Types `text` literally (send-keys -l).
  void Type(std::string_view text);
  // Sends `key`, then waits up to 200 ms for `text` to show up (in the pane
  // as WaitFor reads it) or for `done` to give true, up to 50 times; false
  // when it never did. A prompt drops the keys typed before its pause is
  // over, the exit prompt for one: a single press may be lost.
  bool PressUntil(std::string_view key, std::string_view text);
  bool PressUntil(std::string_view key, const std::function<bool()>& done);

  // Resizes the window (and so the pane) to `columns` by `rows`; the program
  // in it gets SIGWINCH. CaptureRows then gives the new number of rows.
  void Resize(int columns, int rows);

  // The pane's rows as text, exactly `rows` of them, trailing blanks removed.
  std::vector<std::string> CaptureRows();
  // The whole pane as one text, rows joined with LF.
  std::string Capture();

  // The pane's cursor, counted from 1 like the program's screen.
  struct Cursor {
    int row = 0;
    int column = 0;
  };
  Cursor CursorPosition();

  // What tmux makes of `format` (display-message -p) for the session, as it
  // prints it, line end and all: "#{cursor_flag}" gives "1\n" while the
  // cursor shows.
  std::string Format(std::string_view format);

  // Polls the pane until `text` shows up in one of its rows, which are read
  // whole, trailing blanks included, with the rows the terminal wrapped
  // joined again; false after `timeout`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Polls until `row` (from 1) reads `text` after trailing blanks go.
  bool WaitForRow(int row, std::string_view text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

  const std::string& socketName() const { return socketName_; }

  // Runs `tmux -L <socket> <arguments...>` and returns what it printed;
  // `status` gets its exit status.
  std::string Tmux(const std::vector<std::string>& arguments, int* status = nullptr);

 private:
  // Whether `text` is in the pane now, read as WaitFor reads it.
  bool Shows(std::string_view text);

  void RemoveFolder();

  std::string folder_;      // the configuration and the server's socket, removed at the end
  std::string socketName_;
  std::string configPath_;  // the session's configuration file
  std::string socketPath_;  // the server's socket, which tmux leaves behind
  int rows_;
};

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_TMUX_SESSION_H_
