#include "console/console.h"

#include <algorithm>

#include "base/runtime_error.h"
#include "host/posix_terminal.h"
#include "host/signals.h"
#include "host/terminal_output.h"

namespace console {

using base::RaiseError;
namespace error = base::error;

namespace {

constexpr int kTranscriptTabStop = 8;

// The column that a tab at `column` moves the output column to.
int TabStopAfter(int column) {
  return kTranscriptTabStop * ((column + kTranscriptTabStop) / kTranscriptTabStop) + 1;
}

// The output column after `byte`: a tab jumps to its stop, the bytes 10 to
// 13 return to column 1, every other byte, the bell included, moves one on.
int TranscriptColumnAfter(int column, char byte) {
  if (byte == '\t') return TabStopAfter(column);
  if (byte >= '\n' && byte <= '\r') return 1;
  return column + 1;
}

}  // namespace

FdSink::FdSink(int fd) : fd_(fd), ordinaryFile_(host::IsOrdinaryFile(fd)) {}

void FdSink::Write(std::string_view bytes) {
  // A short or failed write is not noticed: the transcript and the screen
  // have nobody to tell it to.
  host::WriteAll(fd_, bytes);
}

int FdSink::WriteChecked(std::string_view bytes) { return host::WriteAllOrError(fd_, bytes); }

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

// ---------------------------------------------------------------- the routes

// What differs between the routes. Each operation of the console that is not
// the same on every route is one call here; nothing else asks which route
// the console has.
class Console::Route {
 public:
  explicit Route(Console& console) : c_(console) {}
  virtual ~Route() = default;

  virtual void WriteItem(std::string_view text, bool lineEnd) = 0;
  virtual void WriteAtCursor(std::string_view bytes) = 0;
  virtual void WriteLineEnd() = 0;
  virtual bool ShowsTypingFromStream() const = 0;
  virtual void WriteEnteredLine(std::string_view line) = 0;
  virtual void SoundEntryBells(Screen& entryScreen) = 0;
  virtual void RingBells(int count) = 0;
  virtual void WriteStopText(std::string_view bytes) = 0;
  // A device channel's bytes; 0, or the errno of standard output's refusal.
  virtual int WriteDeviceBytes(std::string_view bytes, DeviceBytes kind) = 0;
  // Whether a refusal of the device bytes comes from an ordinary file.
  virtual bool DeviceBytesReachFile() const { return false; }
  virtual void Present() = 0;
  virtual void Finish() = 0;

 protected:
  Console& c_;
};

// Standard output is the console: everything is written on the screen model
// and drawn on the terminal.
class Console::ScreenRoute final : public Console::Route {
 public:
  using Route::Route;

  void WriteItem(std::string_view text, bool lineEnd) override {
    c_.screen_.ApplyFitRule(text.size());
    c_.screen_.WriteAtCursor(text);
    if (lineEnd) c_.screen_.LineEnd();
    Present();
  }
  void WriteAtCursor(std::string_view bytes) override {
    c_.screen_.WriteAtCursor(bytes);
    Present();
  }
  void WriteLineEnd() override {
    c_.screen_.LineEnd();
    Present();
  }
  bool ShowsTypingFromStream() const override { return true; }
  void WriteEnteredLine(std::string_view) override {}
  void SoundEntryBells(Screen&) override {}
  void RingBells(int count) override {
    for (int i = 0; i < count; ++i) c_.screen_.Bell();
    Present();
  }
  void WriteStopText(std::string_view bytes) override {
    Screen& screen = c_.screen_;
    for (char byte : bytes) {
      if (byte == '\r') {
        screen.MoveCursor(screen.cursorRow(), 1);
      } else if (byte == '\n') {
        screen.LineEnd();
      } else {
        screen.WriteByte(static_cast<unsigned char>(byte));
      }
    }
    Present();
  }
  int WriteDeviceBytes(std::string_view bytes, DeviceBytes kind) override {
    if (kind == DeviceBytes::Screen) {
      WriteAtCursor(bytes);
    } else {
      c_.PutDeviceGlyphs(bytes);
      Present();
    }
    return 0;
  }
  void Present() override { c_.DrawScreen(c_.screen_.TakeBells()); }
  void Finish() override { c_.FinishScreen(); }
};

// Standard output is redirected: the texts go there as a transcript, byte
// for byte. The screen model holds only the typed text, drawn on the
// terminal when there is one to show it.
class Console::TranscriptRoute : public Console::Route {
 public:
  using Route::Route;

