/*
 * Plays the renderer's output into a small fake terminal and compares the result with the screen
 * model, cell by cell. A test changes the Screen, has Render append a frame of escape sequences
 * and glyphs to a string, and feeds that string to FakeTerminal, which keeps cells, cursor and
 * modes and notes whatever a renderer may not send. Because frames carry only differences, a
 * terminal must be given all frames since the screen was taken over, in order. The model's bytes
 * are turned into code points through the renderer's own glyph table, so that table is tested
 * separately first.
 */
#include "console/screen_renderer.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/screen.h"

namespace console {
namespace {

// Decodes one UTF-8 sequence at `at`; returns its code point and moves `at`
// past it, or returns -1 for bytes that are no valid UTF-8.
long DecodeUtf8(std::string_view bytes, std::size_t& at) {
  // Without the cast a signed char of 0x80 or more would be negative and pass as a one-byte
  // sequence.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Read before any length check, so `at` must be inside `bytes`.
  unsigned char lead = byte(at);
  // Length 0 marks bytes that cannot start a sequence, such as a continuation byte 10xxxxxx.
  int length = lead < 0x80             ? 1
               : (lead & 0xE0) == 0xC0 ? 2
               : (lead & 0xF0) == 0xE0 ? 3
               : (lead & 0xF8) == 0xF0 ? 4
                                       : 0;
  // `at` is left alone on each failure, so a caller that goes on must step over the byte itself.
  if (length == 0 || at + static_cast<std::size_t>(length) > bytes.size()) return -1;
  // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and 0x07 for
  // 4.
  long point = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    unsigned char next = byte(at + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) return -1;
    // Each following byte adds six bits. E2 96 91 gives 0x2, then 0x96, then 0x2591.
    point = (point << 6) | (next & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
  // 0x80, and is refused.
  static constexpr long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length]) return -1;  // an overlong form
  at += static_cast<std::size_t>(length);
  return point;
}

// A small terminal that understands exactly what a renderer may send: CSI
// sequences (cursor position, erase, SGR, modes, cursor shape), the bell and
// UTF-8 glyphs. Anything else is recorded as a fault.
class FakeTerminal {
 public:
  // Cells start as 'u' rather than blank, so a renderer that leaves blanks undrawn without erasing
  // first is noticed.
  FakeTerminal(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows), 'u') {}

