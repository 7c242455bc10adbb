#ifndef QUILMAR_CONSOLE_CONSOLE_H_
#define QUILMAR_CONSOLE_CONSOLE_H_

// The console's output side: clearing the screen and writing texts, lines and
// counters by the screen's placement rules, on one of three routes chosen
// when the console is built: the screen; a transcript on standard output when
// that is not the console; or, on a dumb terminal, a transcript of glyphs with
// the typed text echoed on its row. The screen model is shown on the
// controlling terminal when there is one that can be drawn on.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_sink.h"
#include "console/screen.h"
#include "console/screen_renderer.h"
#include "host/terminal_output.h"

namespace console {

// A ByteSink on one of the console's descriptors, which it does not own.
class FdSink : public base::ByteSink {
 public:
  explicit FdSink(host::ConsoleStream stream) : stream_(stream) {}
  void Write(std::string_view bytes) override;
  int WriteChecked(std::string_view bytes) override;
  bool ReachesFile() const override { return stream_.ordinaryFile(); }

 private:
  host::ConsoleStream stream_;
};

// Count copies of the first byte of `text`. Raises 5 for an empty text or a
// negative count.
std::string RepeatChar(int count, std::string_view text);

// The number display of `value`: "-" or a blank, the digits, a blank.
std::string NumberDisplay(long value);

class Console {
 public:
  // `stdoutIsConsole` picks the route: the screen, or standard output. A
  // `terminalFd` of -1 means the process has no controlling terminal; then
  // standard output shows the screen when it is the console, and otherwise
  // nobody sees it. The screen has the size of the terminal that shows it,
  // as it is now, and keeps that size for the run (80 by 25 without a
  // terminal). With a terminal, the bytes that restore it on any way out are
  // registered with host::SetExitSequence. The descriptor is not owned.
  // A `dumbTerminal` (one without cursor addressing) is never drawn on: the
  // texts take the standard-output route, and when standard output is a
  // terminal they and the typed text are shown there as a LineEcho. On
  // redirected standard output the texts are laid out for 80 columns,
  // whatever the size of the terminal.
  Console(bool stdoutIsConsole, int terminalFd, bool dumbTerminal = false);
  // For tests: the transcript goes to `standardOutput`, the drawn screen to
  // `terminal` (none when null), on a `columns` by `rows` screen. The sinks
  // must outlive the console. With `lineEcho` (and `stdoutIsConsole` false),
  // standard output is a dumb terminal that shows the texts and the typed
  // text as a LineEcho.
  // REQUIRES: 1 <= columns <= kMaxScreenColumns, 2 <= rows <= kMaxScreenRows.
  Console(bool stdoutIsConsole, base::ByteSink& standardOutput, base::ByteSink* terminal,
          int columns, int rows, bool lineEcho = false);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // Blanks the screen and puts the cursor at row 1, column 1. Writes nothing
  // to standard output on the standard-output routes.
  void ClearScreen();
  // The fit rule for the whole text, then its bytes, no line end.
  void WriteText(std::string_view text);
  // As WriteText, then a line end.
  void WriteLine(std::string_view text);
  // The number display of `value`, written as WriteText writes a text.
  void WriteNumber(long value);
  // As WriteText for each of `items` in turn (the fit rule for each), then a
  // line end, in one write: for a row of pieces such as a job line.
  void WriteLineOfItems(std::initializer_list<std::string_view> items);

  // Bytes at the cursor without the fit rule, for prompts: on the screen as
  // the console writes each byte (control bytes act), on the standard-output
  // routes as transcript bytes (CR LF for a lone LF, the output column kept).
  void WriteAtCursor(std::string_view bytes);
  // A line end: on the screen, or CR LF on standard output.
  void WriteLineEnd();

  // What keyboard entry needs from the route.
  //
  // True when text typed from redirected standard input is shown as it is
  // typed (the screen route); the other routes show only the entered line.
  bool ShowsTypingFromStream() const;
  // After Enter has ended an entry and its line end is on the screen model:
  // the whole entered line and a line end, on the routes that write it to
  // standard output; nothing on the screen route.
  void WriteEnteredLine(std::string_view line);
  // Moves the bells that the line editor sounded on `entryScreen` to where
  // this route sounds them (on the screen route they stay in the model).
  void SoundEntryBells(Screen& entryScreen);

  // Sounds `count` bells: on the screen at the next drawing, on standard
  // output at once, as the byte 7 each.
  void RingBells(int count);

