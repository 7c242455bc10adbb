#ifndef QUILMAR_TEXTIO_KEYBOARD_H_
#define QUILMAR_TEXTIO_KEYBOARD_H_

// Keyboard entry: one typed answer per prompt, from the keyboard or, when
// standard input is not the console, from standard input.

#include <string>
#include <string_view>

namespace textio {

class Console;
struct Runtime;

class Keyboard {
 public:
  Keyboard(bool stdinIsConsole, int terminalFd);
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  ~Keyboard();

  // Shows `prompt`, takes one edited line and returns the one answer in it.
  // Raises 62 when redirected input ends; a break stops the run.
  std::string AskText(Runtime& runtime, std::string_view prompt);

  // Drops every key waiting in the type-ahead.
  void FlushTypeAhead();
  // Waits for one keystroke and reads it without echo.
  void ReadKeyNoEcho();

 private:
  bool stdinIsConsole_;
  int terminalFd_;
};

}  // namespace textio

#endif  // QUILMAR_TEXTIO_KEYBOARD_H_