  // State carries over between calls, but a sequence must be complete within one call; a cut one
  // is recorded as a fault. Each branch moves `at` forward, so the loop ends on bad input too.
  void Feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      unsigned char byte = static_cast<unsigned char>(bytes[at]);
      if (byte == 0x1B) {
        at = Sequence(bytes, at);
      } else if (byte == 0x07) {
        ++bells;
        ++at;
      } else if (byte < 0x20 || byte == 0x7F) {
        faults.push_back("control byte " + std::to_string(byte));
        ++at;
      } else {
        long point = DecodeUtf8(bytes, at);
        if (point < 0) {
          faults.push_back("bad UTF-8 at " + std::to_string(at));
          ++at;
        } else if (point >= 0x80 && point < 0xA0) {
          // These code points are valid UTF-8, but a terminal may act on them as controls. U+00A0,
          // the glyph of byte 0xFF, lies just above the range and is drawn.
          faults.push_back("C1 control " + std::to_string(point));
        } else {
          Put(point);
        }
      }
    }
  }

  long At(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }

  int row = 1;
  int column = 1;
  bool cursorVisible = true;
  std::string cursorShape;  // the last DECSCUSR parameter
  bool greyOnBlack = false;
  int bells = 0;
  std::vector<std::string> faults;

 private:
  // Handles one sequence starting at the ESC and returns the offset behind it. After an ESC
  // without '[' only the ESC is skipped, and the next byte is read as ordinary input.
  std::size_t Sequence(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      faults.push_back("escape without CSI");
      return at + 1;
    }
    // Parameters run up to the first byte from 0x40 to 0x7E, which names the command. In ESC
    // [5;10H they are "5;10" and the command is H.
    std::size_t end = at + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    if (end >= bytes.size()) {
      faults.push_back("unfinished CSI");
      return end;
    }
    std::string parameters(bytes.substr(at + 2, end - at - 2));
    char final = bytes[end];
    if (final == 'H') {
      row = 1;
      column = 1;
      if (!parameters.empty()) {
        std::size_t semicolon = parameters.find(';');
        // Expects both numbers when there are any; rows and columns count from 1.
        row = std::stoi(parameters.substr(0, semicolon));
        column = std::stoi(parameters.substr(semicolon + 1));
      }
    } else if (final == 'J' && parameters == "2") {
      // Only the cells change. An erased cell equals a drawn blank, so blanks need not be sent
      // after an erase.
      std::fill(cells_.begin(), cells_.end(), ' ');
    } else if (final == 'm') {
      // Any other attribute setting, a plain reset included, turns the console colours off again.
      greyOnBlack = parameters == "0;37;40";
    } else if (final == 'l' && parameters == "?25") {
      cursorVisible = false;
    } else if (final == 'h' && parameters == "?25") {
      cursorVisible = true;
    } else if (final == 'q') {
      cursorShape = parameters;
    } else if (final == 'r') {
      // Without parameters the region is the whole screen again. Setting it also sends the cursor
      // to the top left corner, so a renderer must position the cursor afterwards.
      top_ = 1;
      bottom_ = rows_;
      if (!parameters.empty()) {
        std::size_t semicolon = parameters.find(';');
        top_ = std::stoi(parameters.substr(0, semicolon));
        bottom_ = std::stoi(parameters.substr(semicolon + 1));
      }
      row = 1;
      column = 1;
    } else if (final == 'S') {
      ScrollUp(parameters.empty() ? 1 : std::stoi(parameters));
    } else {
      faults.push_back("unknown sequence " + parameters + final);
    }
    return end + 1;
  }

  // Scrolls the region up; the rows it brings in hold a mark that matches
  // no glyph, so a renderer must draw them itself.
  void ScrollUp(int count) {
    if (cursorVisible) faults.push_back("scrolled with the cursor shown");
    // Going from the top down reads each row before it is overwritten. With region 1 to 24 and a
    // count of 1, row 1 takes row 2, and row 24 gets the mark -2.
    for (int r = top_; r <= bottom_; ++r) {
      for (int c = 1; c <= columns_; ++c) {
        long moved = r + count <= bottom_ ? cells_[Index(r + count, c)] : -2;
        cells_[Index(r, c)] = moved;
      }
    }
  }
  std::size_t Index(int r, int c) const {
    return static_cast<std::size_t>((r - 1) * columns_ + c - 1);
  }

  // A glyph in the wrong colours or under a visible cursor is noted and still stored. One outside
  // the screen returns early, since its index would be wrong.
  void Put(long point) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
      faults.push_back("glyph outside the screen");
      return;
    }
    if (!greyOnBlack) faults.push_back("glyph drawn without the console colours");
    if (cursorVisible) faults.push_back("glyph drawn with the cursor shown");
    // At the last column the cursor stays put, so a second glyph sent without a move overwrites
    // this one and shows up in the comparison.
    cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)] = point;
    if (column < columns_) ++column;  // the renderer moves after the last column
  }

  int columns_;
  int rows_;
  // First and last row of the region, counted from 1, both included.
  int top_ = 1;  // the scroll region
  // Uses rows_, which must therefore stay declared above it.
  int bottom_ = rows_;
  std::vector<long> cells_;
};

// Looks at the first code point only; that a glyph has no second one is checked in
// EveryByteIsOnePrintableCodePoint.
long CodePointOf(unsigned char byte) {
  std::string_view glyph = Cp437Glyph(byte);
  std::size_t at = 0;
  return DecodeUtf8(glyph, at);
}

