/*
 * Builds one typed line from decoded keys, holding it as text plus a position and painting it on
 * the screen model from the cell where entry began. Text bytes first gather in a group, which
 * enters the line when it is full, when no key waits, or before an editing key acts. Edits change
 * the text and position first, then repaint through PlaceOf, which maps an index to a cell and
 * scrolls for room. Drawing goes only to the model, so the caller must present it.
 */
#include "console/line_editor.h"

#include <algorithm>

#include "console/key_decoder.h"

namespace console {

namespace {

constexpr int kKeyLabelFields = 10;
constexpr int kKeyLabelFieldWidth = 8;
constexpr std::size_t kTabStop = 8;

// The bytes that go into the text as they are: 32 to 255 and the control
// bytes without an editing meaning that are still taken (Ctrl-A, D, O, P, Q,
// S and V to Z).
bool IsTextByte(int key) {
  // Rules out end of input and the named keys, so Feed's narrowing to char loses nothing.
  if (key < 0 || key > 0xFF) return false;
  if (key >= 0x20) return true;
  switch (key) {
    case 1: case 4: case 15: case 16: case 17: case 19:
    case 22: case 23: case 24: case 25: case 26:
      return true;
    default:
      return false;
  }
}

// The keys that switch insert mode off before they act.
bool EndsInsertMode(int key) {
  switch (key) {
    case 13: case 10:
    case 28: case kKeyRight:
    case 29: case kKeyLeft:
    case 11: case kKeyHome:
    case 14: case kKeyEnd:
    case 2: case kKeyCtrlLeft:
    case 6: case kKeyCtrlRight:
    case 5: case kKeyCtrlEnd:
    case 27: case 21:
      return true;
    default:
      return false;
  }
}

bool IsWordByte(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9');
}

}  // namespace

// Ten fields of 8 make 80 columns, then the row is cut or padded to the width: 40 columns keep the
// labels 1 to 5.
std::string KeyLabelRowText(int columns) {
  std::string text;
  for (int key = 1; key <= kKeyLabelFields; ++key) {
    std::string field = std::to_string(key);
    field.resize(kKeyLabelFieldWidth, ' ');
    text += field;
  }
  text.resize(static_cast<std::size_t>(std::max(columns, 0)), ' ');
  return text;
}

// Later places are reckoned from this cell and scroll count, so the prompt must already be
// written.
LineEditor::LineEditor(Screen& screen)
    : screen_(screen),
      startRow_(screen.cursorRow()),
      startColumn_(screen.cursorColumn()),
      startScroll_(screen.scrollCount()) {}

EditResult LineEditor::Feed(int key, bool keyWaiting) {
  if (IsTextByte(key)) {
    if (group_.size() == kMaxTypeAheadGroup) TakeGroup();
    group_ += static_cast<char>(key);
    if (!keyWaiting) TakeGroup();
    return EditResult::More;
  }
  // Bytes typed earlier must be in the text before this key acts on the position.
  TakeGroup();
  if (EndsInsertMode(key)) insertMode_ = false;
  switch (key) {
    case 13:
      return EditResult::Done;
    case 3:
      MoveTo(text_.size());
      return EditResult::Break;
    case kKeyBackspace:
      if (position_ > 0) {
        --position_;
        DeleteAt(position_);
      } else {
        // At the start of the line Backspace deletes forward: "abc" becomes "bc".
        DeleteAt(0);
      }
      break;
    case kKeyDelete:
      DeleteAt(position_);
      break;
    case 29: case kKeyLeft:
      if (position_ > 0) MoveTo(position_ - 1);
      break;
    case 28: case kKeyRight:
      Right();
      break;
    case 11: case kKeyHome:
      MoveTo(0);
      break;
    case 14: case kKeyEnd:
      MoveTo(text_.size());
      break;
    case 2: case kKeyCtrlLeft:
      WordLeft();
      break;
    case 6: case kKeyCtrlRight:
      WordRight();
      break;
    case 5: case kKeyCtrlEnd:
      Truncate(position_);
      break;
    case 27: case 21:
      position_ = 0;
      Truncate(0);
      break;
    case 9:
      Tab();
      break;
    case 18: case kKeyInsert:
      insertMode_ = !insertMode_;
      break;
    case 20:
      ToggleKeyLabelRow();
      break;
    case 10:
      // Its only effects came above: the group was taken and insert mode ended.
      break;
    default:
      if (key >= kKeyF1 && key <= kKeyF12) break;  // function keys do nothing here
      screen_.Bell();
      break;
  }
  return EditResult::More;
}

void LineEditor::TakeGroup() {
  if (group_.empty()) return;
  std::string bytes;
  // Emptied before typing, so a group that TypeBytes refuses is dropped, not tried again.
  bytes.swap(group_);
  TypeBytes(bytes);
}

void LineEditor::ShowCursor() {
  screen_.SetCursorShape(insertMode_ ? CursorShape::HalfBlock : CursorShape::Underline);
}

void LineEditor::HideCursor() { screen_.SetCursorShape(CursorShape::Hidden); }

LineEditor::Place LineEditor::PlaceOf(std::size_t index) {
  const int columns = screen_.columns();
  const long linear = static_cast<long>(startColumn_ - 1) + static_cast<long>(index);
  const int column = static_cast<int>(linear % columns) + 1;
  for (;;) {
    // With 80 columns, a start in column 75 and index 10, linear is 84: column 5, one row below
    // the start. Rows scrolled since entry began are subtracted, so the result can be below 1.
    long row = startRow_ - (screen_.scrollCount() - startScroll_) + linear / columns;
    if (row <= screen_.lastTextRow()) return Place{static_cast<int>(row), column};
    // The place lies below the text area: scroll it up by one row.
    screen_.MoveCursor(screen_.lastTextRow(), 1);
    screen_.LineEnd();
  }
}

// The `freed` cells past the new end are blanked, or deleted text would stay visible. Places are
// worked out afresh for each index because PlaceOf may scroll midway.
void LineEditor::Redraw(std::size_t from, std::size_t freed) {
  for (std::size_t index = from; index < text_.size() + freed; ++index) {
    Place place = PlaceOf(index);
    if (place.row < 1) continue;  // scrolled away above the screen
    screen_.SetCell(place.row, place.column, index < text_.size() ? text_[index] : ' ');
  }
  PlaceCursor();
}

void LineEditor::PlaceCursor() {
  Place place = PlaceOf(position_);
  screen_.MoveCursor(std::max(place.row, 1), place.column);
}

void LineEditor::TypeBytes(std::string_view bytes) {
  // Overwriting grows the line only past its end: 5 bytes at position 8 of 10 give 13, inserting
  // them gives 15.
  std::size_t length = insertMode_ ? text_.size() + bytes.size()
                                   : std::max(text_.size(), position_ + bytes.size());
  if (length > kMaxLineLength) {
    screen_.Bell();
    return;
  }
  std::size_t from = position_;
  if (insertMode_) {
    text_.insert(position_, bytes);
  } else {
    // The count is clipped at the end of the text; in that example 2 bytes are replaced and 3
    // appended.
    text_.replace(position_, std::min(bytes.size(), text_.size() - position_), bytes);
  }
  position_ += bytes.size();
  Redraw(from, 0);
}

void LineEditor::DeleteAt(std::size_t index) {
  if (index >= text_.size()) {
    PlaceCursor();
    return;
  }
  text_.erase(index, 1);
  Redraw(index, 1);
}

// `length` must not exceed the text's size, or the unsigned subtraction wraps.
void LineEditor::Truncate(std::size_t length) {
  std::size_t freed = text_.size() - length;
  text_.resize(length);
  position_ = std::min(position_, length);
  Redraw(length, freed);
}

void LineEditor::MoveTo(std::size_t position) {
  position_ = position;
  PlaceCursor();
}

void LineEditor::Tab() {
  // Stops count from the start of the text, not the screen column: position 3 gives 5 blanks,
  // position 8 gives 8.
  std::size_t blanks = kTabStop - position_ % kTabStop;
  TypeBytes(std::string(blanks, ' '));  // refused whole when it does not fit
}

void LineEditor::Right() {
  if (position_ < text_.size()) {
    MoveTo(position_ + 1);
  } else {
    // At the end of the text the key extends the line by a blank, or sounds the bell when the line
    // is full.
    TypeBytes(" ");
  }
}

// Skips separators, then the word before them: from the end of "one two, " it lands on index 4.
void LineEditor::WordLeft() {
  std::size_t index = position_;
  while (index > 0 && !IsWordByte(text_[index - 1])) --index;
  while (index > 0 && IsWordByte(text_[index - 1])) --index;
  MoveTo(index);
}

// Leaves the current word first, then the separators: from index 1 of "one two" it lands on 4.
void LineEditor::WordRight() {
  std::size_t index = position_;
  while (index < text_.size() && IsWordByte(text_[index])) ++index;
  while (index < text_.size() && !IsWordByte(text_[index])) ++index;
  MoveTo(index);
}

void LineEditor::ToggleKeyLabelRow() {
  screen_.SetKeyLabelText(KeyLabelRowText(screen_.columns()));
  screen_.ShowKeyLabelRow(!screen_.keyLabelRowShown());
}

}  // namespace console
