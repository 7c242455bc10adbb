/*
 * Checks a screen model made of character cells, with rows and columns counted from 1 and a cursor
 * that may rest one column past the right edge. The tests place the cursor or fill cells, feed
 * bytes or call an operation, then read back rows, cursor and counters. On the default 80 by 25
 * screen, text scrolls in rows 1 to 24 and row 25 stays out of it. That row can show the key
 * labels, which then survive clearing.
 */
#include "console/screen.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/texts.h"

namespace console {
namespace {

using testing_support::Row;

// The count must not be negative: the cast would turn it into a huge length.
std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

class ScreenTest : public testing::Test {
 protected:
  // The checks are non-fatal, so a wrong row does not hide a wrong column; the label tells apart
  // several calls in one test.
  void ExpectCursor(int row, int column, std::string_view label = "") {
    EXPECT_EQ(screen.cursorRow(), row) << label;
    EXPECT_EQ(screen.cursorColumn(), column) << label;
  }
  // Fills every text row with one letter per row: A on row 1, B on row 2, ...
  void FillTextArea() {
    for (int row = 1; row <= screen.lastTextRow(); ++row) {
      for (int column = 1; column <= screen.columns(); ++column) {
        screen.SetCell(row, column, static_cast<char>('A' + row - 1));
      }
    }
  }