// Covers the size of the model, so the terminal must be at least as large. ASSERT stops at the
// first wrong cell but leaves only this function; a caller in a loop must ask HasFatalFailure.
void ExpectTerminalShows(const FakeTerminal& terminal, const Screen& screen,
                         std::string_view label) {
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      unsigned char byte = static_cast<unsigned char>(screen.CellAt(row, column).byte);
      ASSERT_EQ(terminal.At(row, column), CodePointOf(byte))
          << label << ": row " << row << " column " << column;
    }
  }
}

TEST(Cp437GlyphTest, KnownGlyphs) {
  struct Case {
    unsigned char byte;
    long point;
  } cases[] = {
      {0x00, 0x20},   {0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x1B, 0x2190},
      {0x1F, 0x25BC}, {0x20, 0x20},   {0x41, 0x41},   {0x7E, 0x7E},   {0x7F, 0x2302},
      {0x80, 0xC7},   {0x9B, 0xA2},   {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDB, 0x2588},
      {0xE1, 0xDF},   {0xFE, 0x25A0}, {0xFF, 0xA0},
  };
  // Converted to int so that the message shows a number and not a character.
  for (const Case& c : cases) EXPECT_EQ(CodePointOf(c.byte), c.point) << "byte " << int(c.byte);
}

TEST(Cp437GlyphTest, EveryByteIsOnePrintableCodePoint) {
  // Indexed by code point, which suffices for glyphs of up to three UTF-8 bytes.
  std::vector<bool> seen(0x10000);
  for (int value = 0; value < 256; ++value) {
    std::string_view glyph = Cp437Glyph(static_cast<unsigned char>(value));
    std::size_t at = 0;
    long point = DecodeUtf8(glyph, at);
    // A failed decode leaves `at` at 0 and a second code point leaves it short of the end, so this
    // one check finds both.
    EXPECT_EQ(at, glyph.size()) << "byte " << value << " is one code point";
    EXPECT_TRUE(point >= 0x20 && point != 0x7F && !(point >= 0x80 && point < 0xA0))
        << "byte " << value << " shows as a control";
    // Only byte 0 and the blank share a glyph.
    if (value != 0 && point >= 0) {
      EXPECT_FALSE(seen[static_cast<std::size_t>(point)]) << "byte " << value << " twice";
      seen[static_cast<std::size_t>(point)] = true;
    }
  }
}

// All 256 byte values in cells: what reaches the terminal holds no control
// byte but the renderer's own sequences and only valid UTF-8, and every cell
// shows the glyph of its byte.
TEST(ScreenRendererTest, EveryByteValueReachesTheTerminalAsItsGlyph) {
  Screen screen;
  for (int value = 0; value < 256; ++value) {
    // The values fill rows 1 to 3 and part of row 4: 255 goes to row 4, column 16.
    screen.SetCell(1 + value / 80, 1 + value % 80, static_cast<char>(value));
  }
  ScreenRenderer renderer(80, 25);
  std::string out;
  renderer.Render(screen, 0, out);

  FakeTerminal terminal(80, 25);
  terminal.Feed(out);
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  ExpectTerminalShows(terminal, screen, "all bytes");
  EXPECT_EQ(terminal.bells, 0);
  // Looks at the raw bytes as well, independently of how the fake terminal reads them.
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x20) {
      ASSERT_EQ(byte, 0x1B) << "only escapes start control here, at " << i;
    }
  }
}