  void WriteItem(std::string_view text, bool lineEnd) override {
    std::string out;
    if (Screen::NeedsNewRow(text.size(), outputColumn_ - 1, c_.screen_.columns())) {
      AppendText("\n", out);
    }
    AppendText(text, out);
    if (lineEnd) AppendText("\n", out);
    Put(out);
  }
  void WriteAtCursor(std::string_view bytes) override { PutText(bytes); }
  void WriteLineEnd() override { PutText("\n"); }
  bool ShowsTypingFromStream() const override { return false; }
  void WriteEnteredLine(std::string_view line) override {
    PutText(line);
    PutText("\n");
  }
  void SoundEntryBells(Screen& entryScreen) override { RingBells(entryScreen.TakeBells()); }
  void RingBells(int count) override {
    if (count > 0) PutText(std::string(static_cast<std::size_t>(count), '\a'));
  }
  void WriteStopText(std::string_view bytes) override { PutAsTheyAre(bytes); }
  int WriteDeviceBytes(std::string_view bytes, DeviceBytes kind) override {
    if (kind == DeviceBytes::Screen) {
      std::string out;
      AppendText(bytes, out);
      return PutChecked(out);
    }
    if (kind == DeviceBytes::Terminal && c_.terminal_ != nullptr) {
      // The terminal that shows the typed text is the one the channel names:
      // the bytes, and their bells, go there.
      RingBells(c_.screen_.TakeBells());
      c_.PutDeviceGlyphs(bytes);
      c_.DrawScreen(c_.screen_.TakeBells());
      return 0;
    }
    for (char byte : bytes) outputColumn_ = TranscriptColumnAfter(outputColumn_, byte);
    return PutChecked(bytes);
  }
  bool DeviceBytesReachFile() const override { return c_.standardOutput_->ReachesFile(); }
  void Present() override {
    // The transcript has the bell, not the terminal.
    RingBells(c_.screen_.TakeBells());
    c_.DrawScreen(0);
  }
  void Finish() override { c_.FinishScreen(); }

 protected:
  // Transcript bytes into `out`, following the output column: a lone LF
  // gets its CR, every other byte goes out as it is.
  virtual void AppendText(std::string_view bytes, std::string& out) {
    for (char byte : bytes) {
      if (byte == '\n') out += '\r';
      out += byte;
      outputColumn_ = TranscriptColumnAfter(outputColumn_, byte);
    }
  }
  virtual void PutAsTheyAre(std::string_view bytes) {
    for (char byte : bytes) outputColumn_ = TranscriptColumnAfter(outputColumn_, byte);
    Put(bytes);
  }
  void PutText(std::string_view bytes) {
    std::string out;
    AppendText(bytes, out);
    Put(out);
  }
  // Writes bytes that are ready for standard output; the run's own texts
  // go on when it refuses them.
  void Put(std::string_view bytes) { PutChecked(bytes); }
  virtual int PutChecked(std::string_view bytes) {
    return c_.standardOutput_->WriteChecked(bytes);
  }

  int outputColumn_ = 1;  // the column the bytes on standard output have reached
};

// Standard output is a terminal without cursor addressing. The texts go
// there as on the transcript route, but as glyphs: only CR, LF and BEL act,
// and a tab is the blanks up to its stop. The typed text is echoed on the
// row the transcript has reached (LineEcho), with glyphs, CR and BEL.
class Console::LineEchoRoute final : public Console::TranscriptRoute {
 public:
  using TranscriptRoute::TranscriptRoute;

  void WriteEnteredLine(std::string_view line) override {
    // The entered line is on the terminal already, as its echo: only what
    // differs is written, then the line end.
    std::string completed;
    echo_.Complete(line, row_, completed);
    completed += "\r\n";
    c_.standardOutput_->Write(completed);
    outputColumn_ = 1;
    row_.clear();
    echo_.Anchor(c_.screen_);
  }
  void SoundEntryBells(Screen& entryScreen) override { RingBells(entryScreen.TakeBells()); }
  void RingBells(int count) override {
    // The echo sounds the screen's bells itself.
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) c_.screen_.Bell();
    Present();
  }
  // Every device's bytes are shown alike: the screen's control bytes other
  // than the line ends and the bell have no action on such a terminal.
  int WriteDeviceBytes(std::string_view bytes, DeviceBytes) override {
    std::string out;
    AppendText(bytes, out);
    return PutChecked(out);
  }
  bool DeviceBytesReachFile() const override { return false; }
  void Present() override {
    c_.frame_.clear();
    echo_.Render(c_.screen_, row_, c_.screen_.TakeBells(), c_.frame_);
    if (!c_.frame_.empty()) c_.standardOutput_->Write(c_.frame_);
  }
  void Finish() override {
    // The shell's prompt begins a row of its own, also after "*Break*".
    if (!row_.empty() || outputColumn_ > 1) c_.standardOutput_->Write("\r\n");
    row_.clear();
    outputColumn_ = 1;
  }

 protected:
  void AppendText(std::string_view bytes, std::string& out) override {
    for (char byte : bytes) AppendShown(byte, out);
  }
  void PutAsTheyAre(std::string_view bytes) override {
    std::string out;
    AppendText(bytes, out);
    Put(out);
  }
  // The bytes go out; what follows the last line end on them is the row
  // the echo starts from.
  int PutChecked(std::string_view bytes) override {
    int err = c_.standardOutput_->WriteChecked(bytes);
    std::size_t lastEnd = bytes.find_last_of("\r\n");
    if (lastEnd == std::string_view::npos) {
      row_ += bytes;
    } else {
      row_.assign(bytes.substr(lastEnd + 1));
    }
    echo_.Anchor(c_.screen_);
    return err;
  }

