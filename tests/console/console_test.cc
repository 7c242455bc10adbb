/*
 * Pins down what Console puts on its character grid, on standard output and on a terminal, by
 * writing through it and comparing rows, cursor and captured bytes. Constructor arguments pick the
 * route: the screen, a plain transcript, or line echo for a terminal without cursor addressing.
 * Text and number writes pass the fit rule, which moves an item to a new row when it does not fit,
 * while prompts, stop texts and device bytes skip it. Output collects in string sinks, so each
 * expectation covers everything written since the sink was last cleared.
 */
#include "console/console.h"

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime_error.h"
#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "support/raised_code.h"
#include "support/scripted_keys.h"
#include "support/string_sink.h"
#include "support/texts.h"

namespace console {
namespace {

using testing_support::CodeOf;
using testing_support::Keys;
using testing_support::OneByOne;
using testing_support::Row;
using testing_support::ScriptedKeys;
using testing_support::StringSink;
using testing_support::TrimRight;

// The screen route, with nobody looking at the screen.
class ScreenRouteTest : public testing::Test {
 protected:
  // Column 81 on an 80-column screen is a legal position: the row is full and the move to the next
  // row is still pending.
  void ExpectCursor(int row, int column, std::string_view label = "") {
    EXPECT_EQ(console.screen().cursorRow(), row) << label;
    EXPECT_EQ(console.screen().cursorColumn(), column) << label;
  }
  std::string RowText(int row) const { return console.screen().RowText(row); }

