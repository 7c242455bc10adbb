#include "console/keyboard.h"

#include "base/item_text.h"
#include "base/runtime_error.h"
#include "console/console.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "host/posix_terminal.h"
#include "host/signals.h"

namespace console {

using base::RaiseError;
namespace error = base::error;

namespace {
constexpr std::size_t kTerminalReadSize = 64;
constexpr std::string_view kRedoFromStart = "Redo from start";

// An entry that has taken this many keys without its Enter is fed by
// something that never sends one (/dev/zero, `yes`): from then on it takes
// kPacedKeys keys, then sleeps kPaceMs, and so on, so that it costs a small
// share of a CPU however fast the keys come. No typed or pasted answer (at
// most 255 bytes and its edits) comes near it.
constexpr long kUnpacedKeys = 4096;
constexpr long kPacedKeys = 64;
constexpr int kPaceMs = 10;
}  // namespace

int TerminalKeys::ReadKey() {
  for (;;) {
    if (decoder_.HasKey()) return decoder_.TakeKey();
    if (decoder_.Pending()) {
      // An escape sequence has begun: its rest comes at once or not at all.
      if (!Fill(kEscapeWaitMs)) decoder_.Timeout();
    } else if (!Fill(-1)) {
      return kKeyEndOfInput;
    }
  }
}

bool TerminalKeys::KeyWaiting() {
  if (decoder_.HasKey()) return true;
  return fd_ >= 0 && host::WaitForInput(fd_, 0);
}

void TerminalKeys::Flush() {
  decoder_.Clear();
  if (fd_ >= 0) host::FlushInput(fd_);
}

bool TerminalKeys::Fill(int milliseconds) {
  if (fd_ < 0) return false;
  if (milliseconds >= 0 && !host::WaitForInput(fd_, milliseconds)) return false;
  char bytes[kTerminalReadSize];
  long got = host::ReadSome(fd_, bytes, sizeof bytes);
  if (got <= 0) return false;  // the terminal has gone
  decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
  return true;
}

int StreamBytes::ReadKey() {
  if (atEnd_ || fd_ < 0) return kKeyEndOfInput;
  char byte = 0;
  if (host::ReadSome(fd_, &byte, 1) != 1) {
    atEnd_ = true;  // a read failure ends the input as its end does
    return kKeyEndOfInput;
  }
  return static_cast<unsigned char>(byte);
}

Keyboard::Keyboard(bool stdinIsConsole, int inputFd)
    : stdinIsConsole_(stdinIsConsole),
      keys_(stdinIsConsole ? std::unique_ptr<KeySource>(new TerminalKeys(inputFd))
                           : std::unique_ptr<KeySource>(new StreamBytes(inputFd))) {}

Keyboard::Keyboard(bool stdinIsConsole, std::unique_ptr<KeySource> keys)
    : stdinIsConsole_(stdinIsConsole), keys_(std::move(keys)) {}

Keyboard::~Keyboard() = default;

std::optional<std::string> Keyboard::AskText(Console& console, std::string_view prompt) {
  // Bytes from redirected standard input are shown as typed only on the
  // screen route; elsewhere the editor works on a screen of its own that
  // nobody sees, and only the entered line is written.
  std::unique_ptr<Screen> unseen;
  if (!stdinIsConsole_ && !console.ShowsTypingFromStream()) {
    unseen = std::make_unique<Screen>(console.screen().columns(), console.screen().rows());
  }
  Screen& screen = unseen ? *unseen : console.screen();

  for (;;) {
    console.WriteAtCursor(prompt);
    if (screen.PastTheEnd()) screen.LineEnd();
    std::optional<std::string> typed = TakeLine(console, screen);
    if (!typed) return std::nullopt;
    std::string& line = *typed;

    // The line end: column 1 of the row below the one the cursor stood on.
    screen.MoveCursor(screen.cursorRow(), 1);
    screen.LineEnd();
    console.WriteEnteredLine(line);
    console.Present();

    base::ExtractedItem item = base::ExtractItem(line);
    if (item.atEnd) return std::string(item.value);
    console.WriteLineEnd();
    console.WriteAtCursor(kRedoFromStart);
    console.WriteLineEnd();
  }
}

std::optional<std::string> Keyboard::TakeLine(Console& console, Screen& screen) {
  LineEditor editor(screen);
  // The bells go where the console's route sounds them, as they sound,
  // whichever screen the editor draws on.
  auto passBells = [&] { console.SoundEntryBells(screen); };
  long keys = 0;
  for (;;) {
    // A safe point at every key: an input that is always ready never lets
    // a wait see a signal.
    host::SafePoint();
    if (++keys > kUnpacedKeys && keys % kPacedKeys == 0) host::Pause(kPaceMs);
    if (!keys_->KeyWaiting()) {
      editor.TakeGroup();
      passBells();
      editor.ShowCursor();
      console.Present();
    }
    int key = keys_->ReadKey();
    editor.HideCursor();
    if (key == kKeyEndOfInput) {
      editor.TakeGroup();
      passBells();
      console.Present();
      RaiseError(error::kInputPastEnd);
    }
    EditResult result = editor.Feed(key, keys_->KeyWaiting());
    passBells();
    switch (result) {
      case EditResult::More:
        break;
      case EditResult::Done:
        return editor.text();
      case EditResult::Break:
        console.Present();
        return std::nullopt;
    }
  }
}

void Keyboard::FlushTypeAhead() { keys_->Flush(); }

void Keyboard::ReadKeyNoEcho() { keys_->ReadKey(); }

}  // namespace console
