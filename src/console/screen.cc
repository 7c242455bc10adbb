/*
 * Keeps the screen as one row-major cell array plus a cursor, and turns written bytes into cell
 * changes and cursor moves. WriteByte sends control bytes to the movement methods and the rest to
 * PutGlyph, which wraps through LineEnd; LineEnd in turn scrolls once the cursor is on the last
 * text row. Rows and columns count from 1, and cells are indexed without a bounds check.
 */
#include "console/screen.h"

#include <algorithm>

namespace console {

namespace {
constexpr int kTabStop = 8;
}  // namespace

Screen::Screen(int columns, int rows)
    : columns_(columns),
      rows_(rows),
      cells_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)),
      keyLabelText_(static_cast<std::size_t>(columns), ' ') {}

void Screen::MoveCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 1, lastTextRow());
  cursorColumn_ = std::clamp(column, 1, columns_ + 1);
}

void Screen::WriteByte(unsigned char byte) {
  switch (byte) {
    case 7:
      Bell();
      break;
    case 9:
      Tab();
      break;
    // Each of the two bytes is a full line end, so the pair 13, 10 advances two rows.
    case 10:
    case 13:
      LineEnd();
      break;
    case 11:
      cursorRow_ = 1;
      cursorColumn_ = 1;
      break;
    case 12:
      ClearScreen();
      break;
    case 28:
      MoveRight();
      break;
    case 29:
      MoveLeft();
      break;
    case 30:
      MoveUp();
      break;
    case 31:
      MoveDown();
      break;
    default:
      PutGlyph(byte);
      break;
  }
}

void Screen::WriteAtCursor(std::string_view bytes) {
  for (char byte : bytes) WriteByte(static_cast<unsigned char>(byte));
}

void Screen::PutGlyph(unsigned char byte) {
  // The wrap waits for the next glyph: on 80 columns the 80th leaves the cursor at column 81 of
  // the same row, with no scroll yet. Without this step, At would land on the first cell of the
  // following row.
  if (PastTheEnd()) LineEnd();
  Cell& cell = At(cursorRow_, cursorColumn_);
  cell.byte = static_cast<char>(byte);
  cell.attribute = kConsoleAttribute;
  ++cursorColumn_;
}

void Screen::LineEnd() {
  cursorColumn_ = 1;
  if (cursorRow_ >= lastTextRow()) {
    ScrollTextArea();
  } else {
    ++cursorRow_;
  }
}

bool Screen::NeedsNewRow(std::size_t length, int used, int width) {
  // An item longer than a whole row starts no new row when the row is empty, as it would not fit
  // there either.
  if (length == 0 || used == 0) return false;
  // With width 80 and 75 used, 5 bytes still fit and 6 need a new row.
  return static_cast<long>(width) - used < static_cast<long>(length);
}

void Screen::ApplyFitRule(std::size_t length) {
  if (NeedsNewRow(length, cursorColumn_ - 1, columns_)) LineEnd();
}

void Screen::ClearScreen() {
  for (int row = 1; row < rows_; ++row) BlankRow(row);
  DrawBottomRow();
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

int Screen::TakeBells() {
  int bells = pendingBells_;
  pendingBells_ = 0;
  return bells;
}

const Cell& Screen::CellAt(int row, int column) const {
  return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

void Screen::SetCell(int row, int column, char byte) {
  Cell& cell = At(row, column);
  cell.byte = byte;
  cell.attribute = kConsoleAttribute;
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(static_cast<std::size_t>(columns_));
  for (int column = 1; column <= columns_; ++column) text += CellAt(row, column).byte;
  return text;
}

void Screen::SetKeyLabelText(std::string_view text) {
  keyLabelText_.assign(static_cast<std::size_t>(columns_), ' ');
  keyLabelText_.replace(0, std::min(text.size(), keyLabelText_.size()),
                        text.substr(0, keyLabelText_.size()));
  if (keyLabelRowShown_) DrawBottomRow();
}

void Screen::ShowKeyLabelRow(bool shown) {
  keyLabelRowShown_ = shown;
  DrawBottomRow();
}

Cell& Screen::At(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

void Screen::BlankRow(int row) {
  for (int column = 1; column <= columns_; ++column) At(row, column) = Cell{};
}

void Screen::DrawBottomRow() {
  for (int column = 1; column <= columns_; ++column) {
    char byte = keyLabelRowShown_ ? keyLabelText_[static_cast<std::size_t>(column - 1)] : ' ';
    At(rows_, column) = Cell{byte, kConsoleAttribute};
  }
}

void Screen::ScrollTextArea() {
  auto rowStart = [this](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(row - 1) * columns_;
  };
  // The end, rowStart(rows_), is exclusive, so the bottom row stays put. The ranges overlap, which
  // std::copy allows because the destination starts first.
  std::copy(rowStart(2), rowStart(rows_), rowStart(1));
  BlankRow(lastTextRow());
  ++scrollCount_;
}

// Blanks up to the next tab stop, at least one; a tab that fills the row
// stops there, in the past-the-end state.
void Screen::Tab() {
  // From column 1 this writes 8 blanks and stops at 9; with 20 columns, a tab at 17 stops at 21.
  do {
    PutGlyph(' ');
  } while ((cursorColumn_ - 1) % kTabStop != 0 && !PastTheEnd());
}

void Screen::MoveRight() {
  // Unlike PutGlyph, this never enters the past-the-end state and never scrolls; at the last text
  // row's end the cursor stays.
  if (cursorColumn_ < columns_) {
    ++cursorColumn_;
  } else if (cursorRow_ < lastTextRow()) {
    ++cursorRow_;
    cursorColumn_ = 1;
  }
}

void Screen::MoveLeft() {
  if (cursorColumn_ > 1) {
    --cursorColumn_;
  } else if (cursorRow_ > 1) {
    --cursorRow_;
    cursorColumn_ = columns_;
  }
}

void Screen::MoveUp() {
  if (cursorRow_ > 1) --cursorRow_;
}

void Screen::MoveDown() {
  if (cursorRow_ < lastTextRow()) ++cursorRow_;
}

}  // namespace console