  // Stands before console because members are built in declaration order and console's initializer
  // names it.
  StringSink standardOutput;
  Console console{true, standardOutput, nullptr, 80, 25};
};

// The hyphens fill row 3 and leave the cursor at column 81, not on row 4. The number then starts
// row 4 itself; had the cursor already wrapped and the fit rule added a line end, an empty row
// would show.
TEST_F(ScreenRouteTest, DialogHeaderLeavesNoEmptyRowAfterTheHyphens) {
  const std::string header(66, 'H');
  console.ClearScreen();
  console.WriteLine(" ");
  console.WriteLine(header);
  console.WriteText(RepeatChar(80, "-"));
  ExpectCursor(3, 81, "hyphens fill row 3");
  console.WriteNumber(1);
  EXPECT_EQ(RowText(1), Row(" "));
  EXPECT_EQ(RowText(2), Row(header));
  EXPECT_EQ(RowText(3), std::string(80, '-'));
  EXPECT_EQ(RowText(4), Row(" 1 "));
  ExpectCursor(4, 4);
  EXPECT_TRUE(standardOutput.writes.empty());
}

// The 80th glyph leaves the wrap pending, so the line end uses it up and lands on row 2, not on
// row 3.
TEST_F(ScreenRouteTest, LineOfExactlyTheWidthEndsOnTheNextRow) {
  console.WriteLine(std::string(80, 'x'));
  ExpectCursor(2, 1);
  console.WriteText("y");
  EXPECT_EQ(RowText(2), Row("y"));
}

// A number of zero or more has a blank where a negative one has its minus, and both end in a
// blank: 200 takes five cells and so does -200.
TEST_F(ScreenRouteTest, NumberDisplay) {
  struct Case {
    long value;
    std::string_view shown;
  } cases[] = {
      {1, " 1 "}, {10, " 10 "}, {200, " 200 "}, {0, " 0 "}, {-7, "-7 "}, {-200, "-200 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberDisplay(c.value), c.shown) << c.value;
    // A new console per value makes each number start at column 1 of row 1.
    Console fresh(true, standardOutput, nullptr, 80, 25);
    fresh.WriteNumber(c.value);
    // The period makes the trailing blank visible; without it the blank could not be told from the
    // padding of the row.
    fresh.WriteText(".");
    EXPECT_EQ(fresh.screen().RowText(1), Row(std::string(c.shown) + ".")) << c.value;
  }
}

// If the leading blank and the digits were written apart, \" 200\" would fill the four cells left
// on row 1. As one item, 76 + 5 = 81 is past 80 and the whole number moves.
TEST_F(ScreenRouteTest, NumberDisplayGoesThroughTheFitRuleAsOneItem) {
  console.WriteText(std::string(76, 'x'));
  console.WriteNumber(200);  // five cells, four left
  EXPECT_EQ(RowText(2), Row(" 200 "));
}

// Both sides of the limit: 70 + 20 = 90 moves the item whole to the next row, with no part of it
// left behind.
TEST_F(ScreenRouteTest, ItemThatDoesNotFitStartsANewRow) {
  console.WriteText(std::string(70, 'a'));
  console.WriteText(std::string(20, 'b'));  // ten cells left
  EXPECT_EQ(RowText(1), Row(std::string(70, 'a')));
  EXPECT_EQ(RowText(2), Row(std::string(20, 'b')));

  // 20 + 40 + 20 = 80 still fits, and the full row keeps the cursor at column 81 until something
  // more is written.
  console.WriteText(std::string(40, 'c'));
  console.WriteText(std::string(20, 'd'));  // exactly twenty left
  EXPECT_EQ(RowText(2), std::string(20, 'b') + std::string(40, 'c') + std::string(20, 'd'));
  ExpectCursor(2, 81);
}

// The item first leaves the row of \"ab\", as it does not fit there. From column 1 it is then
// split, 80 cells on row 2 and 20 on row 3, which puts the cursor at column 21.
TEST_F(ScreenRouteTest, ItemLongerThanTheRowWrapsGlyphByGlyph) {
  console.WriteText("ab");
  console.WriteText(std::string(100, 'x'));
  EXPECT_EQ(RowText(1), Row("ab"));
  EXPECT_EQ(RowText(2), std::string(80, 'x'));
  EXPECT_EQ(RowText(3), Row(std::string(20, 'x')));
  ExpectCursor(3, 21);
}

TEST_F(ScreenRouteTest, LineEndOnRow24ScrollsAndRow25StaysBlank) {
  for (int line = 1; line <= 24; ++line) console.WriteLine("line " + std::to_string(line));
  EXPECT_EQ(RowText(1), Row("line 2"));
  EXPECT_EQ(RowText(23), Row("line 24"));
  EXPECT_EQ(RowText(24), Row(""));
  EXPECT_EQ(RowText(25), Row(""));
  ExpectCursor(24, 1);
}

// The seven bytes are split where the row ends: 75 + 5 = 80 takes \"*Brea\", and \"k*\" goes on
// below. WriteText would have moved them together.
TEST_F(ScreenRouteTest, StandardOutputBytesTakeNoFitRule) {
  console.WriteText(std::string(75, 'x'));
  console.WriteStopText("*Break*");
  EXPECT_EQ(RowText(1), std::string(75, 'x') + "*Brea");
  EXPECT_EQ(RowText(2), Row("k*"));
}

// A CR alone goes back to column 1 and erases nothing, so X replaces only the a of \"abc\". The
// first CR LF ends the row that \"typed\" left open.
TEST_F(ScreenRouteTest, StandardOutputCrReturnsAndLfIsALineEnd) {
  console.WriteText("typed");
  console.WriteStopText("\r\nReport\r\n");
  EXPECT_EQ(RowText(1), Row("typed"));
  EXPECT_EQ(RowText(2), Row("Report"));
  ExpectCursor(3, 1);
  console.WriteText("abc");
  console.WriteStopText("\rX");
  EXPECT_EQ(RowText(3), Row("Xbc"));
}

// Ten of the twelve glyphs fill row 1 and two wrap. The bell byte takes no cell, so row 2 holds
// just \"AB\".
TEST_F(ScreenRouteTest, WriteBytesActsOnControlBytesWithoutTheFitRule) {
  console.WriteText(std::string(70, 'x'));
  console.WriteAtCursor("0123456789AB\a");
  EXPECT_EQ(RowText(1), std::string(70, 'x') + "0123456789");
  EXPECT_EQ(RowText(2), Row("AB"));
  console.WriteLineEnd();
  ExpectCursor(3, 1);
}

TEST(RepeatCharTest, CopiesTheFirstByte) {
  EXPECT_EQ(RepeatChar(80, "-"), std::string(80, '-'));
  EXPECT_EQ(RepeatChar(3, "ab"), "aaa");
  EXPECT_EQ(RepeatChar(0, "-"), "");
}

// Each case breaks one condition only: an empty text with a valid count, then a negative count
// with a valid text. Zero is no error, as the test above shows.
TEST(RepeatCharTest, EmptyTextOrNegativeCountIsAnIllegalFunctionCall) {
  for (auto [count, text] : {std::pair<int, std::string_view>{3, ""}, {-1, "-"}}) {
    // The init-captures give the lambda ordinary variables; before C++20 a structured binding
    // could not be captured.
    EXPECT_EQ(CodeOf([&, count = count, text = text] { RepeatChar(count, text); }), 5)
        << count << " '" << text << "'";
  }
}

// Standard output not the console: the transcript.
class TranscriptTest : public testing::Test {
 protected:
  StringSink standardOutput;
  // Handed to the console although standard output is the transcript, so that tests can prove
  // which bytes stay off the terminal.
  StringSink terminal;
  Console console{false, standardOutput, &terminal, 80, 25};
};

TEST_F(TranscriptTest, LineIsItsBytesAndCrLf) {
  console.WriteLine("ABC");
  EXPECT_EQ(standardOutput.All(), "ABC\r\n");
}

// Checked before any output and again in the middle of a row, since neither clear may leave a byte
// or a line end in the transcript.
TEST_F(TranscriptTest, ClearScreenWritesNothing) {
  console.ClearScreen();
  console.WriteText("A");
  console.ClearScreen();
  EXPECT_EQ(standardOutput.All(), "A");
}

// Each LF gets a CR in front without a look at the byte before it, so a CR LF in the text comes
// out as CR CR LF. A CR without LF passes unchanged.
TEST_F(TranscriptTest, LoneLineFeedGetsACr) {
  console.WriteText("A\nB\rC\r\nD");
  EXPECT_EQ(standardOutput.All(), "A\r\nB\rC\r\r\nD");
}

TEST_F(TranscriptTest, TextsDoNotReachTheScreen) {
  console.WriteLine("ABC");
  console.WriteNumber(7);
  EXPECT_EQ(console.screen().RowText(1), Row(""));
  EXPECT_EQ(console.screen().cursorRow(), 1);
  EXPECT_EQ(standardOutput.All(), "ABC\r\n 7 ");
}

// 75 + 10 = 85 is past the row, so WriteLine needs a line end before the text as well as after it.
// All three parts must still reach the sink as a single write.
TEST_F(TranscriptTest, OneWritePerOperation) {
  console.WriteText(std::string(75, 'x'));
  console.WriteLine("0123456789");  // fit-rule line end, the text, the line end
  ASSERT_EQ(standardOutput.writes.size(), 2u);
  EXPECT_EQ(standardOutput.writes[1], "\r\n0123456789\r\n");
}

// The output column is seen through the fit rule: after `before`, an item of
// `fitting` bytes stays on the row and one byte more starts a new row.
TEST_F(TranscriptTest, OutputColumnFollowsTheBytesWritten) {
  struct Case {
    const char* label;
    std::string_view before;
    // The 80 columns less those that `before` has used. Tab stops are columns 1, 9, 17 and so on:
    // seven digits and a tab reach column 17 only by way of column 8 going to 9, so read the
    // expected value, 64, as 16 columns used.
    std::size_t fitting;
  } cases[] = {
      {"plain bytes", "abcde", 75},
      {"tab from column 1 to 9", "\t", 72},
      {"tab from column 8 to 17", "1234567\t", 64},
      {"tab from column 9 to 17", "12345678\t", 64},
      {"bell counts as a column", "\a", 79},
      {"CR returns to column 1", "abc\r", 80},
      {"LF returns to column 1", "abc\n", 80},
      {"11 returns to column 1", "abc\x0b", 80},
      {"12 returns to column 1", "abc\x0c", 80},
  };
  for (const Case& c : cases) {
    // Testing the exact fit and one byte more pins the column from both sides; either alone would
    // accept a range of columns.
    for (bool oneMore : {false, true}) {
      StringSink out;
      Console fresh(false, out, nullptr, 80, 25);
      fresh.WriteText(c.before);
      std::size_t length = c.fitting + (oneMore ? 1 : 0);
      // Drops the bytes of `before`, so that a leading CR LF can only come from the fit rule.
      out.writes.clear();
      fresh.WriteText(std::string(length, 'y'));
      bool movedToNewRow = out.All().starts_with("\r\n");
      // From column 1 no item ever moves.
      bool wantNewRow = oneMore && c.fitting < 80;
      EXPECT_EQ(movedToNewRow, wantNewRow) << c.label << (oneMore ? ", one byte more" : "");
    }
  }
}

// The column survives the clear: 70 + 20 = 90 still forces a line end. Were it reset to 1, the y's
// would follow the x's directly.
TEST_F(TranscriptTest, ClearScreenKeepsTheOutputColumn) {
  console.WriteText(std::string(70, 'x'));
  console.ClearScreen();
  console.WriteText(std::string(20, 'y'));
  EXPECT_EQ(standardOutput.All(), std::string(70, 'x') + "\r\n" + std::string(20, 'y'));
}

// The same 70 and 20 bytes as in the test above, but through WriteAtCursor no line end comes
// between them.
TEST_F(TranscriptTest, PromptBytesTakeNoFitRule) {
  console.WriteText(std::string(70, 'x'));
  console.WriteAtCursor(std::string(20, 'y'));
  console.WriteLineEnd();
  EXPECT_EQ(standardOutput.All(), std::string(70, 'x') + std::string(20, 'y') + "\r\n");
}

// The lone LF inside the text stays alone, where WriteText would put a CR in front of it.
TEST_F(TranscriptTest, StandardOutputBytesGoOutAsTheyAre) {
  console.WriteStopText("\r\nReport\nline\r\n");
  EXPECT_EQ(standardOutput.All(), "\r\nReport\nline\r\n");
}

// The typed text is already on the screen when the finished line is echoed. Drawing it again would
// double it there, so the cursor must still be at column 6, right behind the five letters.
TEST_F(TranscriptTest, TranscriptEchoLeavesTheScreenAlone) {
  console.screen().WriteAtCursor("typed");
  console.WriteEnteredLine("typed");
  EXPECT_EQ(standardOutput.All(), "typed\r\n");
  EXPECT_EQ(console.screen().RowText(1), Row("typed"));
  EXPECT_EQ(console.screen().cursorColumn(), 6);
}

TEST_F(TranscriptTest, BellIsTheByteSeven) {
  console.WriteText("\a");
  EXPECT_EQ(standardOutput.All(), "\a");
}

// One bell rung on the screen object and two from RingBells make the three bytes, and they keep
// their place between A and B.
TEST_F(TranscriptTest, BellsOfTheScreenGoToTheTranscriptNotTheTerminal) {
  console.WriteText("A");
  console.screen().Bell();
  console.Present();
  console.RingBells(2);
  console.WriteText("B");
  EXPECT_EQ(standardOutput.All(), "A\a\a\aB");
  EXPECT_EQ(terminal.All().find('\a'), std::string::npos);
}

// Drawing on a terminal: one write per operation.
TEST(ConsoleTerminalTest, EachOperationIsOneTerminalWrite) {
  StringSink standardOutput;
  StringSink terminal;
  Console console(true, standardOutput, &terminal, 80, 25);
  console.ClearScreen();
  ASSERT_EQ(terminal.writes.size(), 1u);
  // The first bytes reset the text attributes and the scrolling region, then go to the top left
  // corner and erase, so nothing left by an earlier program affects the drawing.
  EXPECT_TRUE(terminal.writes[0].starts_with("\x1b[0m\x1b[r\x1b[H\x1b[2J"))
      << "takes the screen over";
  console.WriteLine("OPEN");
  console.WriteNumber(12);
  console.WriteStopText("\r\nHit any key to return to system");
  // One write each for the clear, the line, the number and the stop text, even though the stop
  // text spans a line end.
  EXPECT_EQ(terminal.writes.size(), 4u);
  console.Present();
  EXPECT_EQ(terminal.writes.size(), 4u) << "nothing changed, nothing written";
  // Having drawn, the console writes once more to hand the terminal back; the test below covers
  // the case without drawing.
  console.Finish();
  EXPECT_EQ(terminal.writes.size(), 5u);
  EXPECT_TRUE(standardOutput.writes.empty());
  for (const std::string& write : terminal.writes) {
    EXPECT_EQ(write.find("\x1b[?1049"), std::string::npos) << "never the alternate screen";
  }
}

// Transcript output does not count as drawing, so Finish has nothing to restore and must not send
// even a reset sequence.
TEST(ConsoleTerminalTest, FinishWithoutAnyDrawingLeavesTheTerminalAlone) {
  StringSink standardOutput;
  StringSink terminal;
  Console console(false, standardOutput, &terminal, 80, 25);
  console.WriteLine("transcript only");
  console.Finish();
  EXPECT_TRUE(terminal.writes.empty());
}

// A terminal without cursor addressing: glyphs, CR, LF and the bell, and
// nothing else (an escape or a backspace is a fault). Rows hold code points.
class DumbTerminal {
 public:
  // Row and column carry over from call to call, so output can be fed in portions, provided that
  // no portion ends inside a glyph. Rows do not wrap at any width; only LF starts a new one.
  void Feed(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      unsigned char byte = static_cast<unsigned char>(bytes[at]);
      if (byte == '\r') {
        column = 0;
        ++at;
      } else if (byte == '\n') {
        // LF keeps the column, as on a real terminal in raw mode, so a missing CR shows up as text
        // shifted to the right.
        ++row;
        // Keeps rows[row] valid for the glyph branch, which indexes it without a check.
        if (rows.size() <= row) rows.resize(row + 1);
        ++at;
      } else if (byte == '\a') {
        ++bells;
        ++at;
      } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xC2)) {
        // A control, or a byte that cannot begin a UTF-8 glyph (C1 controls
        // among them).
        faults.push_back(byte);
        ++at;
      } else {
        // The lead byte gives the length of the UTF-8 glyph. For example U+263A is E2 98 BA; E2
        // lies below F0, so three bytes form one cell.
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        std::string glyph(bytes.substr(at, length));
        at += length;
        std::vector<std::string>& cells = rows[row];
        // Blanks fill the gap when the column lies beyond the cells written so far, which happens
        // after an LF without CR.
        if (cells.size() <= column) cells.resize(column + 1, " ");
        cells[column++] = glyph;
      }
    }
  }
  // The index must be below rows.size(), so a row can be read only once an LF has reached it.
  // Trailing blanks are cut, which hides cells that were erased by overwriting them with blanks.
  std::string Row(std::size_t index) const {
    std::string text;
    for (const std::string& cell : rows[index]) text += cell;
    return TrimRight(text);
  }

