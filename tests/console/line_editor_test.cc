/*
 * Feeds key codes straight into a LineEditor on an 80 by 25 Screen and compares the editor's text
 * and position with the cells and cursor it leaves behind. The table of edits covers single keys
 * and short combinations from an empty line; the fixture tests add what needs a prompt, a row
 * edge, a scroll, the 255-byte limit or keys typed ahead. The flag given with each key says
 * whether more keys wait behind it, which decides if typed bytes are taken at once or held as a
 * group.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "console/screen.h"
#include "support/scripted_keys.h"

namespace console {
namespace {

using testing_support::Keys;

// A screen with an editor on it. Keys come one at a time with nothing
// waiting behind them unless a test says so.
class LineEditorTest : public testing::Test {
 protected:
  // Writes `prompt` at the cursor, as keyboard entry does, and starts the
  // editor after it.
  void Start(std::string_view prompt = "", int row = 1) {
    // The order matters: the editor takes the cursor position it finds as the start of its text,
    // so the prompt must be on the screen first.
    screen.MoveCursor(row, 1);
    screen.WriteAtCursor(prompt);
    // A prompt that fills its row leaves the cursor past the last column, where no text can start.
    if (screen.PastTheEnd()) screen.LineEnd();
    editor = std::make_unique<LineEditor>(screen);
  }
  // Gives the result of the last key only, or More for an empty list. With `waiting` true the last
  // key also claims that others follow, so typed bytes can still be held when this returns.
  EditResult Press(const std::vector<int>& keys, bool waiting = false) {
    EditResult result = EditResult::More;
    for (int key : keys) result = editor->Feed(key, waiting);
    return result;
  }
  // All 80 cells, not trimmed, so that cells left undeleted at the end of a row are noticed.
  std::string Row(int row) const { return screen.RowText(row); }
  // A row of 80 cells: `text` then blanks.
  static std::string Padded(std::string text) {
    text.resize(80, ' ');
    return text;
  }

  Screen screen{80, 25};
  // Declared after the screen it draws on, so it is destroyed first.
  std::unique_ptr<LineEditor> editor;
};

// The state expected after all keys of a case. The position counts bytes from 0, so the cursor
// belongs at column position + 1.
struct EditCase {
  const char* label;
  std::vector<int> keys;
  std::string text;
  std::size_t position;
  bool insertMode;
  int bells;
};

// Each case starts with an empty line at row 1, column 1. In "foo bar.baz" words start at 0, 4 and
// 8, and the end is 11; bytes of 0x80 and above and the underscore separate words, so the mixed
// case stops at 4 and then at 7. Tab goes to the next multiple of 8: from 3 it types five blanks,
// from 8 it types eight. A refused key changes nothing but the bell count. The split literals keep
// a following hex digit out of the escape before it.
const EditCase kEditCases[] = {
    {"overwrite typing", Keys({"abc"}), "abc", 3, false, 0},
    {"overwrite in the middle", Keys({"abc", kKeyHome, "X"}), "Xbc", 1, false, 0},
    {"Ins inserts", Keys({"abc", kKeyHome, kKeyInsert, "XY"}), "XYabc", 2, true, 0},
    {"Ctrl-R inserts", Keys({"abc", 11, 18, "X"}), "Xabc", 1, true, 0},
    {"Ins twice is overwrite", Keys({"abc", kKeyHome, kKeyInsert, kKeyInsert, "X"}), "Xbc", 1,
     false, 0},
    {"Left ends insert mode", Keys({"abc", kKeyInsert, kKeyLeft, "X"}), "abX", 3, false, 0},
    {"Backspace", Keys({"abc", kKeyBackspace}), "ab", 2, false, 0},
    {"Backspace in the middle", Keys({"abc", kKeyLeft, kKeyBackspace}), "ac", 1, false, 0},
    {"Backspace at 0 deletes the first byte", Keys({"abc", kKeyHome, kKeyBackspace}), "bc", 0,
     false, 0},
    {"Backspace at 0 of nothing", Keys({kKeyBackspace}), "", 0, false, 0},
    {"Backspace keeps insert mode", Keys({"ab", kKeyInsert, kKeyBackspace}), "a", 1, true, 0},
    {"Del", Keys({"abc", kKeyHome, kKeyDelete}), "bc", 0, false, 0},
    {"Del at the end", Keys({"abc", kKeyDelete}), "abc", 3, false, 0},
    {"Del keeps insert mode", Keys({"abc", kKeyInsert, kKeyDelete}), "abc", 3, true, 0},
    {"Left at 0", Keys({kKeyLeft, 29}), "", 0, false, 0},
    {"Ctrl-] is Left", Keys({"abc", 29, 29}), "abc", 1, false, 0},
    {"Right in the text", Keys({"abc", kKeyHome, kKeyRight}), "abc", 1, false, 0},
    {"Right at the end appends a blank", Keys({"ab", kKeyRight}), "ab ", 3, false, 0},
    {"Ctrl-\\ is Right", Keys({"ab", 28, 28}), "ab  ", 4, false, 0},
    {"Right at the end in insert mode", Keys({"ab", kKeyInsert, kKeyRight}), "ab ", 3, false, 0},
    {"Home End", Keys({"abc", kKeyHome, kKeyEnd}), "abc", 3, false, 0},
    {"Ctrl-K", Keys({"abc", 11}), "abc", 0, false, 0},
    {"Ctrl-N", Keys({"abc", 11, 14}), "abc", 3, false, 0},
    {"Ctrl-Left by words", Keys({"foo bar.baz", kKeyCtrlLeft}), "foo bar.baz", 8, false, 0},
    {"Ctrl-Left twice", Keys({"foo bar.baz", kKeyCtrlLeft, kKeyCtrlLeft}), "foo bar.baz", 4, false,
     0},
    {"Ctrl-B to the start", Keys({"foo bar.baz", 2, 2, 2, 2}), "foo bar.baz", 0, false, 0},
    {"Ctrl-Left inside a word", Keys({"hello world", kKeyLeft, kKeyLeft, kKeyCtrlLeft}),
     "hello world", 6, false, 0},
    {"Ctrl-Right by words", Keys({"foo bar.baz", kKeyHome, kKeyCtrlRight}), "foo bar.baz", 4, false,
     0},
    {"Ctrl-F twice", Keys({"foo bar.baz", kKeyHome, 6, 6}), "foo bar.baz", 8, false, 0},
    {"Ctrl-Right to the end", Keys({"foo bar.baz", kKeyHome, 6, 6, 6, 6}), "foo bar.baz", 11, false,
     0},
    {"words are A-Z a-z 0-9 only",
     Keys({"ab\xB0\xA1"
           "c9_d",
           kKeyHome, 6, 6}),
     "ab\xB0\xA1"
     "c9_d",
     7, false, 0},
    {"Ctrl-End deletes to the end", Keys({"abcdef", kKeyHome, kKeyRight, kKeyRight, kKeyCtrlEnd}),
     "ab", 2, false, 0},
    {"Ctrl-E", Keys({"abcdef", kKeyLeft, 5}), "abcde", 5, false, 0},
    {"Esc erases", Keys({"abc", kKeyLeft, 27}), "", 0, false, 0},
    {"Ctrl-U erases", Keys({"abc", 21, "x"}), "x", 1, false, 0},
    {"Esc ends insert mode", Keys({kKeyInsert, 27}), "", 0, false, 0},
    {"Tab from 0", Keys({9}), "        ", 8, false, 0},
    {"Tab from 3", Keys({"abc", 9}), "abc     ", 8, false, 0},
    {"Tab from 8 gives 8 blanks", Keys({"abcdefgh", 9}), "abcdefgh        ", 16, false, 0},
    {"Tab overwrites", Keys({"abcdefghij", kKeyHome, 9}), "        ij", 8, false, 0},
    {"Tab inserts", Keys({"abcdefghij", kKeyHome, kKeyInsert, 9}), "        abcdefghij", 8, true,
     0},
    {"Tab overwriting past the end", Keys({"abcdef", kKeyHome, kKeyRight, kKeyRight, 9, "x"}),
     "ab      x", 9, false, 0},
    {"Ctrl-J ignored, ends insert mode", Keys({"ab", kKeyInsert, 10}), "ab", 2, false, 0},
    {"control bytes taken as bytes", Keys({1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26}),
     "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A", 11, false, 0},
    {"127 and high bytes are text", Keys({127, 0xB0, 0xFF}), "\x7F\xB0\xFF", 3, false, 0},
    {"bell bytes", Keys({"a", 0, 7, 12, 30, 31}), "a", 1, false, 5},
    {"bell keys",
     Keys({"a", kKeyUp, kKeyDown, kKeyPageUp, kKeyPageDown, kKeyCtrlHome, kKeyUnknown}), "a", 1,
     false, 6},
    {"bell keys leave insert mode", Keys({kKeyInsert, kKeyUp}), "", 0, true, 1},
    {"function keys silent", Keys({"a", kKeyF1, kKeyF1 + 4, kKeyF12}), "a", 1, false, 0},
    {"Ctrl-T leaves insert mode", Keys({kKeyInsert, 20, 20}), "", 0, true, 0},
};

TEST_F(LineEditorTest, KeyTable) {
  for (const EditCase& c : kEditCases) {
    // A new screen for each case keeps the cells and bells of one case out of the next.
    Screen fresh(80, 25);
    LineEditor editor(fresh);
    // Stops at the first key that ends the entry, since the checks below describe an entry still
    // open.
    for (int key : c.keys) ASSERT_EQ(editor.Feed(key, false), EditResult::More) << c.label;
    EXPECT_EQ(editor.text(), c.text) << c.label;
    EXPECT_EQ(editor.position(), c.position) << c.label;
    EXPECT_EQ(editor.insertMode(), c.insertMode) << c.label;
    EXPECT_EQ(fresh.TakeBells(), c.bells) << c.label;
    // The screen shows the text from the start and the cursor on the position.
    EXPECT_EQ(fresh.RowText(1), Padded(c.text)) << c.label;
    EXPECT_EQ(fresh.cursorColumn(), static_cast<int>(c.position) + 1) << c.label;
  }
}

TEST_F(LineEditorTest, EnterReturnsTheWholeTextWhereverThePositionIs) {
  Start("? ");
  EXPECT_EQ(Press(Keys({"abc", kKeyInsert, kKeyHome})), EditResult::More);
  EXPECT_EQ(Press({13}), EditResult::Done);
  EXPECT_EQ(editor->text(), "abc");
  EXPECT_FALSE(editor->insertMode());
  // Column 3 is the first cell after "? ", where Home had put the cursor.
  EXPECT_EQ(screen.cursorColumn(), 3) << "the cursor stays where Enter was pressed";
}

TEST_F(LineEditorTest, BreakPutsPositionAndCursorAtTheEnd) {
  Start("Name? ");
  Press(Keys({"abcd", kKeyHome}));
  // Unlike Enter, a break moves to the end of the text: six cells of prompt and four of text make
  // column 11.
  EXPECT_EQ(Press({3}), EditResult::Break);
  EXPECT_EQ(editor->position(), 4u);
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 11);
}

TEST_F(LineEditorTest, TextFollowsThePromptAndRedrawBlanksFreedCells) {
  Start("Name? ");
  Press(Keys({"abcdef"}));
  EXPECT_EQ(Row(1), Padded("Name? abcdef"));
  // The text shrinks by one byte with each Del. Without blanking the freed cell each time, the row
  // would end up as "cdefff".
  Press(Keys({kKeyHome, kKeyDelete, kKeyDelete}));
  EXPECT_EQ(Row(1), Padded("Name? cdef"));
  EXPECT_EQ(screen.cursorColumn(), 7);
  // Left from the end stands on the f, and key 5 deletes from there to the end.
  Press(Keys({kKeyEnd, kKeyLeft, 5}));
  EXPECT_EQ(Row(1), Padded("Name? cde"));
  Press({27});
  EXPECT_EQ(Row(1), Padded("Name? ")) << "the prompt is never redrawn or blanked";
  EXPECT_EQ(screen.cursorColumn(), 7);
}

TEST_F(LineEditorTest, TextWrapsAndCursorGoesBackOverTheRowEdge) {
  Start(std::string(70, 'p'));
  // 70 and 10 fill the row, and the cursor must then wait on a real cell, the first of row 2.
  Press(Keys({"0123456789"}));
  EXPECT_EQ(Row(1), std::string(70, 'p') + "0123456789");
  EXPECT_EQ(screen.cursorRow(), 2) << "never left past the end while waiting";
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_FALSE(screen.PastTheEnd());
  // Back over the edge: position 9 belongs to the last column of row 1.
  Press({kKeyLeft});
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 80);
  Press(Keys({kKeyEnd, "abc"}));
  EXPECT_EQ(Row(2), Padded("abc"));
  // Two inserted bytes push "89" over the edge, so both rows have to be drawn again.
  Press(Keys({kKeyHome, kKeyInsert, "XY"}));
  EXPECT_EQ(Row(1), std::string(70, 'p') + "XY01234567");
  EXPECT_EQ(Row(2), Padded("89abc"));
  Press(Keys({kKeyHome, 5}));
  EXPECT_EQ(Row(1), Padded(std::string(70, 'p')));
  EXPECT_EQ(Row(2), Padded("")) << "cells on the next row are blanked too";
}

TEST_F(LineEditorTest, TextEndingAtTheLastColumnOfTheBottomRowScrolls) {
  // Row 24 is the last row of the text area; row 25 is kept for the key labels. 75 and 4 reach
  // column 79, so nothing has to scroll yet.
  Start(std::string(75, 'p'), 24);
  Press(Keys({"abcd"}));
  EXPECT_EQ(screen.scrollCount(), 0);
  Press(Keys({"e"}));
  EXPECT_EQ(screen.scrollCount(), 1) << "the cursor needs the row below";
  EXPECT_EQ(Row(23), std::string(75, 'p') + "abcde");
  EXPECT_EQ(Row(24), Padded(""));
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(Row(25), Padded("")) << "the bottom row is outside the text area";
  // The prompt has moved up to row 23, and the start of the text must have moved with it.
  // Otherwise the redraw after Backspace would land one row too low and x would miss column 80 of
  // row 23.
  Press(Keys({kKeyBackspace, "xyz"}));
  EXPECT_EQ(screen.scrollCount(), 1);
  EXPECT_EQ(Row(23), std::string(75, 'p') + "abcdx");
  EXPECT_EQ(Row(24), Padded("yz"));
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 3);
}

TEST_F(LineEditorTest, At255BytesAByteIsRefusedWithTheBell) {
  Start();
  // Exactly the limit: the 255th byte is still taken without a bell.
  std::string full(255, 'a');
  Press(Keys({full}));
  EXPECT_EQ(screen.TakeBells(), 0);
  Press(Keys({"x"}));
  EXPECT_EQ(screen.TakeBells(), 1);
  EXPECT_EQ(editor->text(), full);
  Press({kKeyRight});
  EXPECT_EQ(screen.TakeBells(), 1) << "Right cannot append a blank either";
  // The limit is on the length, so a key that replaces a byte is accepted on a full line.
  Press(Keys({kKeyHome, "x"}));
  EXPECT_EQ(screen.TakeBells(), 0) << "overwriting keeps the length";
  Press(Keys({kKeyInsert, "y"}));
  EXPECT_EQ(screen.TakeBells(), 1);
  // The position is 1, so Tab would insert seven blanks.
  Press({9});
  EXPECT_EQ(screen.TakeBells(), 1) << "an inserted Tab does not fit";
  EXPECT_EQ(editor->text(), "x" + std::string(254, 'a'));
  EXPECT_EQ(Press({13}), EditResult::Done);
  EXPECT_EQ(editor->text().size(), 255u);
}

TEST_F(LineEditorTest, TabRefusedWholeWhenItDoesNotFit) {
  Start();
  // From 250 the next tab stop is 256, which needs six blanks where only five fit, and no part of
  // them is typed.
  Press(Keys({std::string(250, 'a'), 9}));
  EXPECT_EQ(screen.TakeBells(), 1);
  EXPECT_EQ(editor->text(), std::string(250, 'a'));
  // Three bytes fewer leave 247, one short of the stop at 248.
  Press(Keys({kKeyBackspace, kKeyBackspace, kKeyBackspace, 9}));
  EXPECT_EQ(screen.TakeBells(), 0) << "247 bytes and one blank fit";
  EXPECT_EQ(editor->text(), std::string(247, 'a') + " ");
}

TEST_F(LineEditorTest, TypedAheadBytesAreTakenInGroups) {
  Start();
  // Both keys claim that another follows, so neither reaches the text or the screen.
  Press(Keys({"ab"}), true);
  EXPECT_EQ(editor->text(), "") << "a group waits while keys wait";
  EXPECT_EQ(Row(1), Padded(""));
  Press(Keys({"c"}), false);
  EXPECT_EQ(editor->text(), "abc") << "taken when no further key waits";
  EXPECT_EQ(Row(1), Padded("abc"));

  // Sixteen bytes fill a group, but filling it is not enough to have it taken.
  Press(Keys({std::string(16, 'x')}), true);
  EXPECT_EQ(editor->text(), "abc") << "a full group waits for a further byte";
  // The 17th byte pushes the full group into the text and starts a new group itself.
  Press(Keys({"y"}), true);
  EXPECT_EQ(editor->text(), "abc" + std::string(16, 'x'));
  Press({kKeyLeft}, true);
  EXPECT_EQ(editor->text(), "abc" + std::string(16, 'x') + "y") << "an editing key takes it";
  // 3, 16 and 1 bytes put the end at 20, and Left then goes one back.
  EXPECT_EQ(editor->position(), 19u);
}

TEST_F(LineEditorTest, GroupBeyondTheLimitIsRefusedWhole) {
  Start();
  Press(Keys({std::string(250, 'a')}));
  // Nine held bytes and the k make ten where five fit. The whole group is dropped with one bell,
  // not one for each byte.
  Press(Keys({"bcdefghij"}), true);
  Press(Keys({"k"}), false);
  EXPECT_EQ(screen.TakeBells(), 1);
  EXPECT_EQ(editor->text(), std::string(250, 'a'));
  Press(Keys({"bcdef"}), true);
  // Takes the held bytes without a further key. 250 and 5 reach the limit exactly.
  editor->TakeGroup();
  EXPECT_EQ(editor->text(), std::string(250, 'a') + "bcdef") << "five more still fit";
}

TEST_F(LineEditorTest, BreakTakesTheWaitingGroupFirst) {
  Start();
  Press(Keys({"ab"}), true);
  // The break must not leave "ab" held, although the flag still says that keys wait.
  EXPECT_EQ(Press({3}, true), EditResult::Break);
  EXPECT_EQ(editor->text(), "ab");
  EXPECT_EQ(screen.cursorColumn(), 3);
}

TEST_F(LineEditorTest, CtrlTShowsAndHidesTheKeyLabelRow) {
  Start("? ");
  Press({20});
  ASSERT_TRUE(screen.keyLabelRowShown());
  // Ten labels, each starting a field of 8 cells, fill the 80 columns.
  EXPECT_EQ(Row(25),
            "1       2       3       4       5       6       7       8       9       10      ");
  // Drawing row 25 must not move the cursor away from the entry.
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 3);
  Press({20});
  EXPECT_FALSE(screen.keyLabelRowShown());
  EXPECT_EQ(Row(25), Padded(""));
}

TEST(KeyLabelRowTextTest, CutToNarrowScreens) {
  // Two full fields of 8 and the first 4 cells of the third.
  EXPECT_EQ(KeyLabelRowText(20), "1       2       3   ");
}

TEST_F(LineEditorTest, CursorShapeFollowsTheMode) {
  Start();
  editor->ShowCursor();
  EXPECT_EQ(screen.cursorShape(), CursorShape::Underline);
  Press({kKeyInsert});
  // ShowCursor takes its shape from the mode at the time of the call, so it is called again after
  // Ins.
  editor->ShowCursor();
  EXPECT_EQ(screen.cursorShape(), CursorShape::HalfBlock);
  editor->HideCursor();
  EXPECT_EQ(screen.cursorShape(), CursorShape::Hidden);
}

}  // namespace
}  // namespace console