TEST(ScreenRendererTest, TakesTheScreenOverOnceThenDrawsOnlyChanges) {
  Screen screen;
  ScreenRenderer renderer(80, 25);
  std::string first;
  renderer.Render(screen, 0, first);
  // Attributes, scroll region, cursor and contents are all reset, since nothing is known of the
  // terminal's earlier state.
  EXPECT_TRUE(first.starts_with("\x1b[0m\x1b[r\x1b[H\x1b[2J"));
  // 2000 cells of at least one byte each.
  EXPECT_GE(first.size(), 2000u) << "the whole 80 by 25 area in the console colours";

  std::string unchanged;
  renderer.Render(screen, 0, unchanged);
  EXPECT_EQ(unchanged, "");

  screen.MoveCursor(5, 10);
  screen.WriteAtCursor("Hello");
  std::string change;
  renderer.Render(screen, 0, change);
  // The output is exact: colours, position and the five changed cells. No cursor move follows,
  // because the cursor already stands behind the text.
  EXPECT_EQ(change, "\x1b[0;37;40m\x1b[5;10HHello");
}

TEST(ScreenRendererTest, ScrollingMovesTheTextAreaOnTheTerminal) {
  Screen screen;
  ScreenRenderer renderer(80, 25);
  FakeTerminal terminal(80, 25);
  for (int row = 1; row <= 24; ++row) {
    screen.MoveCursor(row, 1);
    // Fills the whole text area and leaves the cursor on row 24, so that the LineEnd below has to
    // scroll.
    screen.WriteAtCursor("row " + std::to_string(row));
  }
  screen.SetKeyLabelText("labels");
  screen.ShowKeyLabelRow(true);
  std::string out;
  renderer.Render(screen, 0, out);
  terminal.Feed(out);

  screen.LineEnd();
  screen.WriteAtCursor("new");
  out.clear();
  renderer.Render(screen, 0, out);
  terminal.Feed(out);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  // Row 25 is compared too, so the labels must have stayed in place while the rows above moved.
  ExpectTerminalShows(terminal, screen, "after one scroll");
  // The region is limited to the text area for the scroll and then given back. The terminal marks
  // the row brought in, so "new" and the blanks behind it must both be drawn.
  EXPECT_TRUE(out.starts_with("\x1b[1;24r\x1b[1S\x1b[r")) << out;
  EXPECT_LT(out.size(), 200u) << "one new row, not the whole text area";
}

TEST(ScreenRendererTest, BellsAndCursorShapes) {
  Screen screen;
  ScreenRenderer renderer(80, 25);
  FakeTerminal terminal(80, 25);
  std::string out;
  renderer.Render(screen, 0, out);
  terminal.Feed(out);
  EXPECT_FALSE(terminal.cursorVisible) << "hidden while text is written";

  out.clear();
  screen.WriteAtCursor("Name? ");
  screen.SetCursorShape(CursorShape::Underline);
  renderer.Render(screen, 2, out);
  terminal.Feed(out);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  EXPECT_EQ(terminal.bells, 2);
  EXPECT_TRUE(terminal.cursorVisible);
  // The blank belongs to the sequence, in front of the q; the fake terminal keeps it with the
  // parameters.
  EXPECT_EQ(terminal.cursorShape, "3 ");
  EXPECT_EQ(terminal.row, 1);
  EXPECT_EQ(terminal.column, 7);

  out.clear();
  screen.SetCursorShape(CursorShape::HalfBlock);
  // The cursor is visible from the frame before, so the renderer has to hide it before drawing the
  // x and show it again after.
  screen.WriteAtCursor("x");
  renderer.Render(screen, 0, out);
  terminal.Feed(out);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.cursorShape, "1 ");
  EXPECT_EQ(terminal.column, 8);

  out.clear();
  screen.SetCursorShape(CursorShape::Hidden);
  renderer.Render(screen, 0, out);
  terminal.Feed(out);
  EXPECT_FALSE(terminal.cursorVisible);
}

