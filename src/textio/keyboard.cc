/*
 * Turns bytes from a terminal or a redirected stream into keys, and keys into one accepted answer.
 * `Keyboard` settles its key source at construction. `AskText` shows the prompt, has `TakeLine`
 * feed keys to a `LineEditor` until the line is done, and asks again when `ExtractItem` does not
 * reach the end of that line.
 */
#include "textio/keyboard.h"

#include "host/posix_terminal.h"
#include "textio/console.h"
#include "textio/item_reader.h"
#include "textio/line_editor.h"
#include "textio/runtime.h"
#include "textio/screen.h"

namespace textio {

namespace {
constexpr std::size_t kTerminalReadSize = 64;
constexpr std::string_view kRedoFromStart = "Redo from start";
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
  // Unread bytes count as a key, though they may be just the start of an escape sequence.
  return fd_ >= 0 && host::WaitForInput(fd_, 0);
}

void TerminalKeys::Flush() {
  // Bytes already read have left the terminal's own queue, so both places must be emptied.
  decoder_.Clear();
  if (fd_ >= 0) host::FlushInput(fd_);
}

bool TerminalKeys::Fill(int milliseconds) {
  if (fd_ < 0) return false;
  // A negative time skips this wait and goes straight to the read.
  if (milliseconds >= 0 && !host::WaitForInput(fd_, milliseconds)) return false;
  char bytes[kTerminalReadSize];
  long got = host::ReadSome(fd_, bytes, sizeof bytes);
  if (got <= 0) return false;  // the terminal has gone
  decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
  return true;
}

int StreamBytes::ReadKey() {
  if (next_ == filled_) {
    if (atEnd_ || fd_ < 0) return kKeyEndOfInput;
    long got = host::ReadSome(fd_, buffer_, sizeof buffer_);
    if (got <= 0) {
      atEnd_ = true;  // a read failure ends the input as its end does
      return kKeyEndOfInput;
    }
    next_ = 0;
    filled_ = static_cast<std::size_t>(got);
  }
  // The cast keeps byte 0xFF at 255 instead of a negative number.
  return static_cast<unsigned char>(buffer_[next_++]);
}

Keyboard::Keyboard(bool stdinIsConsole, int inputFd)
    : stdinIsConsole_(stdinIsConsole),
      keys_(stdinIsConsole ? std::unique_ptr<KeySource>(new TerminalKeys(inputFd))
                           : std::unique_ptr<KeySource>(new StreamBytes(inputFd))) {}

Keyboard::Keyboard(bool stdinIsConsole, std::unique_ptr<KeySource> keys)
    : stdinIsConsole_(stdinIsConsole), keys_(std::move(keys)) {}

Keyboard::~Keyboard() = default;

std::string Keyboard::AskText(Runtime& runtime, std::string_view prompt) {
  Console& console = runtime.console;
  const bool stdoutIsConsole = console.stdoutIsConsole();
  // With neither standard stream on the console nothing may be shown: the
  // editor then works on a screen of its own that nobody sees.
  std::unique_ptr<Screen> unseen;
  if (!stdinIsConsole_ && !stdoutIsConsole) {
    unseen = std::make_unique<Screen>(console.screen().columns(), console.screen().rows());
  }
  Screen& screen = unseen ? *unseen : console.screen();

  for (;;) {
    console.WriteBytes(prompt);
    if (screen.PastTheEnd()) screen.LineEnd();
    std::string line = TakeLine(runtime, screen);

    // The line end: column 1 of the row below the one the cursor stood on.
    screen.MoveCursor(screen.cursorRow(), 1);
    screen.LineEnd();
    if (!stdoutIsConsole) {
      // The newline is for the transcript alone; it comes off again so that `ExtractItem` sees the
      // bare line.
      line += '\n';
      console.WriteTranscript(line);
      line.pop_back();
    }
    console.Present();

    ExtractedItem item = ExtractItem(line);
    if (item.atEnd) return std::string(item.value);
    console.WriteLineEnd();
    console.WriteBytes(kRedoFromStart);
    console.WriteLineEnd();
  }
}

std::string Keyboard::TakeLine(Runtime& runtime, Screen& screen) {
  LineEditor editor(screen);
  for (;;) {
    // Drawing waits until no key is waiting, so a pasted burst is shown once, not key by key. It
    // comes before the read, which may block.
    if (!keys_->KeyWaiting()) {
      editor.TakeGroup();
      editor.ShowCursor();
      runtime.console.Present();
    }
    int key = keys_->ReadKey();
    editor.HideCursor();
    if (key == kKeyEndOfInput) {
      // What was typed before the end of input still reaches the screen before the error leaves
      // this loop.
      editor.TakeGroup();
      runtime.console.Present();
      RaiseError(error::kInputPastEnd);
    }
    switch (editor.Feed(key, keys_->KeyWaiting())) {
      case EditResult::More:
        break;
      case EditResult::Done:
        return editor.text();
      case EditResult::Break:
        runtime.console.Present();
        BreakStop(runtime);
    }
  }
}

void Keyboard::FlushTypeAhead() { keys_->Flush(); }

void Keyboard::ReadKeyNoEcho() { keys_->ReadKey(); }

}  // namespace textio