 private:
  // One byte as the terminal is to show it, following the output column by
  // the cells shown: CR and LF act (a lone LF as CR LF, a line end as on the
  // screen), BEL rings, a tab is blanks to its stop, every other byte is its
  // glyph.
  void AppendShown(char byte, std::string& out) {
    const bool afterCr = afterCr_;
    afterCr_ = false;
    switch (byte) {
      case '\r':
        out += '\r';
        outputColumn_ = 1;
        afterCr_ = true;
        return;
      case '\n':
        if (!afterCr) out += '\r';
        out += '\n';
        outputColumn_ = 1;
        return;
      case '\a':
        out += '\a';
        return;
      case '\t': {
        int stop = TabStopAfter(outputColumn_);
        out.append(static_cast<std::size_t>(stop - outputColumn_), ' ');
        outputColumn_ = stop;
        return;
      }
      default:
        out += Cp437Glyph(static_cast<unsigned char>(byte));
        ++outputColumn_;
        return;
    }
  }

  LineEcho echo_;
  bool afterCr_ = false;  // the last byte shown was a CR
  std::string row_;  // what the terminal shows on its last row, before the echo
};

// --------------------------------------------------------------- the console

Console::ScreenSize Console::SizeOf(int terminalFd) {
  ScreenSize size{kDefaultScreenColumns, kDefaultScreenRows};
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
    : Console(std::make_unique<FdSink>(host::kStandardOutput),
              !dumbTerminal && ScreenFd(stdoutIsConsole, terminalFd) >= 0
                  ? std::make_unique<FdSink>(ScreenFd(stdoutIsConsole, terminalFd))
                  : nullptr,
              SizeOf(ScreenFd(stdoutIsConsole, terminalFd))) {
  ChooseRoute(stdoutIsConsole,
              dumbTerminal && !stdoutIsConsole && host::IsTerminal(host::kStandardOutput));
  if (dumbTerminal) return;
  int screenFd = ScreenFd(stdoutIsConsole, terminalFd);
  if (screenFd >= 0) {
    terminalFd_ = screenFd;
    host::SetExitSequence(screenFd, ScreenRenderer::ExitSequence());
    host::SetTerminalEventHandler(&Console::OnTerminalEvents, this);
  }
}

Console::Console(bool stdoutIsConsole, base::ByteSink& standardOutput, base::ByteSink* terminal,
                 int columns, int rows, bool lineEcho)
    : standardOutput_(&standardOutput),
      terminal_(terminal),
      screen_(columns, rows),
      renderer_(columns, rows) {
  ChooseRoute(stdoutIsConsole, lineEcho && !stdoutIsConsole);
}

Console::Console(std::unique_ptr<base::ByteSink> standardOutput,
                 std::unique_ptr<base::ByteSink> terminal, ScreenSize size)
    : ownedStandardOutput_(std::move(standardOutput)),
      ownedTerminal_(std::move(terminal)),
      standardOutput_(ownedStandardOutput_.get()),
      terminal_(ownedTerminal_.get()),
      screen_(size.columns, size.rows),
      renderer_(size.columns, size.rows) {}

void Console::ChooseRoute(bool stdoutIsConsole, bool lineEcho) {
  if (stdoutIsConsole) {
    route_ = std::make_unique<ScreenRoute>(*this);
  } else if (lineEcho) {
    route_ = std::make_unique<LineEchoRoute>(*this);
  } else {
    route_ = std::make_unique<TranscriptRoute>(*this);
  }
}

Console::~Console() {
  if (terminalFd_ >= 0) host::SetTerminalEventHandler(nullptr, nullptr);
}

void Console::OnTerminalEvents(void* console) { static_cast<Console*>(console)->Present(); }

int Console::DeviceSink::WriteChecked(std::string_view bytes) {
  return console_.route_->WriteDeviceBytes(bytes, kind_);
}

bool Console::DeviceSink::ReachesFile() const { return console_.route_->DeviceBytesReachFile(); }

void Console::ClearScreen() {
  screen_.ClearScreen();
  Present();
}

void Console::WriteText(std::string_view text) { route_->WriteItem(text, false); }

void Console::WriteLine(std::string_view text) { route_->WriteItem(text, true); }

void Console::WriteNumber(long value) { route_->WriteItem(NumberDisplay(value), false); }

void Console::WriteAtCursor(std::string_view bytes) { route_->WriteAtCursor(bytes); }

void Console::WriteLineEnd() { route_->WriteLineEnd(); }

bool Console::ShowsTypingFromStream() const { return route_->ShowsTypingFromStream(); }

void Console::WriteEnteredLine(std::string_view line) { route_->WriteEnteredLine(line); }

void Console::SoundEntryBells(Screen& entryScreen) { route_->SoundEntryBells(entryScreen); }

void Console::RingBells(int count) { route_->RingBells(count); }

void Console::WriteStopText(std::string_view bytes) { route_->WriteStopText(bytes); }

void Console::Present() { route_->Present(); }

void Console::Finish() { route_->Finish(); }

void Console::PutDeviceGlyphs(std::string_view bytes) {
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
}

void Console::DrawScreen(int bells) {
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

void Console::FinishScreen() {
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