TEST(ScreenRendererTest, FinishLeavesTheCursorForTheShell) {
  struct Case {
    const char* label;
    int row, column;
    int wantRow, wantColumn;
  } cases[] = {
      {"at the start of a row", 4, 1, 4, 1},
      {"mid-row", 4, 12, 4, 12},
      {"past the end goes to the next row", 4, 81, 5, 1},
      {"past the end on row 24 goes to the bottom row", 24, 81, 25, 1},
  };
  for (const Case& c : cases) {
    Screen screen;
    ScreenRenderer renderer(80, 25);
    std::string out;
    renderer.Render(screen, 0, out);
    screen.MoveCursor(c.row, c.column);
    renderer.Render(screen, 0, out);
    renderer.Finish(screen, out);
    // `out` was never cleared, so this terminal sees the takeover, the move and the finish in one
    // go.
    FakeTerminal terminal(80, 25);
    terminal.Feed(out);
    EXPECT_TRUE(terminal.faults.empty()) << c.label;
    EXPECT_EQ(terminal.row, c.wantRow) << c.label;
    EXPECT_EQ(terminal.column, c.wantColumn) << c.label;
    EXPECT_TRUE(terminal.cursorVisible) << c.label;
    EXPECT_FALSE(terminal.greyOnBlack) << c.label << ": attributes reset";
    EXPECT_EQ(terminal.cursorShape, "0 ") << c.label << ": the terminal's own shape";
  }
}

TEST(ScreenRendererTest, FinishBeforeAnyDrawingSendsNothing) {
  Screen screen;
  ScreenRenderer renderer(80, 25);
  std::string out;
  // Nothing was taken over, so there is nothing to give back.
  renderer.Finish(screen, out);
  EXPECT_EQ(out, "");
}

// Random texts, control bytes, scrolls and clears, drawn frame by frame: the
// terminal always shows exactly the model.
TEST(ScreenRendererTest, FramesOfDifferencesKeepTheTerminalEqualToTheModel) {
  // A fixed seed gives the same sequence in each run, so a failing frame can be found again.
  std::minstd_rand random(20261220);
  // The small screen wraps and scrolls far more often for the same number of bytes.
  for (auto [columns, rows] : {std::pair{80, 25}, std::pair{33, 7}}) {
    Screen screen(columns, rows);
    ScreenRenderer renderer(columns, rows);
    FakeTerminal terminal(columns, rows);
    // The labels hold an erase sequence and a C1 byte; sent as they are they would act on the
    // terminal, so they must arrive as glyphs.
    screen.SetKeyLabelText("1\x1b[2J 2 \x9b 3");
    for (int frame = 0; frame < 400; ++frame) {
      // From 0 to 39 steps, so some frames have nothing new to draw.
      int steps = static_cast<int>(random() % 40);
      for (int step = 0; step < steps; ++step) {
        // Out of 100 steps about 85 write a byte, 10 end a line, 3 move the cursor and 2 switch
        // the label row.
        auto pick = random() % 100;
        if (pick < 85) {
          screen.WriteByte(static_cast<unsigned char>(random() % 256));
        } else if (pick < 95) {
          screen.LineEnd();
        } else if (pick < 98) {
          // Rows stop at rows - 1 to stay in the text area. Columns go to columns + 1, the state
          // past the end.
          screen.MoveCursor(1 + static_cast<int>(random() % static_cast<unsigned>(rows - 1)),
                            1 + static_cast<int>(random() % static_cast<unsigned>(columns + 1)));
        } else {
          screen.ShowKeyLabelRow(!screen.keyLabelRowShown());
        }
      }
      std::string out;
      renderer.Render(screen, screen.TakeBells(), out);
      terminal.Feed(out);
      ASSERT_TRUE(terminal.faults.empty()) << "frame " << frame << ": " << terminal.faults.front();
      ExpectTerminalShows(terminal, screen, "frame " + std::to_string(frame));
      // A failed ASSERT in the helper does not end this test by itself.
      if (HasFatalFailure()) return;
      EXPECT_EQ(terminal.row, screen.cursorRow()) << "frame " << frame;
      // The terminal has no column past the end, so the cursor is expected on the last one.
      EXPECT_EQ(terminal.column, std::min(screen.cursorColumn(), columns)) << "frame " << frame;
    }
  }
}

