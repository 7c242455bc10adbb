#ifndef QUILMAR_CONSOLE_SCREEN_H_
#define QUILMAR_CONSOLE_SCREEN_H_

// The pure model of the text screen: W by H cells of one byte and its
// attribute, the cursor with its past-the-end state, the text area that
// scrolls, and the bottom row that only the key-label row uses. Changes here
// touch nothing but the model; the console draws it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// The screen of a run without a terminal, and the one the program's own
// screens are laid out for.
inline constexpr int kDefaultScreenColumns = 80;
inline constexpr int kDefaultScreenRows = 25;
// The largest screen kept: a terminal reported larger gets this much of it.
inline constexpr int kMaxScreenColumns = 1000;
inline constexpr int kMaxScreenRows = 1000;
inline constexpr std::uint8_t kConsoleAttribute = 7;  // light grey on black

struct Cell {
  char byte = ' ';
  std::uint8_t attribute = kConsoleAttribute;

  bool operator==(const Cell&) const = default;
};

// How the cursor shows: hidden while text is written, an underline or a
// half-height block while keyboard entry waits for a key.
enum class CursorShape { Hidden, Underline, HalfBlock };

class Screen {
 public:
  // A blank screen, cursor at row 1, column 1, key-label row off.
  // REQUIRES: 1 <= columns <= kMaxScreenColumns, 2 <= rows <= kMaxScreenRows.
  explicit Screen(int columns = kDefaultScreenColumns, int rows = kDefaultScreenRows);

  int columns() const { return columns_; }  // W
  int rows() const { return rows_; }        // H, the bottom row included
  int lastTextRow() const { return rows_ - 1; }  // the text area is rows 1 to this

  // The cursor: row 1..lastTextRow(), column 1..columns()+1, where
  // columns()+1 is the past-the-end state (the next glyph goes to the next row).
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  bool PastTheEnd() const { return cursorColumn_ > columns_; }

  // Puts the cursor at `row`, `column` without touching any cell; values
  // outside the ranges below are pulled to the nearest edge.
  // REQUIRES: 1 <= row <= lastTextRow(), 1 <= column <= columns() + 1.
  void MoveCursor(int row, int column);

  // Writes one byte as the console does: the control bytes 7, 9, 10, 11, 12,
  // 13 and 28 to 31 act, every other byte is a glyph (PutGlyph).
  void WriteByte(unsigned char byte);
  // WriteByte for each byte of `bytes`.
  void WriteAtCursor(std::string_view bytes);

  // Writes `byte` as a glyph whatever its value: from the past-the-end state a
  // line end comes first; the byte goes into the cell at the cursor and the
  // cursor moves one column on (past the end after the last column).
  void PutGlyph(unsigned char byte);

  // Column 1; on the last text row the text area scrolls up by one row (the
  // bottom row never moves), otherwise the cursor goes one row down. From the
  // past-the-end state it still advances one row only.
  void LineEnd();

  // The fit rule for an item of `length` bytes: a line end when the item
  // does not fit into the rest of the row and the row is not empty.
  void ApplyFitRule(std::size_t length);
  // True when the fit rule would write a line end for an item of `length`
  // bytes with `used` cells of a row of `width` already used.
  static bool NeedsNewRow(std::size_t length, int used, int width);

  // Blanks every cell of the text area and the bottom row (which shows the
  // key-label row instead while that is on); cursor to row 1, column 1.
  void ClearScreen();

  // Sounds the bell once; the renderer takes the count (TakeBells).
  void Bell() { ++pendingBells_; }
  // The bells sounded since the last call, and resets the count.
  int TakeBells();

  // The cell at `row`, `column`. REQUIRES: 1 <= row <= rows(), 1 <= column <= columns().
  const Cell& CellAt(int row, int column) const;
  // Sets the byte of one cell (attribute 7) without moving the cursor.
  // REQUIRES: 1 <= row <= rows(), 1 <= column <= columns().
  void SetCell(int row, int column, char byte);
  // The bytes of row `row`, columns() of them. REQUIRES: 1 <= row <= rows().
  std::string RowText(int row) const;

  // How many times the text area has scrolled since the screen was made, so
  // that a caller can follow text it wrote as it moves up.
  long scrollCount() const { return scrollCount_; }

  // The key-label row on the bottom row. The text is kept, cut or padded
  // with blanks to columns() bytes, and shown on the bottom row while the row
  // is on; switching it off blanks the bottom row.
  void SetKeyLabelText(std::string_view text);
  void ShowKeyLabelRow(bool shown);
  bool keyLabelRowShown() const { return keyLabelRowShown_; }

  // The cursor's look on the terminal; Hidden at start.
  void SetCursorShape(CursorShape shape) { cursorShape_ = shape; }
  CursorShape cursorShape() const { return cursorShape_; }

 private:
  Cell& At(int row, int column);
  void BlankRow(int row);
  void DrawBottomRow();
  void ScrollTextArea();
  void Tab();
  void MoveRight();
  void MoveLeft();
  void MoveUp();
  void MoveDown();

  int columns_;
  int rows_;
  std::vector<Cell> cells_;  // row-major, rows_ * columns_
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int pendingBells_ = 0;
  long scrollCount_ = 0;
  std::string keyLabelText_;  // columns_ bytes
  bool keyLabelRowShown_ = false;
  CursorShape cursorShape_ = CursorShape::Hidden;
};

}  // namespace console

#endif  // QUILMAR_CONSOLE_SCREEN_H_