  // Starts with one empty row, so that a glyph can be stored before any LF arrives.
  std::vector<std::vector<std::string>> rows{1};
  std::size_t row = 0;
  std::size_t column = 0;
  int bells = 0;
  std::vector<unsigned char> faults;
};

// Standard output is a dumb terminal and standard input the keyboard.
class LineEchoTest : public testing::Test {
 protected:
  // Types the keys one at a time and returns the answer, or \"<break>\" when there is none. The
  // terminal keeps its rows, so a second call continues below the first.
  std::string Ask(std::vector<int> keys, std::string_view prompt = "Name? ") {
    Keyboard keyboard(true, std::make_unique<ScriptedKeys>(OneByOne(keys), nullptr));
    std::optional<std::string> answer = keyboard.AskText(console, prompt);
    terminal.Feed(standardOutput.All());
    // The bytes have just been fed; leaving them in the sink would make the next call draw them a
    // second time.
    standardOutput.writes.clear();
    return answer.value_or("<break>");
  }

  StringSink standardOutput;
  // The last argument turns line echo on. Without it the same setup is a plain transcript that
  // passes control bytes through.
  Console console{false, standardOutput, nullptr, 80, 25, true};
  DumbTerminal terminal;
};

// After \"abcd\" and two Lefts, X overwrites c: \"abXd\". End and 8 remove the d, then Home,
// Insert and > give \">abX\". Each step must be drawn without an escape or backspace byte.
TEST_F(LineEchoTest, EditsShowAsTypedWithoutCursorAddressing) {
  EXPECT_EQ(Ask(Keys({"abcd", kKeyLeft, kKeyLeft, "X", kKeyEnd, 8, kKeyHome, kKeyInsert, ">\r"})),
            ">abX");
  // The message operands are evaluated only when the expectation fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(terminal.faults.empty()) << int(terminal.faults.front());
  EXPECT_EQ(terminal.Row(0), "Name? >abX");
  EXPECT_EQ(terminal.Row(1), "");
  EXPECT_EQ(terminal.row, 1u);
  EXPECT_EQ(terminal.column, 0u);
}

