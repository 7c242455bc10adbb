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

void FdSink::Write(std::string_view bytes) {
  // A short or failed write is not noticed: the transcript and the screen
  // have nobody to tell it to.
  stream_.Write(bytes);
}

int FdSink::WriteChecked(std::string_view bytes) { return stream_.Write(bytes); }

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

namespace {

// The bytes of a console device on the screen model: glyphs but CR (to
// column 1), LF (a line end) and BEL (the bell).
void PutDeviceGlyphs(Screen& screen, std::string_view bytes) {
  for (char byte : bytes) {
    if (byte == '\r') {
      screen.MoveCursor(screen.cursorRow(), 1);
    } else if (byte == '\n') {
      screen.LineEnd();
    } else if (byte == '\a') {
      screen.Bell();
    } else {
      screen.PutGlyph(static_cast<unsigned char>(byte));
    }
  }
}

// The bytes of a transcript on standard output and the column they have
// reached, in one of two forms: byte for byte (redirected standard output),
// or as a terminal without cursor addressing is to show them (only CR, LF and
// BEL act, a tab is blanks to its stop, every other byte is its glyph, and
// the column counts the cells shown).
class Transcript {
 public:
  enum class Form { Bytes, Glyphs };
  Transcript(base::ByteSink& out, Form form, int width) : out_(out), form_(form), width_(width) {}

  // Each item after the fit rule, then a line end when asked, into `out`.
  void AppendItems(std::initializer_list<std::string_view> items, bool lineEnd,
                   std::string& out) {
    for (std::string_view item : items) {
      if (Screen::NeedsNewRow(item.size(), column_ - 1, width_)) AppendText("\n", out);
      AppendText(item, out);
    }
    if (lineEnd) AppendText("\n", out);
  }
  // Text bytes into `out`: a lone LF gets its CR.
  void AppendText(std::string_view bytes, std::string& out) {
    if (form_ == Form::Glyphs) {
      for (char byte : bytes) AppendShown(byte, out);
      return;
    }
    for (char byte : bytes) {
      if (byte == '\n') out += '\r';
      out += byte;
      column_ = TranscriptColumnAfter(column_, byte);
    }
  }
  // Bytes meant for standard output as they stand (the stop texts, a console
  // device's bytes): unchanged, or as glyphs on a terminal.
  void AppendAsTheyAre(std::string_view bytes, std::string& out) {
    if (form_ == Form::Glyphs) {
      AppendText(bytes, out);
      return;
    }
    for (char byte : bytes) column_ = TranscriptColumnAfter(column_, byte);
    out += bytes;
  }
  // Writes bytes made ready above; 0, or the errno of standard output's refusal.
  int Put(std::string_view bytes) { return out_.WriteChecked(bytes); }
  // The row has been ended by bytes written past the transcript.
  void RowEnded() { column_ = 1; }

  int column() const { return column_; }
  base::ByteSink& out() { return out_; }
  bool reachesFile() const { return out_.ReachesFile(); }

 private:
  // One byte as the terminal is to show it: CR and LF act (a lone LF as
  // CR LF, a line end as on the screen), BEL rings, a tab is blanks to its
  // stop, every other byte is its glyph.
  void AppendShown(char byte, std::string& out) {
    const bool afterCr = afterCr_;
    afterCr_ = false;
    switch (byte) {
      case '\r':
        out += '\r';
        column_ = 1;
        afterCr_ = true;
        return;
      case '\n':
        if (!afterCr) out += '\r';
        out += '\n';
        column_ = 1;
        return;
      case '\a':
        out += '\a';
        return;
      case '\t': {
        int stop = TabStopAfter(column_);
        out.append(static_cast<std::size_t>(stop - column_), ' ');
        column_ = stop;
        return;
      }
      default:
        out += Cp437Glyph(static_cast<unsigned char>(byte));
        ++column_;
        return;
    }
  }

  base::ByteSink& out_;
  Form form_;
  int width_;           // the width the fit rule lays the items out for
  int column_ = 1;      // the column the bytes on standard output have reached
  bool afterCr_ = false;  // the last byte shown was a CR
};

}  // namespace

// What differs between the routes. Each operation of the console that is not
// the same on every route is one call here; nothing else asks which route
// the console has.
class Console::Route {
 public:
  virtual ~Route() = default;

