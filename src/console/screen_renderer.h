#ifndef QUILMAR_CONSOLE_SCREEN_RENDERER_H_
#define QUILMAR_CONSOLE_SCREEN_RENDERER_H_

// Turns the screen model into the bytes that show it on a terminal: the
// difference from the frame drawn last, as cursor moves and runs of glyphs.
// Every cell byte goes out as its code page 437 glyph in UTF-8, so no cell
// can ever reach the terminal as a control byte or an escape sequence.

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace console {

// The UTF-8 form of the code page 437 glyph of `byte`; byte 0 is a blank.
std::string_view Cp437Glyph(unsigned char byte);

class ScreenRenderer {
 public:
  // For a screen of `columns` by `rows`; nothing is drawn yet.
  ScreenRenderer(int columns, int rows);

  // Appends to `out` what brings the terminal to `screen`: on the first call
  // the terminal is cleared and the whole screen drawn at its top-left,
  // afterwards only the cells that changed; then `bells` bell bytes, and the
  // terminal cursor on the model's cursor (hidden, or shown in its shape).
  // Appends nothing when nothing changed. `screen` must keep its size.
  void Render(const Screen& screen, int bells, std::string& out);

  // Appends to `out` what leaves the terminal to the shell as the run ends:
  // attributes reset, the cursor where the model's cursor stands (from the
  // past-the-end state, column 1 of the next row) and visible in the
  // terminal's own shape. Appends nothing when nothing was ever drawn.
  void Finish(const Screen& screen, std::string& out);

  // Makes the next Render draw everything again from a cleared terminal, as
  // on its first call: for a terminal whose contents or modes were lost (a
  // stop and continue, a resize).
  void Invalidate();

  // Fits what is drawn to a terminal window of `columns` by `rows`: cells of
  // the model beyond it are not drawn, and a cursor beyond it is hidden. The
  // model keeps its size. Takes effect with the next Render; call Invalidate
  // with it, as a resized terminal keeps no cells to rely on.
  void FitTo(int columns, int rows);

  // The bytes that undo the renderer's terminal state on any way out:
  // attributes reset, cursor visible, cursor shape back to the terminal's own.
  static std::string_view ExitSequence();

  // True once the terminal has been taken over by a first Render.
  bool takenOver() const { return takenOver_; }

 private:
  void MoveTo(int row, int column, std::string& out);
  void HideCursor(std::string& out);
  // Lets the terminal scroll the text area by `count` rows and takes the
  // scroll into the drawn frame; the rows it brings in are drawn afresh.
  void ScrollTextArea(long count, std::string& out);

  int columns_;
  int rows_;
  int visibleColumns_;  // the model's cells drawn: those inside the window
  int visibleRows_;
  std::vector<Cell> drawn_;  // the terminal's cells as last drawn
  bool takenOver_ = false;   // the terminal has been cleared and drawn once
  int terminalRow_ = 0;      // where the terminal's cursor stands; 0 when unknown
  int terminalColumn_ = 0;
  bool cursorShown_ = true;  // as far as we know, the terminal shows its cursor
  CursorShape drawnShape_ = CursorShape::Hidden;  // the last shape sent
  long drawnScrollCount_ = 0;                     // the model's scrollCount() when last drawn
};

// Shows typed text on a terminal that knows no cursor addressing (TERM
// dumb): only printable glyphs, CR, backspace and the bell. The text is the
// model's cells from an anchor (where the terminal's cursor stood when the
// text began) to the last one written or the cursor. Typing at the end only
// adds glyphs. Any other change, while the text has stayed on the row it
// began on, returns to the row's start with CR and writes the row again, from the
// bytes that precede the anchor on it; once the text runs past that row, the
// change is drawn from its cell, reached with backspaces, and nothing before
// the anchor is written again.
class LineEcho {
 public:
  // The model's cursor now stands where the terminal's cursor stands; what
  // follows it is shown from here on.
  void Anchor(const Screen& screen);

  // Appends to `out` what brings the terminal to the model's text and cursor,
  // then `bells` bell bytes. `rowText` is what the terminal shows on the row
  // before the anchor; the terminal is as wide as the model.
  void Render(const Screen& screen, std::string_view rowText, int bells, std::string& out);

  // Appends to `out` what leaves the terminal showing `rowText` and `text`
  // with its cursor after them, as the entered line is written out, on a
  // terminal `columns` wide; then the echo has no anchor until the next Anchor.
  void Complete(std::string_view text, std::string_view rowText, int columns, std::string& out);

 private:
  // Brings the terminal from what it shows to `text` with the cursor at `at`.
  void Show(std::string text, std::size_t at, std::string_view rowText, int columns,
            std::string& out);

  bool anchored_ = false;
  long anchor_ = 0;        // the anchor as a cell index, rows times columns
  long anchorScroll_ = 0;  // the model's scrollCount() when anchored
  std::string shown_;      // the bytes the terminal shows after the anchor
  std::size_t cursor_ = 0;  // where its cursor stands in them
  std::size_t reached_ = 0;  // the most cells shown after the anchor since it was set
};

}  // namespace console

#endif  // QUILMAR_CONSOLE_SCREEN_RENDERER_H_