// Compares bytes, not the picture: a redraw of the row after each key would look the same on the
// terminal but would show here.
TEST_F(LineEchoTest, PlainTypingOnlyAddsGlyphs) {
  Keyboard keyboard(true, std::make_unique<ScriptedKeys>(OneByOne(Keys({"ab\r"})), nullptr));
  keyboard.AskText(console, "? ");
  std::string all = standardOutput.All();
  EXPECT_EQ(all, "? ab\r\n") << testing::PrintToString(standardOutput.writes);
}

// The answer keeps the byte 1 itself while the terminal gets a glyph for it. Up is not taken into
// the entry, and accounts for the one bell.
TEST_F(LineEchoTest, ControlBytesShowAsGlyphsAndBellsRing) {
  EXPECT_EQ(Ask(Keys({"\x01", kKeyUp, "z\r"})), "\x01z");
  EXPECT_TRUE(terminal.faults.empty());
  EXPECT_EQ(terminal.Row(0), "Name? \u263Az");
  EXPECT_EQ(terminal.bells, 1);
}

// The comma makes two answers, so the line is refused and asked again after an empty row and the
// message. The second call shows that Esc clears the entry: only x is left of \"shorter\" and x.
TEST_F(LineEchoTest, RefusedAnswerAndTheNextPrompt) {
  EXPECT_EQ(Ask(Keys({"a,b\rc\r"})), "c");
  EXPECT_TRUE(terminal.faults.empty());
  EXPECT_EQ(terminal.Row(0), "Name? a,b");
  EXPECT_EQ(terminal.Row(1), "");
  EXPECT_EQ(terminal.Row(2), "Redo from start");
  EXPECT_EQ(terminal.Row(3), "Name? c");
  EXPECT_EQ(Ask(Keys({"shorter\x1bx\r"}), "Again? "), "x");
  EXPECT_EQ(terminal.Row(4), "Again? x") << "Esc erased the longer text";
}

