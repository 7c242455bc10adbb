#ifndef QUILMAR_CONSOLE_CONSOLE_H_
#define QUILMAR_CONSOLE_CONSOLE_H_

// The console's output side: clearing the screen and writing texts, lines and
// counters by the screen's placement rules, on the screen or, when standard
// output is not the console, as a transcript on standard output. The screen
// model is shown on the controlling terminal when there is one.

#include <memory>
#include <string>
#include <string_view>

#include "base/byte_sink.h"
#include "console/screen.h"
#include "console/screen_renderer.h"

namespace console {

// A ByteSink on an open file descriptor, which it does not own.
class FdSink : public base::ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;

 private:
  int fd_;
};

// Count copies of the first byte of `text`. Raises 5 for an empty text or a
// negative count.
std::string RepeatChar(int count, std::string_view text);

// The number display of `value`: "-" or a blank, the digits, a blank.
std::string NumberDisplay(long value);

class Console {
 public:
  // `stdoutIsConsole` picks the route. `terminalFd` is the controlling
  // terminal that shows the screen, or -1 when there is none; then standard
  // output shows it when it is the console, and otherwise nobody sees it.
  // The screen has the terminal's size, at most 80 by 25 (80 by 25 without a
  // terminal). With a terminal, the bytes that restore it on any way out are
  // registered with host::SetExitSequence. The descriptor is not owned.
  // A `dumbTerminal` (one without cursor addressing) is never drawn on: the
  // texts take the standard-output route, and when standard output is a
  // terminal the typed text is shown there as a LineEcho.
  Console(bool stdoutIsConsole, int terminalFd, bool dumbTerminal = false);
  // For tests: the transcript goes to `standardOutput`, the drawn screen to
  // `terminal` (none when null), on a `columns` by `rows` screen. The sinks
  // must outlive the console. With `lineEcho`, the typed text is shown on
  // standard output as on a dumb terminal.
  // REQUIRES: 1 <= columns <= 80, 2 <= rows <= 25.
  Console(bool stdoutIsConsole, base::ByteSink& standardOutput, base::ByteSink* terminal,
          int columns, int rows, bool lineEcho = false);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  bool stdoutIsConsole() const { return stdoutIsConsole_; }

  // Blanks the screen and puts the cursor at row 1, column 1. Writes nothing
  // to standard output on the transcript route.
  void ClearScreen();
  // The fit rule for the whole text, then its bytes, no line end.
  void WriteText(std::string_view text);
  // As WriteText, then a line end.
  void WriteLine(std::string_view text);
  // The number display of `value`, written as WriteText writes a text.
  void WriteNumber(long value);

  // Bytes at the cursor without the fit rule, for prompts: on the screen as
  // the console writes each byte (control bytes act), on the transcript
  // route as transcript bytes (CR LF for a lone LF, the output column kept).
  void WriteAtCursor(std::string_view bytes);
  // A line end: on the screen, or CR LF on the transcript route.
  void WriteLineEnd();
  // Transcript bytes to standard output whatever the route, following the
  // output column: for echoing an entered line when standard output is not
  // the console. The screen is not touched.
  void EchoToTranscript(std::string_view bytes);

  // Sounds `count` bells: on the screen at the next drawing, on the
  // transcript route at once, as the byte 7 each on standard output.
  void RingBells(int count);

  // The texts of the ways out (the error report, "*Break*" and the exit
  // prompt), meant for standard output itself: no fit rule; on the screen a
  // CR returns to column 1 and an LF is a line end, other bytes act as in
  // WriteAtCursor; on the transcript route the bytes go out as they are.
  void WriteStopText(std::string_view bytes);

  // Where a channel on the screen device writes: through WriteAtCursor, so
  // that on the screen every byte acts as the console writes it (10 and 13
  // are line ends) and on the transcript route a lone LF gets its CR. Lives
  // as long as the console.
  base::ByteSink& screenDevice() { return screenDevice_; }
  // Where a channel on the console device writes: through WriteConsoleText.
  // Lives as long as the console.
  base::ByteSink& consoleDevice() { return consoleDevice_; }

  // The bytes of the console device. When standard output is the console,
  // they are drawn on the screen like every other text, each byte as its
  // glyph but for CR (to column 1), LF (a line end) and BEL (the bell), so
  // that no byte reaches the terminal as a control sequence; otherwise they
  // go to standard output as they are.
  void WriteConsoleText(std::string_view bytes);

  // The screen model, for keyboard entry to draw its typed text on. Call
  // Present after changing it.
  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  // Draws what changed on the screen model since the last drawing, in one
  // terminal write. Every operation above ends with it. On the terminal it
  // first takes the terminal events: after a continue or a resize the whole
  // screen is drawn again, fitted to the window's size. While the process is
  // in the background nothing is drawn; the screen is drawn whole once it is
  // back in the foreground.
  void Present();

  // Leaves the terminal as the run ends: the cursor where the screen's cursor
  // stands (column 1 of the next row from the past-the-end state), visible,
  // attributes reset, so the shell's prompt follows the last row written.
  void Finish();

 private:
  // The sinks behind screenDevice() and consoleDevice().
  class ScreenDeviceSink final : public base::ByteSink {
   public:
    explicit ScreenDeviceSink(Console& console) : console_(console) {}
    void Write(std::string_view bytes) override { console_.WriteAtCursor(bytes); }

   private:
    Console& console_;
  };
  class ConsoleDeviceSink final : public base::ByteSink {
   public:
    explicit ConsoleDeviceSink(Console& console) : console_(console) {}
    void Write(std::string_view bytes) override { console_.WriteConsoleText(bytes); }

   private:
    Console& console_;
  };

  struct ScreenSize {
    int columns;
    int rows;
  };
  static ScreenSize SizeOf(int terminalFd);
  // The handler of terminal events noted by the signal handlers.
  static void OnTerminalEvents(void* console);
  static int ScreenFd(bool stdoutIsConsole, int terminalFd);
  Console(bool stdoutIsConsole, std::unique_ptr<base::ByteSink> standardOutput,
          std::unique_ptr<base::ByteSink> terminal, ScreenSize size);

  // Writes transcript bytes to standard output; with the line echo, they
  // become the row the typed text follows.
  void WriteTranscript(std::string_view bytes);
  // Transcript bytes into `out`, following the output column.
  void AppendTranscript(std::string_view bytes, std::string& out);
  void FollowOutputColumn(char byte);
  void WriteItem(std::string_view text, bool lineEnd);
  bool CursorInText() const;

  bool stdoutIsConsole_;
  std::unique_ptr<base::ByteSink> ownedStandardOutput_;
  std::unique_ptr<base::ByteSink> ownedTerminal_;
  base::ByteSink* standardOutput_;
  base::ByteSink* terminal_;  // null when nobody sees the screen
  int terminalFd_ = -1;       // the terminal that terminal_ writes to, when it is a real one
  bool redrawAll_ = false;    // the terminal lost what was drawn: draw it whole next time
  Screen screen_;
  ScreenRenderer renderer_;
  int outputColumn_ = 1;  // on the transcript route, the column the bytes have reached
  std::string frame_;     // reused for each terminal write
  bool lineEcho_ = false;     // typed text shown on standard output, a dumb terminal
  LineEcho echo_;
  std::string transcriptRow_;  // with the line echo: the transcript's bytes on its last row
  ScreenDeviceSink screenDevice_{*this};
  ConsoleDeviceSink consoleDevice_{*this};
};

}  // namespace console

#endif  // QUILMAR_CONSOLE_CONSOLE_H_