  // The texts of the ways out (the error report, "*Break*" and the exit
  // prompt), meant for standard output itself: no fit rule; on the screen a
  // CR returns to column 1 and an LF is a line end, other bytes act as in
  // WriteAtCursor; on redirected standard output the bytes go out as they
  // are; on a dumb terminal every byte but CR and LF is a glyph.
  void WriteStopText(std::string_view bytes);

  // Where a channel on the screen device writes: as WriteAtCursor writes, so
  // that on the screen every byte acts as the console writes it (10 and 13
  // are line ends) and on standard output a lone LF gets its CR. A failure
  // of standard output to take the bytes is reported (WriteChecked). Lives
  // as long as the console.
  base::ByteSink& screenDevice() { return screenDevice_; }
  // Where a channel on the console device writes: on the screen each byte as
  // its glyph but for CR (to column 1), LF (a line end) and BEL (the bell), so
  // that no byte reaches the terminal as a control sequence; on redirected
  // standard output byte for byte; on a dumb terminal as glyphs but CR, LF and
  // BEL. A failure of standard output to take the bytes is reported. Lives as
  // long as the console.
  base::ByteSink& consoleDevice() { return consoleDevice_; }
  // Where a channel writes whose file turned out to be the run's terminal:
  // drawn as the console device's bytes are, on the terminal that shows the
  // screen when standard output is redirected and a terminal shows the
  // typed text, otherwise as the console device. Lives as long as the console.
  base::ByteSink& terminalDevice() { return terminalDevice_; }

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
  // attributes reset, so the shell's prompt follows the last row written; on
  // a dumb terminal a row that holds text is ended.
  void Finish();

 private:
  // The output route, chosen once when the console is built: the screen, a
  // transcript on redirected standard output, or a dumb terminal's line
  // echo. Each is given only what it draws on. Defined in console.cc.
  class Route;
  class ScreenRoute;
  class TranscriptRoute;
  class LineEchoRoute;
  enum class DeviceBytes { Screen, Console, Terminal };

  // The screen model drawn on the terminal that shows it, when there is one.
  class TerminalView {
   public:
    TerminalView(base::ByteSink* terminal, int columns, int rows)
        : terminal_(terminal), renderer_(columns, rows) {}
    // The terminal's own descriptor, for its foreground, size and events.
    void SetTerminalFd(int fd) { terminalFd_ = fd; }
    int terminalFd() const { return terminalFd_; }
    bool shown() const { return terminal_ != nullptr; }
    // Draws what changed on `screen`, `bells` bells after; nothing while
    // the process is in the background.
    void Draw(const Screen& screen, int bells);
    // The last drawing, and the terminal left to the shell (ScreenRenderer::Finish).
    void Finish(Screen& screen);

   private:
    bool CursorInText(const Screen& screen) const;

    base::ByteSink* terminal_;  // null when nobody sees the screen
    int terminalFd_ = -1;       // the terminal that terminal_ writes to, when it is a real one
    bool redrawAll_ = false;    // the terminal lost what was drawn: draw it whole next time
    ScreenRenderer renderer_;
    std::string frame_;  // reused for each terminal write
  };

  // The sinks behind screenDevice(), consoleDevice() and terminalDevice().
  class DeviceSink final : public base::ByteSink {
   public:
    DeviceSink(Console& console, DeviceBytes kind) : console_(console), kind_(kind) {}
    void Write(std::string_view bytes) override { WriteChecked(bytes); }
    int WriteChecked(std::string_view bytes) override;
    bool ReachesFile() const override;

   private:
    Console& console_;
    DeviceBytes kind_;
  };

  struct ScreenSize {
    int columns;
    int rows;
  };
  static ScreenSize SizeOf(int terminalFd);
  static int ScreenFd(bool stdoutIsConsole, int terminalFd);
  Console(std::unique_ptr<base::ByteSink> standardOutput,
          std::unique_ptr<base::ByteSink> terminal, ScreenSize size);
  void ChooseRoute(bool screen, bool lineEcho);

  std::unique_ptr<base::ByteSink> ownedStandardOutput_;
  std::unique_ptr<base::ByteSink> ownedTerminal_;
  base::ByteSink* standardOutput_;
  Screen screen_;
  TerminalView view_;
  std::unique_ptr<Route> route_;
  DeviceSink screenDevice_{*this, DeviceBytes::Screen};
  DeviceSink consoleDevice_{*this, DeviceBytes::Console};
  DeviceSink terminalDevice_{*this, DeviceBytes::Terminal};
};

}  // namespace console

#endif  // QUILMAR_CONSOLE_CONSOLE_H_