// Byte 9B must not go out raw, as terminals can take it for the start of a control sequence. Only
// the line ends, the tab and the bell act here; the other controls and the high bytes become one
// glyph each.
TEST_F(LineEchoTest, TextsShowEveryControlAndHighByteAsItsGlyph) {
  console.WriteLine("N\x1b[2J\xA1\x9B\x01");
  console.WriteText("\tT");
  console.WriteStopText("\r\n*\x1b]0;x\x07*\r\n");
  terminal.Feed(standardOutput.All());
  EXPECT_TRUE(terminal.faults.empty()) << int(terminal.faults.front());
  EXPECT_EQ(terminal.Row(0), "N\u2190[2J\u00ED\u00A2\u263A");
  EXPECT_EQ(terminal.Row(1), "        T") << "a tab is blanks up to its stop";
  EXPECT_EQ(terminal.Row(2), "*\u2190]0;x*") << "the bell rings";
  EXPECT_EQ(terminal.bells, 1);
}

TEST_F(LineEchoTest, TheFitRuleCountsTheCellsShown) {
  // Eleven cells shown (a tab at column 1 is 8 blanks): 69 cells are left.
  console.WriteText("\tAB\x0c");
  // 11 + 69 = 80 fills the row exactly, so the next item moves. Byte 12 counts as one cell here
  // because it is drawn, whereas in the plain transcript it returns the column to 1.
  console.WriteText(std::string(69, 'x'));
  console.WriteText("y");
  terminal.Feed(standardOutput.All());
  EXPECT_EQ(terminal.Row(0), "        AB\u2640" + std::string(69, 'x'));
  EXPECT_EQ(terminal.Row(1), "y");
}