  virtual void WriteItems(std::initializer_list<std::string_view> items, bool lineEnd) = 0;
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
};

// Standard output is the console: everything is written on the screen model
// and drawn on the terminal.
class Console::ScreenRoute final : public Console::Route {
 public:
  ScreenRoute(Screen& screen, TerminalView& view) : screen_(screen), view_(view) {}

  void WriteItems(std::initializer_list<std::string_view> items, bool lineEnd) override {
    for (std::string_view item : items) {
      screen_.ApplyFitRule(item.size());
      screen_.WriteAtCursor(item);
    }
    if (lineEnd) screen_.LineEnd();
    Present();
  }
  void WriteAtCursor(std::string_view bytes) override {
    screen_.WriteAtCursor(bytes);
    Present();
  }
  void WriteLineEnd() override {
    screen_.LineEnd();
    Present();
  }
  bool ShowsTypingFromStream() const override { return true; }
  void WriteEnteredLine(std::string_view) override {}
  void SoundEntryBells(Screen&) override {}
  void RingBells(int count) override {
    for (int i = 0; i < count; ++i) screen_.Bell();
    Present();
  }
  void WriteStopText(std::string_view bytes) override {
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
  }
  int WriteDeviceBytes(std::string_view bytes, DeviceBytes kind) override {
    if (kind == DeviceBytes::Screen) {
      WriteAtCursor(bytes);
    } else {
      PutDeviceGlyphs(screen_, bytes);
      Present();
    }
    return 0;
  }
  void Present() override { view_.Draw(screen_, screen_.TakeBells()); }
  void Finish() override { view_.Finish(screen_); }

 private:
  Screen& screen_;
  TerminalView& view_;
};

// Standard output is redirected: the texts go there as a transcript, byte
// for byte, laid out for the screen the program's texts are made for. The
// screen model holds only the typed text, drawn on the terminal when there
// is one to show it.
class Console::TranscriptRoute final : public Console::Route {
 public:
  TranscriptRoute(base::ByteSink& standardOutput, Screen& screen, TerminalView& view)
      : transcript_(standardOutput, Transcript::Form::Bytes, kDefaultScreenColumns),
        screen_(screen),
        view_(view) {}

  void WriteItems(std::initializer_list<std::string_view> items, bool lineEnd) override {
    std::string out;
    transcript_.AppendItems(items, lineEnd, out);
    transcript_.Put(out);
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
  void WriteStopText(std::string_view bytes) override {
    std::string out;
    transcript_.AppendAsTheyAre(bytes, out);
    transcript_.Put(out);
  }
  int WriteDeviceBytes(std::string_view bytes, DeviceBytes kind) override {
    std::string out;
    if (kind == DeviceBytes::Screen) {
      transcript_.AppendText(bytes, out);
      return transcript_.Put(out);
    }
    if (kind == DeviceBytes::Terminal && view_.shown()) {
      // The terminal that shows the typed text is the one the channel names:
      // the bytes, and their bells, go there.
      RingBells(screen_.TakeBells());
      PutDeviceGlyphs(screen_, bytes);
      view_.Draw(screen_, screen_.TakeBells());
      return 0;
    }
    transcript_.AppendAsTheyAre(bytes, out);
    return transcript_.Put(out);
  }
  bool DeviceBytesReachFile() const override { return transcript_.reachesFile(); }
  void Present() override {
    // The transcript has the bell, not the terminal.
    RingBells(screen_.TakeBells());
    view_.Draw(screen_, 0);
  }
  void Finish() override { view_.Finish(screen_); }

 private:
  void PutText(std::string_view bytes) {
    std::string out;
    transcript_.AppendText(bytes, out);
    transcript_.Put(out);
  }

  Transcript transcript_;
  Screen& screen_;
  TerminalView& view_;
};

// Standard output is a terminal without cursor addressing. The texts go
// there as a transcript of glyphs, laid out for the terminal's width. The
// typed text is echoed on the row the transcript has reached (LineEcho),
// with glyphs, CR, BS and BEL.
class Console::LineEchoRoute final : public Console::Route {
 public:
  LineEchoRoute(base::ByteSink& standardOutput, Screen& screen)
      : transcript_(standardOutput, Transcript::Form::Glyphs, screen.columns()),
        screen_(screen) {}