  // googletest builds a new fixture object for each test, so no cells, bells or scroll counts
  // carry over.
  Screen screen;
};

TEST_F(ScreenTest, StartsBlankWithTheCursorHomeAndAttributeSeven) {
  EXPECT_EQ(screen.columns(), 80);
  EXPECT_EQ(screen.rows(), 25);
  ExpectCursor(1, 1);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.RowText(row), Blanks(80)) << row;
  EXPECT_EQ(screen.CellAt(25, 80).attribute, 7);
  EXPECT_EQ(screen.cursorShape(), CursorShape::Hidden);
}

// Every byte that is not one of the control bytes lands in the cell at the
// cursor, the cursor one column on; the control bytes leave that cell alone.
TEST_F(ScreenTest, EveryByteOutsideTheControlSetIsAGlyph) {
  // The length is written by hand and must grow with the list, or an added byte stays outside the
  // view and is tested as a glyph.
  const std::string_view controls("\x07\x09\x0a\x0b\x0c\x0d\x1c\x1d\x1e\x1f", 10);
  for (int value = 0; value < 256; ++value) {
    Screen fresh;
    fresh.MoveCursor(2, 5);
    fresh.WriteByte(static_cast<unsigned char>(value));
    bool control = controls.find(static_cast<char>(value)) != std::string_view::npos;
    if (control) {
      // Tab passes here too: the blanks it writes look the same as the cell's starting state.
      EXPECT_EQ(fresh.CellAt(2, 5).byte, ' ') << "byte " << value;
    } else {
      // Both sides go through the same cast to char, so values above 127 compare equal whether
      // char is signed or not.
      EXPECT_EQ(fresh.CellAt(2, 5).byte, static_cast<char>(value)) << "byte " << value;
      EXPECT_EQ(fresh.cursorRow(), 2) << "byte " << value;
      EXPECT_EQ(fresh.cursorColumn(), 6) << "byte " << value;
    }
  }
}

TEST_F(ScreenTest, ControlBytesMoveTheCursor) {
  // Column 81 stands for a full row whose wrap is still pending. Tab stops are 1, 9, 17 and so on,
  // so a tab from column 80 blanks one cell and rests at 81, while a tab from 81 first takes the
  // next row and then runs to column 9.
  struct Case {
    const char* label;
    int row, column;
    std::string_view bytes;
    int wantRow, wantColumn;
  } cases[] = {
      {"tab from column 1", 3, 1, "\t", 3, 9},
      {"tab from column 8 writes one blank", 3, 8, "\t", 3, 9},
      {"tab from column 9", 3, 9, "\t", 3, 17},
      {"tab from column 80 fills the row", 3, 80, "\t", 3, 81},
      {"tab from past the end starts the next row", 3, 81, "\t", 4, 9},
      {"CR is a line end", 3, 10, "\r", 4, 1},
      {"LF is a line end", 3, 10, "\n", 4, 1},
      {"11 goes home", 10, 10, "\x0b", 1, 1},
      {"right", 3, 5, "\x1c", 3, 6},
      {"right from the last column", 3, 80, "\x1c", 4, 1},
      {"right from past the end", 3, 81, "\x1c", 4, 1},
      {"right at the end of the text area stays", 24, 80, "\x1c", 24, 80},
      {"left", 3, 5, "\x1d", 3, 4},
      {"left from column 1", 3, 1, "\x1d", 2, 80},
      {"left from past the end", 3, 81, "\x1d", 3, 80},
      {"left at row 1 column 1 stays", 1, 1, "\x1d", 1, 1},
      {"up", 5, 7, "\x1e", 4, 7},
      {"up at row 1 stays", 1, 7, "\x1e", 1, 7},
      {"down", 5, 7, "\x1f", 6, 7},
      {"down at row 24 stays", 24, 7, "\x1f", 24, 7},
      {"bell", 5, 7, "\x07", 5, 7},
  };
  for (const Case& c : cases) {
    Screen fresh;
    fresh.MoveCursor(c.row, c.column);
    fresh.WriteAtCursor(c.bytes);
    EXPECT_EQ(fresh.cursorRow(), c.wantRow) << c.label;
    EXPECT_EQ(fresh.cursorColumn(), c.wantColumn) << c.label;
    // Holds for the moves at the bottom too: right from row 24 column 80 and down from row 24 stay
    // put instead of scrolling.
    EXPECT_EQ(fresh.scrollCount(), 0) << c.label;
  }
}

TEST_F(ScreenTest, TabWritesBlanksOverWhatStandsThere) {
  screen.WriteAtCursor("ABCDEFGHIJ");
  screen.MoveCursor(1, 3);
  screen.WriteByte('\t');
  EXPECT_EQ(screen.RowText(1), Row("AB      IJ"));
  ExpectCursor(1, 9);
}

TEST_F(ScreenTest, BellCountsAndTakingResets) {
  // Byte 7 in the text and a direct Bell() feed the same counter, hence 2 + 1 = 3 below.
  screen.WriteAtCursor("\a\a");
  screen.Bell();
  EXPECT_EQ(screen.TakeBells(), 3);
  EXPECT_EQ(screen.TakeBells(), 0);
}

TEST_F(ScreenTest, FullRowWrapsOnlyWhenTheNextGlyphComes) {
  screen.WriteAtCursor(std::string(80, 'x'));
  ExpectCursor(1, 81, "after 80 glyphs");
  EXPECT_TRUE(screen.PastTheEnd());
  EXPECT_EQ(screen.RowText(2), Blanks(80));
  // The pending wrap is carried out first, then y goes into row 2 column 1, which leaves the
  // cursor at column 2.
  screen.WriteByte('y');
  EXPECT_EQ(screen.RowText(2), Row("y"));
  ExpectCursor(2, 2, "after the 81st glyph");
}

TEST_F(ScreenTest, LineEndFromPastTheEndAdvancesOneRowOnly) {
  screen.WriteAtCursor(std::string(80, 'x'));
  // The line end uses up the pending wrap; counting both would leave an empty row and put the
  // cursor on row 3.
  screen.LineEnd();
  ExpectCursor(2, 1);
  screen.WriteByte('y');
  EXPECT_EQ(screen.RowText(2), Row("y"));
}

TEST_F(ScreenTest, LineEndOnTheLastTextRowScrollsTheTextAreaOnly) {
  FillTextArea();
  screen.SetCell(25, 1, 'Z');
  screen.MoveCursor(24, 5);
  screen.LineEnd();
  ExpectCursor(24, 1);
  // One scroll drops the row of A's: B moves up to row 1, X from row 24 to row 23, and row 24
  // comes in blank.
  EXPECT_EQ(screen.RowText(1), std::string(80, 'B'));
  EXPECT_EQ(screen.RowText(23), std::string(80, 'X'));
  EXPECT_EQ(screen.RowText(24), Blanks(80));
  EXPECT_EQ(screen.RowText(25), Row("Z"));
  EXPECT_EQ(screen.scrollCount(), 1);
}

TEST_F(ScreenTest, GlyphPastTheEndOfRow24Scrolls) {
  screen.MoveCursor(24, 80);
  screen.WriteAtCursor("ab");
  // The a filled the last cell of row 24 and was scrolled up by the b. RowText gives a string
  // counted from 0, so column 80 is index 79.
  EXPECT_EQ(screen.RowText(23)[79], 'a');
  EXPECT_EQ(screen.RowText(24), Row("b"));
  EXPECT_EQ(screen.RowText(25), Blanks(80));
  ExpectCursor(24, 2);
}

TEST_F(ScreenTest, SmallerScreenScrollsAboveItsOwnBottomRow) {
  Screen small(40, 10);
  small.SetCell(10, 1, 'Z');
  small.MoveCursor(9, 1);
  // With 10 rows the text area ends at row 9, so the line end there scrolls "last" up to row 8 and
  // leaves row 10 alone.
  small.WriteAtCursor("last\r");
  EXPECT_EQ(small.RowText(8), Row("last", 40));
  EXPECT_EQ(small.RowText(9), Blanks(40));
  EXPECT_EQ(small.RowText(10), Row("Z", 40));
  EXPECT_EQ(small.cursorRow(), 9);
}

TEST_F(ScreenTest, FitRule) {
  // An item stays when column + length is at most 81: 61 + 20 = 81 fits, 62 + 20 = 82 starts a new
  // row. Column 1 and length 0 are exempt, since a new row would gain nothing.
  struct Case {
    const char* label;
    int column;  // where the cursor stands before the item
    std::size_t length;
    bool newRow;
  } cases[] = {
      {"fits into the rest of the row", 41, 20, false},
      {"exactly fits", 61, 20, false},
      {"one short", 62, 20, true},
      {"ten left for twenty", 71, 20, true},
      {"at column 1 never moves, even when longer than the row", 1, 100, false},
      {"past the end moves any non-empty item", 81, 1, true},
      {"empty item never moves, even past the end", 81, 0, false},
      {"last cell for one byte", 80, 1, false},
  };
  for (const Case& c : cases) {
    Screen fresh;
    fresh.MoveCursor(5, c.column);
    fresh.ApplyFitRule(c.length);
    if (c.newRow) {
      EXPECT_EQ(fresh.cursorRow(), 6) << c.label;
      EXPECT_EQ(fresh.cursorColumn(), 1) << c.label;
    } else {
      EXPECT_EQ(fresh.cursorRow(), 5) << c.label;
      EXPECT_EQ(fresh.cursorColumn(), c.column) << c.label;
    }
  }
}

TEST_F(ScreenTest, ClearScreenAfterPastTheEndPutsTheNextTextHome) {
  screen.MoveCursor(7, 1);
  screen.WriteAtCursor(std::string(80, 'x'));
  // Clearing must also drop the wrap pending on row 7, or the next glyph would land on row 2
  // instead of row 1.
  screen.ClearScreen();
  ExpectCursor(1, 1);
  screen.WriteByte('a');
  EXPECT_EQ(screen.RowText(1), Row("a"));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(screen.RowText(row), Blanks(80)) << row;
}

TEST_F(ScreenTest, FormFeedClearsLikeClearScreen) {
  screen.SetCell(25, 3, 'Z');
  // A hex escape takes in all hex digits that follow; g is not one, so it stays a separate letter.
  // A letter from a to f would become part of the escape.
  screen.WriteAtCursor("abc\r\ndef\x0cg");
  EXPECT_EQ(screen.RowText(1), Row("g"));
  EXPECT_EQ(screen.RowText(2), Blanks(80));
  // With the key-label row hidden, the bottom row is cleared like the others, so the Z goes.
  EXPECT_EQ(screen.RowText(25), Blanks(80));
  ExpectCursor(1, 2);
}

TEST_F(ScreenTest, KeyLabelRowOwnsTheBottomRowWhileShown) {
  screen.SetKeyLabelText("1       2       3");
  EXPECT_EQ(screen.RowText(25), Blanks(80)) << "not shown yet";
  screen.ShowKeyLabelRow(true);
  EXPECT_TRUE(screen.keyLabelRowShown());
  EXPECT_EQ(screen.RowText(25), Row("1       2       3"));

  screen.ClearScreen();
  EXPECT_EQ(screen.RowText(25), Row("1       2       3")) << "ClearScreen keeps it";
  screen.MoveCursor(24, 1);
  // A line end on row 24 forces a scroll, the other operation that could disturb row 25.
  screen.LineEnd();
  EXPECT_EQ(screen.RowText(25), Row("1       2       3")) << "scrolling keeps it";

  screen.ShowKeyLabelRow(false);
  EXPECT_EQ(screen.RowText(25), Blanks(80));
}

TEST_F(ScreenTest, KeyLabelTextIsCutToTheRow) {
  screen.SetKeyLabelText(std::string(90, 'k'));
  screen.ShowKeyLabelRow(true);
  EXPECT_EQ(screen.RowText(25), std::string(80, 'k'));
}

TEST_F(ScreenTest, MoveCursorReachesPastTheEnd) {
  // Column 81 is a valid target and leaves a wrap pending on row 24. The glyph therefore scrolls
  // once and lands at row 24 column 1. Through WriteByte the value 0x0d would be a line end and
  // store nothing.
  screen.MoveCursor(24, 81);
  EXPECT_TRUE(screen.PastTheEnd());
  screen.PutGlyph(0x0d);  // a glyph whatever its value
  EXPECT_EQ(screen.CellAt(24, 1).byte, '\r');
  EXPECT_EQ(screen.cursorColumn(), 2);
  EXPECT_EQ(screen.scrollCount(), 1);
}

}  // namespace
}  // namespace console