// The three sinks share one output and leave no row open, so their rows simply follow one another.
// An LF alone ends a row as well as CR LF does. D and its tab take eight cells, and the two bells
// come from the first and the last write.
TEST_F(LineEchoTest, ConsoleAndScreenDeviceBytesAreGlyphsButTheirLineEnds) {
  EXPECT_EQ(console.consoleDevice().WriteChecked("A\x1b[?1049h\a\r\nB\x08\n"), 0);
  EXPECT_EQ(console.screenDevice().WriteChecked("C\x1b(0\nD\tE\r\n"), 0);
  EXPECT_EQ(console.terminalDevice().WriteChecked("F\x1b]2;t\a\r\n"), 0);
  terminal.Feed(standardOutput.All());
  EXPECT_TRUE(terminal.faults.empty()) << int(terminal.faults.front());
  EXPECT_EQ(terminal.Row(0), "A\u2190[?1049h");
  EXPECT_EQ(terminal.Row(1), "B\u25D8");
  EXPECT_EQ(terminal.Row(2), "C\u2190(0");
  EXPECT_EQ(terminal.Row(3), "D       E");
  EXPECT_EQ(terminal.Row(4), "F\u2190]2;t");
  EXPECT_EQ(terminal.bells, 2);
}

// Past its row, a change is drawn from its cell with backspaces: a CR would
// reach only the start of the row the cursor is on.
TEST_F(LineEchoTest, EditsOfAWrappedAnswerAreDrawnFromTheChangedCell) {
  const std::string typed = std::string(72, 'y') + "abc";  // 6 + 75 cells: past the row
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string answer;
    std::string after;  // the bytes after the typed text, up to the line end
  };
  // For \"Backspace inside\", Left sends one backspace and the deletion another, to the cell of b.
  // Then \"c \" redraws the tail and blanks its old last cell, and two backspaces return to the
  // new c. At Enter that c is written once more, so the line end comes after the whole text.
  const std::vector<Case> cases = {
      {"Backspace at the end", {8}, typed.substr(0, 74), "\b \b"},
      {"Backspace inside", {kKeyLeft, 8}, typed.substr(0, 73) + "c", "\b\b" "c \b\b" "c"},
      {"overwrite inside", {kKeyLeft, kKeyLeft, 'Z'}, typed.substr(0, 73) + "Zc",
       "\b\bZc\b" "c"},
  };
  for (const Case& c : cases) {
    std::vector<int> keys = Keys({typed});
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back('\r');
    // One console serves all the cases. Each entry finishes with a line end, so the next prompt
    // starts at column 1 and only the old bytes have to go.
    standardOutput.writes.clear();
    Keyboard keyboard(true, std::make_unique<ScriptedKeys>(OneByOne(keys), nullptr));
    EXPECT_EQ(keyboard.AskText(console, "Name? "), c.answer) << c.what;
    EXPECT_EQ(standardOutput.All(), "Name? " + typed + c.after + "\r\n") << c.what;
  }
}

// Finish adds a line end only when the row holds something. After the break the row ends in
// \"*Break*\", so here it does, and the cursor reaches row 2 at column 0.
TEST_F(LineEchoTest, FinishEndsARowThatHoldsText) {
  console.WriteLine("done");
  console.Finish();
  EXPECT_EQ(standardOutput.All(), "done\r\n") << "a row that is empty stays";
  Ask(Keys({"abc", 3}));
  console.WriteStopText("*Break*");
  console.Finish();
  terminal.Feed(standardOutput.All());
  EXPECT_EQ(terminal.Row(1), "Name? abc*Break*");
  EXPECT_EQ(terminal.row, 2u) << "the shell's prompt begins a row of its own";
  EXPECT_EQ(terminal.column, 0u);
}

// A standard output that refuses everything with `error`.
class RefusingSink : public base::ByteSink {
 public:
  RefusingSink(int error, bool file) : error_(error), file_(file) {}
  // Returns nothing, so a caller learns of a refusal only through WriteChecked.
  void Write(std::string_view) override { ++refused; }
  int WriteChecked(std::string_view) override {
    ++refused;
    return error_;
  }
  bool ReachesFile() const override { return file_; }
  int refused = 0;

 private:
  int error_;
  bool file_;
};