  void WriteItems(std::initializer_list<std::string_view> items, bool lineEnd) override {
    std::string out;
    transcript_.AppendItems(items, lineEnd, out);
    Put(out);
  }
  void WriteAtCursor(std::string_view bytes) override { PutText(bytes); }
  void WriteLineEnd() override { PutText("\n"); }
  bool ShowsTypingFromStream() const override { return false; }
  void WriteEnteredLine(std::string_view line) override {
    // The entered line is on the terminal already, as its echo: only what
    // differs is written, then the line end.
    std::string completed;
    echo_.Complete(line, row_, screen_.columns(), completed);
    completed += "\r\n";
    transcript_.out().Write(completed);
    transcript_.RowEnded();
    row_.clear();
    echo_.Anchor(screen_);
  }
  void SoundEntryBells(Screen& entryScreen) override { RingBells(entryScreen.TakeBells()); }
  void RingBells(int count) override {
    // The echo sounds the screen's bells itself.
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) screen_.Bell();
    Present();
  }
  void WriteStopText(std::string_view bytes) override { PutText(bytes); }
  // Every device's bytes are shown alike: the screen's control bytes other
  // than the line ends and the bell have no action on such a terminal.
  int WriteDeviceBytes(std::string_view bytes, DeviceBytes) override {
    std::string out;
    transcript_.AppendText(bytes, out);
    return Put(out);
  }
  void Present() override {
    frame_.clear();
    echo_.Render(screen_, row_, screen_.TakeBells(), frame_);
    if (!frame_.empty()) transcript_.out().Write(frame_);
  }
  void Finish() override {
    // The shell's prompt begins a row of its own, also after "*Break*".
    if (!row_.empty() || transcript_.column() > 1) transcript_.out().Write("\r\n");
    row_.clear();
    transcript_.RowEnded();
  }

 private:
  void PutText(std::string_view bytes) {
    std::string out;
    transcript_.AppendText(bytes, out);
    Put(out);
  }
  // The bytes go out; what follows the last line end on them is the row
  // the echo starts from.
  int Put(std::string_view bytes) {
    int err = transcript_.Put(bytes);
    std::size_t lastEnd = bytes.find_last_of("\r\n");
    if (lastEnd == std::string_view::npos) {
      row_ += bytes;
    } else {
      row_.assign(bytes.substr(lastEnd + 1));
    }
    echo_.Anchor(screen_);
    return err;
  }

