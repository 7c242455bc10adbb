#ifndef QUILMAR_CONSOLE_LINE_EDITOR_H_
#define QUILMAR_CONSOLE_LINE_EDITOR_H_

// The editor of one typed line: takes one key at a time (bytes and the named
// keys of key_decoder.h), keeps the text, the edit position and the insert
// mode, and draws the text on the screen model from where the entry began.
// Pure: it touches only the Screen; the caller draws the screen and reads
// the keys.

#include <cstddef>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace console {

inline constexpr std::size_t kMaxLineLength = 255;  // bytes in one typed line
inline constexpr std::size_t kMaxTypeAheadGroup = 16;

// What the editor answers to a key.
enum class EditResult {
  More,   // go on with the next key
  Done,   // Enter: text() is the whole line
  Break,  // Ctrl-C or Ctrl-Break: the edit position and the cursor are at the end
};

// The text of the key-label row that Ctrl-T shows on a screen `columns`
// wide: ten fields of 8 columns, field k (k = 1 to 10) starting at column
// 8 * (k - 1) + 1 with the key number k and blanks after it, as the labels
// are all empty; cut at `columns`.
std::string KeyLabelRowText(int columns);

class LineEditor {
 public:
  // Starts an entry at the screen's cursor: empty text, edit position 0,
  // overwrite mode. `screen` must outlive the editor.
  // REQUIRES: the cursor is not past the end.
  explicit LineEditor(Screen& screen);
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Acts on `key` as the key table says. `keyWaiting` tells whether a
  // further key is already waiting: bytes typed into the text while keys
  // wait are gathered into groups of up to kMaxTypeAheadGroup and taken in
  // at once, with a single redraw; a group is taken when an editing key
  // comes, when it is full and a further byte comes, or when no further key
  // is waiting. A byte or a group that would make the text longer than
  // kMaxLineLength is refused whole with the bell.
  EditResult Feed(int key, bool keyWaiting);

  // Takes in the bytes gathered so far (as when no further key waits).
  void TakeGroup();

  // Shows the cursor as the editor waits: an underline in overwrite mode, a
  // half-height block in insert mode; HideCursor hides it again.
  void ShowCursor();
  void HideCursor();

  const std::string& text() const { return text_; }
  std::size_t position() const { return position_; }
  bool insertMode() const { return insertMode_; }

 private:
  struct Place {
    int row;  // may lie above the screen once the start has scrolled away
    int column;
  };

  // Where the byte at `index` of the text stands, scrolling the text area
  // first when that place lies below it.
  Place PlaceOf(std::size_t index);
  // Draws the text from `from` to its end, blanks the `freed` cells after
  // it, and puts the cursor on the edit position.
  void Redraw(std::size_t from, std::size_t freed);
  void PlaceCursor();

  // The editing operations; each redraws what it changed.
  void TypeBytes(std::string_view bytes);  // by the overwrite or insert rule
  void DeleteAt(std::size_t index);
  void Truncate(std::size_t length);
  void MoveTo(std::size_t position);
  void Tab();
  void Right();
  void WordLeft();
  void WordRight();
  void ToggleKeyLabelRow();

  Screen& screen_;
  int startRow_;         // the row of the first byte when scrollCount_ was startScroll_
  int startColumn_;
  long startScroll_;
  std::string text_;
  std::size_t position_ = 0;
  bool insertMode_ = false;
  std::string group_;    // bytes typed ahead, not yet taken in
};

}  // namespace console

#endif  // QUILMAR_CONSOLE_LINE_EDITOR_H_