TEST(RefusedOutputTest, DeviceBytesReportWhatStandardOutputRefusedTheRunsTextsGoOn) {
  struct Case {
    bool stdoutIsConsole;
    bool lineEcho;
    bool file;
    int reported;     // what the device sinks give back
    bool reachesFile;
  };
  const Case cases[] = {
      {true, false, true, 0, false},  // the screen takes everything
      {false, false, true, ENOSPC, true},
      {false, false, false, EIO, false},
      {false, true, false, ENOSPC, false},
  };
  for (const Case& c : cases) {
    // For the screen case the sink would refuse with ENOSPC too; the expected 0 thus proves that
    // standard output is not involved.
    RefusingSink standardOutput(c.reported == 0 ? ENOSPC : c.reported, c.file);
    Console console(c.stdoutIsConsole, standardOutput, nullptr, 80, 25, c.lineEcho);
    // The run's own texts have no result to look at. What counts is that they return normally
    // although the sink refuses them, since an exception would fail the test.
    console.WriteLine("the run's own text");
    console.WriteStopText("a report\r\n");
    for (base::ByteSink* sink :
         {&console.consoleDevice(), &console.screenDevice(), &console.terminalDevice()}) {
      // The error must come back as the sink gave it, ENOSPC or EIO, so that the device's caller
      // can tell a full disk from another failure.
      EXPECT_EQ(sink->WriteChecked("bytes\r\n"), c.reported) << c.stdoutIsConsole << c.lineEcho;
      EXPECT_EQ(sink->ReachesFile(), c.reachesFile) << c.stdoutIsConsole << c.lineEcho;
    }
  }
}

// A row of pieces in one write is what the pieces give one by one: the fit
// rule moves each piece that no longer fits, on every route.
TEST(LineOfItemsTest, OneWriteOfWhatThePiecesGiveOneByOne) {
  const std::string source(40, 'S');
  const std::string target(30, 'T');  // 3 + 10 + 40 + 6 + 30: the target moves
  struct Route {
    const char* what;
    bool stdoutIsConsole;
    bool lineEcho;
  };
  for (Route route : {Route{"screen", true, false}, Route{"transcript", false, false},
                      Route{"line echo", false, true}}) {
    StringSink pieceOutput, pieceTerminal, lineOutput, lineTerminal;
    Console pieces(route.stdoutIsConsole, pieceOutput, &pieceTerminal, 80, 25, route.lineEcho);
    Console line(route.stdoutIsConsole, lineOutput, &lineTerminal, 80, 25, route.lineEcho);
    // Puts both consoles in the middle of a row before the captures are cleared, so that the
    // counts and comparisons below cover the row of items alone.
    for (Console* console : {&pieces, &line}) console->WriteText("ab");
    pieceOutput.writes.clear();
    pieceTerminal.writes.clear();
    lineOutput.writes.clear();
    lineTerminal.writes.clear();

    pieces.WriteNumber(7);
    pieces.WriteText(". Convert ");
    pieces.WriteText(source);
    pieces.WriteText("  to  ");
    pieces.WriteLine(target);
    // With \"ab\" in front, 2 + 3 + 10 + 40 + 6 = 61 cells are used when the target comes; 30 more
    // would make 91, so it starts the next row.
    line.WriteLineOfItems({NumberDisplay(7), ". Convert ", source, "  to  ", target});

    EXPECT_EQ(lineOutput.All(), pieceOutput.All()) << route.what;
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(line.screen().RowText(row), pieces.screen().RowText(row)) << route.what;
    }
    EXPECT_EQ(line.screen().cursorRow(), pieces.screen().cursorRow()) << route.what;
    // The screen route draws on the terminal and the other two write to standard output, so the
    // single write is looked for in a different sink.
    StringSink& drawn = route.stdoutIsConsole ? lineTerminal : lineOutput;
    EXPECT_EQ(drawn.writes.size(), 1u) << route.what;
  }
  StringSink output;
  Console transcript(false, output, nullptr, 80, 25);
  // From column 1 the items before the target take 59 cells and 59 + 30 = 89 is still too wide, so
  // the line end falls at the same place.
  transcript.WriteLineOfItems({NumberDisplay(7), ". Convert ", source, "  to  ", target});
  EXPECT_EQ(output.All(), " 7 . Convert " + source + "  to  \r\n" + target + "\r\n");
}

// Wider than 80: the fit rule works at the screen's width; the 80 hyphens
// leave room for the counter on their row. A transcript on redirected
// standard output is laid out for 80 columns whatever the terminal's width.
TEST(WideScreenTest, TheFitRuleWorksAtTheWidth) {
  for (bool stdoutIsConsole : {true, false}) {
    StringSink standardOutput;
    Console console(stdoutIsConsole, standardOutput, nullptr, 100, 30);
    console.WriteText(RepeatChar(80, "-"));
    console.WriteNumber(1);
    console.WriteText(std::string(17, 'a'));
    console.WriteText("b");
    // 80 + 3 + 17 = 100 fills the wide row exactly and b moves. In the transcript the hyphens
    // already fill a row of 80, so the number moves and b stays.
    const std::string first = std::string(80, '-') + " 1 " + std::string(17, 'a');
    if (stdoutIsConsole) {
      EXPECT_EQ(console.screen().RowText(1), first);
      EXPECT_EQ(console.screen().RowText(2), Row("b", 100));
      // One less than the height of 30, just as row 24 is the last text row of 25: the bottom row
      // takes no part in scrolling.
      EXPECT_EQ(console.screen().lastTextRow(), 29);
    } else {
      EXPECT_EQ(standardOutput.All(),
                std::string(80, '-') + "\r\n 1 " + std::string(17, 'a') + "b");
    }
  }
}

