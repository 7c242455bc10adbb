// Fuzzes the key decoder with the line editor: the first two input bytes
// pick the screen size, the rest are terminal bytes decoded into keys and
// fed to a LineEditor over a Screen, one entry after another, each begun
// after a prompt as keyboard entry begins it.
//
// Checks: the text never passes 255 bytes, the edit position stays within
// the text, the cursor stays on the screen. Whenever the editor waits for a
// key: the cursor is not past the end, and while the start of the entry is
// still on the screen, the cells from there show the text followed only by
// blanks, and the cursor stands on the edit position.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/key_decoder.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "fuzz/fuzz_support.h"

namespace {

// One entry: its editor and where its text began on the screen.
struct Entry {
  std::unique_ptr<console::LineEditor> editor;
  int row = 1;
  int column = 1;
  long scroll = 0;  // the screen's scroll count when the entry began
};

// Writes the prompt as keyboard entry does and begins a new entry after it.
Entry BeginEntry(console::Screen& screen) {
  screen.WriteAtCursor("input SOURCE file name : ");
  if (screen.PastTheEnd()) screen.LineEnd();
  Entry entry;
  entry.row = screen.cursorRow();
  entry.column = screen.cursorColumn();
  entry.scroll = screen.scrollCount();
  // Enter after Home on a text of several rows leaves the next entry below
  // the text's first row, over the rest of that text. The harness blanks the
  // cells after the prompt, so that what the screen shows afterwards is the
  // new entry's own doing.
  for (int row = entry.row; row <= screen.lastTextRow(); ++row) {
    for (int column = row == entry.row ? entry.column : 1; column <= screen.columns(); ++column) {
      screen.SetCell(row, column, ' ');
    }
  }
  entry.editor = std::make_unique<console::LineEditor>(screen);
  return entry;
}

void CheckState(const Entry& entry, const console::Screen& screen, bool waiting) {
  const console::LineEditor& editor = *entry.editor;
  const std::string& text = editor.text();
  if (text.size() > console::kMaxLineLength) fuzz::Finding("text beyond 255 bytes");
  if (editor.position() > text.size()) fuzz::Finding("edit position beyond the text");
  if (screen.cursorRow() < 1 || screen.cursorRow() > screen.lastTextRow() ||
      screen.cursorColumn() < 1 || screen.cursorColumn() > screen.columns() + 1) {
    fuzz::Finding("cursor off the screen");
  }
  if (!waiting) return;
  if (screen.PastTheEnd()) fuzz::Finding("cursor left past the end while waiting");

  const long startRow = entry.row - (screen.scrollCount() - entry.scroll);
  if (startRow < 1) return;  // the start has scrolled away
  const long width = screen.columns();
  const long start = (startRow - 1) * width + (entry.column - 1);
  const long areaEnd = static_cast<long>(screen.lastTextRow()) * width;
  for (long index = start; index < areaEnd; ++index) {
    long at = index - start;
    char want = at < static_cast<long>(text.size()) ? text[static_cast<std::size_t>(at)] : ' ';
    const console::Cell& cell =
        screen.CellAt(static_cast<int>(index / width + 1), static_cast<int>(index % width + 1));
    if (cell.byte != want) {
      fuzz::Finding("the screen does not show the text at byte " + std::to_string(at), text);
    }
  }
  if (start + static_cast<long>(text.size()) > areaEnd) {
    fuzz::Finding("the text runs past the text area without scrolling", text);
  }
  const long cursor = start + static_cast<long>(editor.position());
  if (screen.cursorRow() != cursor / width + 1 || screen.cursorColumn() != cursor % width + 1) {
    fuzz::Finding("the cursor is not on the edit position " +
                      std::to_string(editor.position()),
                  text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int columns = 1 + data[0] % console::kMaxScreenColumns;
  const int rows = 2 + data[1] % (console::kMaxScreenRows - 1);
  console::Screen screen(columns, rows);
  console::KeyDecoder decoder;
  Entry entry = BeginEntry(screen);

  auto feedKeys = [&](bool moreBytes) {
    while (decoder.HasKey()) {
      int key = decoder.TakeKey();
      bool keyWaiting = decoder.HasKey() || moreBytes;
      console::EditResult result = console::EditResult::More;
      fuzz::RunGuarded([&] { result = entry.editor->Feed(key, keyWaiting); });
      CheckState(entry, screen, result == console::EditResult::More && !keyWaiting);
      if (result != console::EditResult::More) {
        screen.LineEnd();  // Enter or a break ends the entry; the next one starts below
        entry = BeginEntry(screen);
      }
    }
  };
  for (std::size_t i = 2; i < size; ++i) {
    decoder.Feed(data[i]);
    feedKeys(i + 1 < size);
  }
  decoder.Timeout();
  feedKeys(false);
  entry.editor->TakeGroup();
  CheckState(entry, screen, false);
  return 0;
}
