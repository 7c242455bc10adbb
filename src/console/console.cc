#include "console/console.h"

#include <algorithm>

#include "base/runtime_error.h"
#include "host/posix_terminal.h"
#include "host/signals.h"

namespace console {

using base::RaiseError;
namespace error = base::error;

namespace {
constexpr int kTranscriptTabStop = 8;
}  // namespace

void FdSink::Write(std::string_view bytes) {
  // A short or failed write is not noticed: the transcript and the screen
  // have nobody to tell it to.
  host::WriteAll(fd_, bytes);
}

std::string RepeatChar(int count, std::string_view text) {
  if (text.empty() || count < 0) RaiseError(error::kIllegalFunctionCall);
  return std::string(static_cast<std::size_t>(count), text[0]);
}

std::string NumberDisplay(long value) {
  std::string text(1, value < 0 ? '-' : ' ');
  unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  text += std::to_string(magnitude);
  text += ' ';
  return text;
}

Console::ScreenSize Console::SizeOf(int terminalFd) {
  ScreenSize size{kMaxScreenColumns, kMaxScreenRows};
  int columns = 0;
  int rows = 0;
  if (terminalFd >= 0 && host::TerminalSize(terminalFd, columns, rows)) {
    size.columns = std::clamp(columns, 1, kMaxScreenColumns);
    size.rows = std::clamp(rows, 2, kMaxScreenRows);
  }
  return size;
}

// Without a controlling terminal, standard output that is the console is
// the terminal to draw on.
int Console::ScreenFd(bool stdoutIsConsole, int terminalFd) {
  if (terminalFd >= 0) return terminalFd;
  return stdoutIsConsole ? host::kStandardOutput : -1;
}

Console::Console(bool stdoutIsConsole, int terminalFd, bool dumbTerminal)
    : Console(stdoutIsConsole, std::make_unique<FdSink>(host::kStandardOutput),
              !dumbTerminal && ScreenFd(stdoutIsConsole, terminalFd) >= 0
                  ? std::make_unique<FdSink>(ScreenFd(stdoutIsConsole, terminalFd))
                  : nullptr,
              SizeOf(ScreenFd(stdoutIsConsole, terminalFd))) {
  if (dumbTerminal) {
    lineEcho_ = !stdoutIsConsole && host::IsTerminal(host::kStandardOutput);
    return;
  }
  int screenFd = ScreenFd(stdoutIsConsole, terminalFd);
  if (screenFd >= 0) {
    terminalFd_ = screenFd;
    host::SetExitSequence(screenFd, ScreenRenderer::ExitSequence());
    host::SetTerminalEventHandler(&Console::OnTerminalEvents, this);
  }
}

Console::Console(bool stdoutIsConsole, base::ByteSink& standardOutput, base::ByteSink* terminal,
                 int columns, int rows, bool lineEcho)
    : stdoutIsConsole_(stdoutIsConsole),
      standardOutput_(&standardOutput),
      terminal_(terminal),
      screen_(columns, rows),
      renderer_(columns, rows),
      lineEcho_(lineEcho && !stdoutIsConsole) {}

Console::Console(bool stdoutIsConsole, std::unique_ptr<base::ByteSink> standardOutput,
                 std::unique_ptr<base::ByteSink> terminal, ScreenSize size)
    : stdoutIsConsole_(stdoutIsConsole),
      ownedStandardOutput_(std::move(standardOutput)),
      ownedTerminal_(std::move(terminal)),
      standardOutput_(ownedStandardOutput_.get()),
      terminal_(ownedTerminal_.get()),
      screen_(size.columns, size.rows),
      renderer_(size.columns, size.rows) {}

Console::~Console() {
  if (terminalFd_ >= 0) host::SetTerminalEventHandler(nullptr, nullptr);
}

void Console::OnTerminalEvents(void* console) { static_cast<Console*>(console)->Present(); }

void Console::ClearScreen() {
  screen_.ClearScreen();
  Present();
}

void Console::WriteText(std::string_view text) { WriteItem(text, false); }

void Console::WriteLine(std::string_view text) { WriteItem(text, true); }

void Console::WriteNumber(long value) { WriteItem(NumberDisplay(value), false); }

void Console::WriteItem(std::string_view text, bool lineEnd) {
  if (stdoutIsConsole_) {
    screen_.ApplyFitRule(text.size());
    screen_.WriteAtCursor(text);
    if (lineEnd) screen_.LineEnd();
    Present();
    return;
  }
  std::string out;
  if (Screen::NeedsNewRow(text.size(), outputColumn_ - 1, screen_.columns())) {
    AppendTranscript("\n", out);
  }
  AppendTranscript(text, out);
  if (lineEnd) AppendTranscript("\n", out);
  WriteTranscript(out);
}

void Console::WriteAtCursor(std::string_view bytes) {
  if (stdoutIsConsole_) {
    screen_.WriteAtCursor(bytes);
    Present();
  } else {
    EchoToTranscript(bytes);
  }
}

void Console::WriteLineEnd() {
  if (stdoutIsConsole_) {
    screen_.LineEnd();
    Present();
  } else {
    EchoToTranscript("\n");
  }
}

void Console::EchoToTranscript(std::string_view bytes) {
  std::string out;
  AppendTranscript(bytes, out);
  if (lineEcho_ && bytes.ends_with('\n') && bytes.find('\n') == bytes.size() - 1) {
    // The entered line is on the terminal already, as its echo: only what
    // differs is written, then the line end.
    std::string completed;
    echo_.Complete(bytes.substr(0, bytes.size() - 1), transcriptRow_, completed);
    completed += "\r\n";
    standardOutput_->Write(completed);
    transcriptRow_.clear();
    echo_.Anchor(screen_);
    return;
  }
  WriteTranscript(out);
}

void Console::WriteTranscript(std::string_view bytes) {
  standardOutput_->Write(bytes);
  if (!lineEcho_) return;
  std::size_t lastEnd = bytes.find_last_of("\r\n");
  if (lastEnd == std::string_view::npos) {
    transcriptRow_ += bytes;
  } else {
    transcriptRow_.assign(bytes.substr(lastEnd + 1));
  }
  echo_.Anchor(screen_);
}

void Console::RingBells(int count) {
  if (count <= 0) return;
  // On a line-echo terminal the echo sounds the screen's bells itself.
  if (stdoutIsConsole_ || lineEcho_) {
    for (int i = 0; i < count; ++i) screen_.Bell();
    Present();
  } else {
    EchoToTranscript(std::string(static_cast<std::size_t>(count), '\a'));
  }
}

void Console::WriteStopText(std::string_view bytes) {
  if (stdoutIsConsole_) {
    for (char byte : bytes) {
      if (byte == '\r') {
        screen_.MoveCursor(screen_.cursorRow(), 1);
      } else if (byte == '\n') {
        screen_.LineEnd();
      } else {
        screen_.WriteByte(static_cast<unsigned char>(byte));
      }
    }
    Present();
    return;
  }
  for (char byte : bytes) FollowOutputColumn(byte);
  WriteTranscript(bytes);
}

void Console::WriteConsoleText(std::string_view bytes) {
  if (!stdoutIsConsole_) {
    for (char byte : bytes) FollowOutputColumn(byte);
    WriteTranscript(bytes);
    return;
  }
  for (char byte : bytes) {
    if (byte == '\r') {
      screen_.MoveCursor(screen_.cursorRow(), 1);
    } else if (byte == '\n') {
      screen_.LineEnd();
    } else if (byte == '\a') {
      screen_.Bell();
    } else {
      screen_.PutGlyph(static_cast<unsigned char>(byte));
    }
  }
  Present();
}

// A tab jumps to 8 * ((column + 8) / 8) + 1, the bytes 10 to 13 return to
// column 1, every other byte, the bell included, moves one column on.
void Console::FollowOutputColumn(char byte) {
  if (byte == '\t') {
    outputColumn_ =
        kTranscriptTabStop * ((outputColumn_ + kTranscriptTabStop) / kTranscriptTabStop) + 1;
  } else if (byte >= '\n' && byte <= '\r') {
    outputColumn_ = 1;
  } else {
    ++outputColumn_;
  }
}

// A lone LF gets its CR; every other byte goes out as it is.
void Console::AppendTranscript(std::string_view bytes, std::string& out) {
  for (char byte : bytes) {
    if (byte == '\n') out += '\r';
    out += byte;
    FollowOutputColumn(byte);
  }
}

void Console::Present() {
  int bells = screen_.TakeBells();
  if (lineEcho_) {
    frame_.clear();
    echo_.Render(screen_, transcriptRow_, bells, frame_);
    if (!frame_.empty()) standardOutput_->Write(frame_);
    return;
  }
  if (!stdoutIsConsole_) {
    // The transcript has the bell, not the terminal.
    RingBells(bells);
    bells = 0;
  }
  if (terminal_ == nullptr) return;
  if (terminalFd_ >= 0) {
    if (host::TakeTerminalEvents().Any()) redrawAll_ = true;
    if (!host::MayUseTerminal(terminalFd_)) {
      redrawAll_ = true;  // what the shell shows meanwhile is not ours
      return;
    }
  }
  if (redrawAll_) {
    int columns = 0;
    int rows = 0;
    if (terminalFd_ >= 0 && host::TerminalSize(terminalFd_, columns, rows)) {
      renderer_.FitTo(columns, rows);
    }
    renderer_.Invalidate();
    redrawAll_ = false;
  }
  frame_.clear();
  renderer_.Render(screen_, bells, frame_);
  if (!frame_.empty()) terminal_->Write(frame_);
  if (terminalFd_ >= 0) host::SetCursorMidRow(CursorInText());
}

// The cursor stands past column 1, or text follows it on its row: a message
// written there would run on after text of the run.
bool Console::CursorInText() const {
  if (screen_.cursorColumn() > 1) return true;
  for (int column = 1; column <= screen_.columns(); ++column) {
    if (screen_.CellAt(screen_.cursorRow(), column).byte != ' ') return true;
  }
  return false;
}

void Console::Finish() {
  int bells = screen_.TakeBells();
  // A terminal that was never drawn on is left as it was, and so is one that
  // belongs to the shell now.
  if (terminal_ == nullptr || !renderer_.takenOver()) return;
  if (terminalFd_ >= 0 && !host::MayUseTerminal(terminalFd_)) return;
  host::SetCursorMidRow(false);
  frame_.clear();
  renderer_.Render(screen_, bells, frame_);
  renderer_.Finish(screen_, frame_);
  if (!frame_.empty()) terminal_->Write(frame_);
}

}  // namespace console