// The sinks that the screen and console devices write into.
TEST(DeviceSinkTest, ScreenDeviceActsOnEveryByteOnTheScreen) {
  // The tab goes to column 9, leaving seven blanks after A. The CR that follows C ends the row
  // here, so D does not overwrite C but stands on row 3.
  StringSink standardOutput;
  Console console(true, standardOutput, nullptr, 80, 25);
  console.screenDevice().Write("A\tB\nC");
  console.screenDevice().Write("\rD\n");
  EXPECT_EQ(console.screen().RowText(1), Row("A       B"));
  EXPECT_EQ(console.screen().RowText(2), Row("C"));
  EXPECT_EQ(console.screen().RowText(3), Row("D"));
  EXPECT_EQ(console.screen().cursorRow(), 4);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
  EXPECT_TRUE(standardOutput.writes.empty());
}

// The second LF arrives in a write of its own and still gets its CR, so the rule does not depend
// on how the bytes are split into writes.
TEST(DeviceSinkTest, ScreenDeviceOnTheTranscriptGivesALoneLfItsCr) {
  StringSink standardOutput;
  Console console(false, standardOutput, nullptr, 80, 25);
  console.screenDevice().Write("AB\nCD\a");
  console.screenDevice().Write("\n");
  console.WriteText("E");
  EXPECT_EQ(standardOutput.All(), "AB\r\nCD\a\r\nE");
}

TEST(DeviceSinkTest, ConsoleDeviceDrawsControlBytesAsGlyphs) {
  StringSink standardOutput;
  StringSink terminal;
  Console console(true, standardOutput, &terminal, 80, 25);
  console.ClearScreen();
  // A terminal that received these bytes raw would take them as a command to change its window
  // title.
  const std::string title = "\x1b]0;owned\a";
  console.consoleDevice().Write("X" + title + "\t\x0c\x0b\x1c" "Y\r\n");
  console.consoleDevice().Write("Z");
  // The row keeps the bytes themselves, one cell each, tab included. Only the bell is missing, as
  // it sounds and takes no cell.
  std::string expected = "X\x1b]0;owned\t\x0c\x0b\x1cY";
  EXPECT_EQ(console.screen().RowText(1), Row(expected));
  EXPECT_EQ(console.screen().RowText(2), Row("Z"));
  const std::string drawn = terminal.All();
  // Looks for ESC with the bracket that only the text uses: the console's own drawing also sends
  // ESC sequences, so ESC alone proves nothing.
  EXPECT_EQ(drawn.find("\x1b]"), std::string::npos) << "no control sequence of the text";
  EXPECT_EQ(drawn.find("\x0c"), std::string::npos);
  EXPECT_NE(drawn.find('\a'), std::string::npos) << "the bell sounds";
  EXPECT_TRUE(standardOutput.writes.empty());
}

// The LF goes out without an added CR and the escape sequence is kept, since a redirected output
// should receive the written bytes exactly. The terminal gets none of it.
TEST(DeviceSinkTest, ConsoleDeviceOnRedirectedOutputIsByteForByte) {
  StringSink standardOutput;
  StringSink terminal;
  Console console(false, standardOutput, &terminal, 80, 25);
  console.consoleDevice().Write("A\x1b[2J\nB\r\n");
  console.WriteText("C");
  EXPECT_EQ(standardOutput.All(), "A\x1b[2J\nB\r\nC");
  EXPECT_TRUE(terminal.writes.empty());
}

// A target that is the run's terminal: drawn on the terminal that shows the
// screen (also when standard output is redirected), never as its bytes.
TEST(DeviceSinkTest, TerminalDeviceDrawsOnTheTerminalThatShowsTheScreen) {
  for (bool stdoutIsConsole : {true, false}) {
    StringSink standardOutput;
    StringSink terminal;
    Console console(stdoutIsConsole, standardOutput, &terminal, 80, 25);
    EXPECT_EQ(console.terminalDevice().WriteChecked("T\x1b]2;x\a\r\n"), 0);
    EXPECT_EQ(console.screen().RowText(1), Row("T\x1b]2;x"));
    const std::string drawn = terminal.All();
    EXPECT_EQ(drawn.find("\x1b]"), std::string::npos) << stdoutIsConsole;
    // The terminal shows ESC as the arrow glyph, while RowText above still returns the byte 1B for
    // the same cell.
    EXPECT_NE(drawn.find("T\u2190]2;x"), std::string::npos) << stdoutIsConsole;
    EXPECT_NE(drawn.find('\a'), std::string::npos) << "the bell on the terminal";
    EXPECT_TRUE(standardOutput.writes.empty()) << stdoutIsConsole;
  }
  // Redirected standard output and no terminal to draw on: as CONS: there.
  StringSink standardOutput;
  // With a null terminal the bytes go to standard output instead, so they are not lost.
  Console console(false, standardOutput, nullptr, 80, 25);
  console.terminalDevice().Write("U\r\n");
  EXPECT_EQ(standardOutput.All(), "U\r\n");
}

}  // namespace
}  // namespace console