  Transcript transcript_;
  Screen& screen_;
  LineEcho echo_;
  std::string row_;    // what the terminal shows on its last row, before the echo
  std::string frame_;  // reused for each echo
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

namespace {

// The sink the screen is drawn through: standard output's own stream when
// that is the very terminal (it does not block), else one on `screenFd`.
std::unique_ptr<base::ByteSink> ScreenSink(int screenFd, const host::ConsoleStream& standardOutput) {
  if (screenFd < 0) return nullptr;
  if (screenFd == host::kStandardOutput ||
      host::SameTerminal(screenFd, host::kStandardOutput)) {
    return std::make_unique<FdSink>(standardOutput);
  }
  return std::make_unique<FdSink>(host::ConsoleStream(screenFd));
}

}  // namespace

Console::Console(bool stdoutIsConsole, int terminalFd, bool dumbTerminal)
    : Console(nullptr, nullptr, SizeOf(ScreenFd(stdoutIsConsole, terminalFd))) {
  const host::ConsoleStream standardOutput = host::ConsoleStream::StandardOutput();
  ownedStandardOutput_ = std::make_unique<FdSink>(standardOutput);
  standardOutput_ = ownedStandardOutput_.get();
  const int screenFd = dumbTerminal ? -1 : ScreenFd(stdoutIsConsole, terminalFd);
  ownedTerminal_ = ScreenSink(screenFd, standardOutput);
  view_ = TerminalView(ownedTerminal_.get(), screen_.columns(), screen_.rows());
  ChooseRoute(stdoutIsConsole && !dumbTerminal,
              dumbTerminal && host::IsTerminal(host::kStandardOutput));
  if (screenFd >= 0) {
    view_.SetTerminalFd(screenFd);
    host::SetExitSequence(screenFd, ScreenRenderer::ExitSequence());
  }
}

Console::Console(bool stdoutIsConsole, base::ByteSink& standardOutput, base::ByteSink* terminal,
                 int columns, int rows, bool lineEcho)
    : standardOutput_(&standardOutput),
      screen_(columns, rows),
      view_(terminal, columns, rows) {
  ChooseRoute(stdoutIsConsole, lineEcho && !stdoutIsConsole);
}

Console::Console(std::unique_ptr<base::ByteSink> standardOutput,
                 std::unique_ptr<base::ByteSink> terminal, ScreenSize size)
    : ownedStandardOutput_(std::move(standardOutput)),
      ownedTerminal_(std::move(terminal)),
      standardOutput_(ownedStandardOutput_.get()),
      screen_(size.columns, size.rows),
      view_(ownedTerminal_.get(), size.columns, size.rows) {}

void Console::ChooseRoute(bool screen, bool lineEcho) {
  if (screen) {
    route_ = std::make_unique<ScreenRoute>(screen_, view_);
  } else if (lineEcho) {
    route_ = std::make_unique<LineEchoRoute>(*standardOutput_, screen_);
  } else {
    route_ = std::make_unique<TranscriptRoute>(*standardOutput_, screen_, view_);
  }
}

Console::~Console() = default;

int Console::DeviceSink::WriteChecked(std::string_view bytes) {
  return console_.route_->WriteDeviceBytes(bytes, kind_);
}

bool Console::DeviceSink::ReachesFile() const { return console_.route_->DeviceBytesReachFile(); }

void Console::ClearScreen() {
  screen_.ClearScreen();
  Present();
}

void Console::WriteText(std::string_view text) { route_->WriteItems({text}, false); }

void Console::WriteLine(std::string_view text) { route_->WriteItems({text}, true); }

void Console::WriteNumber(long value) { route_->WriteItems({NumberDisplay(value)}, false); }

void Console::WriteLineOfItems(std::initializer_list<std::string_view> items) {
  route_->WriteItems(items, true);
}

void Console::WriteAtCursor(std::string_view bytes) { route_->WriteAtCursor(bytes); }

void Console::WriteLineEnd() { route_->WriteLineEnd(); }

bool Console::ShowsTypingFromStream() const { return route_->ShowsTypingFromStream(); }

void Console::WriteEnteredLine(std::string_view line) { route_->WriteEnteredLine(line); }

void Console::SoundEntryBells(Screen& entryScreen) { route_->SoundEntryBells(entryScreen); }

void Console::RingBells(int count) { route_->RingBells(count); }

void Console::WriteStopText(std::string_view bytes) { route_->WriteStopText(bytes); }

void Console::Present() { route_->Present(); }

void Console::Finish() { route_->Finish(); }

// ----------------------------------------------------------- the terminal view

void Console::TerminalView::Draw(const Screen& screen, int bells) {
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
  renderer_.Render(screen, bells, frame_);
  if (!frame_.empty()) terminal_->Write(frame_);
  if (terminalFd_ >= 0) host::SetCursorMidRow(CursorInText(screen));
}

// The cursor stands past column 1, or text follows it on its row: a message
// written there would run on after text of the run.
bool Console::TerminalView::CursorInText(const Screen& screen) const {
  if (screen.cursorColumn() > 1) return true;
  for (int column = 1; column <= screen.columns(); ++column) {
    if (screen.CellAt(screen.cursorRow(), column).byte != ' ') return true;
  }
  return false;
}

void Console::TerminalView::Finish(Screen& screen) {
  int bells = screen.TakeBells();
  // A terminal that was never drawn on is left as it was, and so is one that
  // belongs to the shell now.
  if (terminal_ == nullptr || !renderer_.takenOver()) return;
  if (terminalFd_ >= 0 && !host::MayUseTerminal(terminalFd_)) return;
  host::SetCursorMidRow(false);
  frame_.clear();
  renderer_.Render(screen, bells, frame_);
  renderer_.Finish(screen, frame_);
  if (!frame_.empty()) terminal_->Write(frame_);
}

}  // namespace console
