#ifndef QUILMAR_TEXTIO_CONSOLE_H_
#define QUILMAR_TEXTIO_CONSOLE_H_

// The console's output side: clearing the screen and writing texts, lines and
// counters by the screen's placement rules, on the screen or, when standard
// output is not the console, as a transcript on standard output.

#include <string>
#include <string_view>

namespace textio {

// Count copies of the first byte of `text`. Raises 5 for an empty text or a
// negative count.
std::string RepeatChar(int count, std::string_view text);

class Console {
 public:
  // `stdoutIsConsole` picks the route. `terminalFd` is the controlling
  // terminal that shows the screen, or -1 for a screen that nobody sees.
  Console(bool stdoutIsConsole, int terminalFd);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  void ClearScreen();
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text);
  void WriteNumber(long value);

  // Bytes meant for standard output itself (the error report, "*Break*" and
  // the exit prompt): no fit rule; on the screen a CR returns to column 1 and
  // an LF is a line end.
  void WriteStandardOutput(std::string_view bytes);

  // Leaves the terminal as the run ends: the cursor where the screen's cursor
  // stands, visible.
  void Finish();

 private:
  bool stdoutIsConsole_;
  int terminalFd_;
  int column_ = 1;
};

}  // namespace textio

#endif  // QUILMAR_TEXTIO_CONSOLE_H_
