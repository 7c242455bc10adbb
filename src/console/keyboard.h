#ifndef QUILMAR_CONSOLE_KEYBOARD_H_
#define QUILMAR_CONSOLE_KEYBOARD_H_

// Keyboard entry: one typed answer per prompt, edited with the line editor
// on the screen model, from the keyboard or, when standard input is not the
// console, from the bytes of standard input.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_decoder.h"

namespace console {

class Console;
class Screen;

// What a key source gives when no key can come any more.
inline constexpr int kKeyEndOfInput = -1;

// Where keyboard entry takes its keys from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key and takes it: a byte 0 to 255 or a named key of
  // key_decoder.h; kKeyEndOfInput when no further key can come.
  virtual int ReadKey() = 0;
  // Whether a further key is there already, without waiting for one.
  virtual bool KeyWaiting() = 0;
  // Drops every key that waits in the type-ahead.
  virtual void Flush() = 0;
};

// Keys from a terminal in the run's mode (no echo, no line buffering), read
// from `fd` and decoded with a KeyDecoder; an Esc byte followed by nothing
// for kEscapeWaitMs is the Esc key. The descriptor is not owned; -1 gives a
// source that is at its end.
class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(int fd) : fd_(fd) {}
  int ReadKey() override;
  bool KeyWaiting() override;
  // Drops the decoder's keys and bytes and the terminal's type-ahead.
  void Flush() override;

 private:
  // Reads what the terminal has (waiting at most `milliseconds`, negative:
  // without limit) into the decoder. False when nothing came.
  bool Fill(int milliseconds);

  int fd_;
  KeyDecoder decoder_;
};

// The bytes of redirected standard input, each byte one key exactly as it
// is (no escape sequences, 127 an ordinary byte). Read one at a time, so that
// nothing after the last byte the run needs is taken from the input, and so
// that what the editor makes of the bytes never depends on how the host
// delivers them. Not owned; -1 is at its end.
class StreamBytes : public KeySource {
 public:
  explicit StreamBytes(int fd) : fd_(fd) {}
  int ReadKey() override;
  // Standard input counts as having a further byte until its end is seen:
  // the bytes typed ahead then close their groups only at an editing key or
  // when a group is full. Never asks the system.
  bool KeyWaiting() override { return fd_ >= 0 && !atEnd_; }
  // Keeps everything: standard input is no type-ahead.
  void Flush() override {}

 private:
  int fd_;
  bool atEnd_ = false;
};

class Keyboard {
 public:
  // `stdinIsConsole` picks the route: keys from the terminal on `inputFd`
  // (standard input, in the run's mode), or bytes read from `inputFd`.
  // `inputFd` is not owned; -1 gives a keyboard with no input at all.
  Keyboard(bool stdinIsConsole, int inputFd);
  // Takes its keys from `keys`; for tests.
  Keyboard(bool stdinIsConsole, std::unique_ptr<KeySource> keys);
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  ~Keyboard();

  // Writes `prompt` at the cursor (no fit rule, nothing added), takes one
  // line with the LineEditor and returns the one answer that ExtractItem
  // cuts out of it (0 to 255 bytes). A line with more than that is refused
  // with "Redo from start" on a row of its own, and the prompt comes again.
  // Echo: the typed text is drawn on the screen model; bytes from redirected
  // standard input are drawn on a screen nobody sees unless the console's
  // route shows them (Console::ShowsTypingFromStream). After Enter the
  // console writes the entered line where its route wants it
  // (Console::WriteEnteredLine).
  // Raises 62 when standard input ends before Enter. Ctrl-C (the byte 3)
  // gives none: the break, with the cursor at the end of the typed text and
  // the screen drawn, for the caller to end the run with.
  std::optional<std::string> AskText(Console& console, std::string_view prompt);

  // Drops every key waiting in the type-ahead (nothing on the standard
  // input route).
  void FlushTypeAhead();
  // Waits for one key and takes it, showing nothing.
  void ReadKeyNoEcho();

 private:
  // One entry on `screen` up to Enter: the typed line, or none for a break.
  std::optional<std::string> TakeLine(Console& console, Screen& screen);

  bool stdinIsConsole_;
  std::unique_ptr<KeySource> keys_;
};

}  // namespace console

#endif  // QUILMAR_CONSOLE_KEYBOARD_H_
