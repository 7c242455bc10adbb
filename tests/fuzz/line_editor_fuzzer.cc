// Fuzzes the key decoder with the line editor: the first two input bytes
// pick the screen size, the rest are terminal bytes decoded into keys and
// fed to a LineEditor over a Screen, one entry after another, each begun
// after a prompt as keyboard entry begins it.
//
// Checks: the text never passes 255 bytes, the edit position stays within
// the text, the cursor stays on the screen, and it is never left past the
// end while the editor waits for a key.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "textio/key_decoder.h"
#include "textio/line_editor.h"
#include "textio/screen.h"

namespace {

void CheckState(const textio::LineEditor& editor, const textio::Screen& screen, bool waiting) {
  if (editor.text().size() > textio::kMaxLineLength) fuzz::Finding("text beyond 255 bytes");
  if (editor.position() > editor.text().size()) fuzz::Finding("edit position beyond the text");
  if (screen.cursorRow() < 1 || screen.cursorRow() > screen.lastTextRow() ||
      screen.cursorColumn() < 1 || screen.cursorColumn() > screen.columns() + 1) {
    fuzz::Finding("cursor off the screen");
  }
  if (waiting && screen.PastTheEnd()) fuzz::Finding("cursor left past the end while waiting");
}

// Writes the prompt as keyboard entry does and begins a new entry after it.
std::unique_ptr<textio::LineEditor> BeginEntry(textio::Screen& screen) {
  screen.WriteBytes("input SOURCE file name : ");
  if (screen.PastTheEnd()) screen.LineEnd();
  return std::make_unique<textio::LineEditor>(screen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int columns = 1 + data[0] % textio::kMaxScreenColumns;
  const int rows = 2 + data[1] % (textio::kMaxScreenRows - 1);
  textio::Screen screen(columns, rows);
  textio::KeyDecoder decoder;
  std::unique_ptr<textio::LineEditor> editor = BeginEntry(screen);

  auto feedKeys = [&](bool moreBytes) {
    while (decoder.HasKey()) {
      int key = decoder.TakeKey();
      bool keyWaiting = decoder.HasKey() || moreBytes;
      textio::EditResult result = textio::EditResult::More;
      fuzz::RunGuarded([&] { result = editor->Feed(key, keyWaiting); });
      CheckState(*editor, screen, result == textio::EditResult::More && !keyWaiting);
      if (result != textio::EditResult::More) {
        screen.LineEnd();  // Enter or a break ends the entry; the next one starts below
        editor = BeginEntry(screen);
      }
    }
  };
  for (std::size_t i = 2; i < size; ++i) {
    decoder.Feed(data[i]);
    feedKeys(i + 1 < size);
  }
  decoder.Timeout();
  feedKeys(false);
  editor->TakeGroup();
  CheckState(*editor, screen, false);
  return 0;
}