// A window that shrinks and grows again during a run: each window is a new
// terminal (a resize keeps no cells to rely on); what the model holds inside
// the window is drawn, nothing lands outside it, and the cursor shows only
// inside it.
TEST(ScreenRendererTest, FitsWhatIsDrawnToTheWindow) {
  std::minstd_rand random(20261221);
  // Model and renderer live through all the windows, and the model stays 80 by 25 whatever the
  // window.
  Screen screen(80, 25);
  ScreenRenderer renderer(80, 25);
  screen.SetKeyLabelText("1       2       3");
  screen.ShowKeyLabelRow(true);
  for (auto [columns, rows] : {std::pair{80, 25}, std::pair{50, 12}, std::pair{20, 3},
                               std::pair{100, 30}, std::pair{80, 25}}) {
    // Both calls come before the first frame of a window. Without Invalidate only differences from
    // the old terminal would be sent, and the new one holds none of those cells.
    renderer.FitTo(columns, rows);
    renderer.Invalidate();
    FakeTerminal terminal(columns, rows);
    for (int frame = 0; frame < 60; ++frame) {
      for (int step = 0; step < 30; ++step) {
        auto pick = random() % 100;
        if (pick < 85) {
          // Gives 0x20 to 0x7E, the printable ASCII range.
          screen.WriteByte(static_cast<unsigned char>(0x20 + random() % 0x5F));
        } else if (pick < 95) {
          screen.LineEnd();
        } else {
          screen.MoveCursor(1 + static_cast<int>(random() % 24),
                            1 + static_cast<int>(random() % 81));
        }
      }
      // Alternating shapes test showing and hiding in each window.
      screen.SetCursorShape(frame % 2 == 0 ? CursorShape::Underline : CursorShape::Hidden);
      std::string out;
      renderer.Render(screen, 0, out);
      terminal.Feed(out);
      ASSERT_TRUE(terminal.faults.empty()) << columns << "x" << rows << " frame " << frame << ": "
                                           << terminal.faults.front();
      // Compares only the cells that window and model share; in the 100 by 30 window the rest has
      // no model.
      for (int row = 1; row <= std::min(rows, 25); ++row) {
        for (int column = 1; column <= std::min(columns, 80); ++column) {
          unsigned char byte = static_cast<unsigned char>(screen.CellAt(row, column).byte);
          ASSERT_EQ(terminal.At(row, column), CodePointOf(byte))
              << columns << "x" << rows << " frame " << frame << ": row " << row << " column "
              << column;
        }
      }
      // A cursor past the end counts as column 80. In the 50 by 12 window a cursor at column 60 is
      // outside and must stay hidden even on even frames.
      int cursorColumn = std::min(screen.cursorColumn(), 80);
      bool inWindow = screen.cursorRow() <= rows && cursorColumn <= columns;
      EXPECT_EQ(terminal.cursorVisible, inWindow && frame % 2 == 0)
          << columns << "x" << rows << " frame " << frame;
      if (inWindow) {
        EXPECT_EQ(terminal.row, screen.cursorRow());
        EXPECT_EQ(terminal.column, cursorColumn);
      }
    }
  }
}

TEST(ScreenRendererTest, InvalidateDrawsEverythingAgain) {
  Screen screen;
  ScreenRenderer renderer(80, 25);
  screen.WriteAtCursor("kept");
  std::string first;
  renderer.Render(screen, 0, first);
  // Nothing on the screen changes between the two frames, so without this call the second would be
  // empty.
  renderer.Invalidate();
  std::string again;
  renderer.Render(screen, 0, again);
  EXPECT_EQ(again, first) << "a cleared terminal and the whole screen, as the first time";
}

}  // namespace
}  // namespace console
