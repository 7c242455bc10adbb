/*
 * Feeds terminal byte sequences to a KeyDecoder and compares the key codes that come out. A table
 * covers most sequences, and a helper plays the part of the reader for it: it feeds a chunk, takes
 * the finished keys, and reports a timeout only while a sequence is unfinished. The remaining
 * tests call the decoder step by step to check what it holds between those calls.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

// What a reader sees: chunks of bytes as single reads bring them, and
// whether the wait for more ran out after the last chunk.
struct DecodeCase {
  const char* label;
  std::vector<std::string> chunks;
  // Decides what an unfinished sequence at the end becomes: a lone ESC gives the Escape key after
  // the timeout and no key without it.
  bool timeoutAtEnd;
  std::vector<int> keys;
};

// Comparing names in place of numbers makes a failed case readable; the order and the number of
// keys still count.
std::string Names(const std::vector<int>& keys) {
  std::string text;
  for (int key : keys) text += KeyName(key) + " ";
  return text;
}

// One decoder serves all chunks of a case, so a sequence may begin in one chunk and end in the
// next. Keys are taken after every chunk and once more at the end, since a timeout can produce a
// key too.
std::vector<int> Decode(const DecodeCase& c) {
  KeyDecoder decoder;
  std::vector<int> keys;
  for (const std::string& chunk : c.chunks) {
    decoder.Feed(chunk);
    while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  }
  if (c.timeoutAtEnd && decoder.Pending()) decoder.Timeout();
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

// A sequence that is not recognised gives one kKeyUnknown and is consumed up to its final byte, so
// the letter after it arrives as a plain key. A control byte inside a sequence ends it and is
// still delivered itself. Modifier 5 selects the Ctrl keys and modifier 1 the plain ones. The "Alt
// letter" literal is split because "a" and "b" are hex digits and would otherwise be read as part
// of the \x1b escape.
const DecodeCase kCases[] = {
    {"plain bytes", {"ab\x01\r"}, false, {'a', 'b', 1, 13}},
    {"high bytes pass", {"\xB0\xA1\xFF"}, false, {0xB0, 0xA1, 0xFF}},
    {"DEL is Backspace", {"\x7F"}, false, {kKeyBackspace}},
    {"Ctrl-H is Backspace", {"\x08"}, false, {kKeyBackspace}},
    {"Ctrl-C stays 3", {"\x03"}, false, {3}},
    {"CSI arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, false, {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
    {"CSI Home End", {"\x1b[H\x1b[F"}, false, {kKeyHome, kKeyEnd}},
    {"SS3 arrows Home End",
     {"\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF"},
     false,
     {kKeyUp, kKeyDown, kKeyRight, kKeyLeft, kKeyHome, kKeyEnd}},
    {"numbered Home End",
     {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
     false,
     {kKeyHome, kKeyEnd, kKeyHome, kKeyEnd}},
    {"Ins Del PgUp PgDn",
     {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
     false,
     {kKeyInsert, kKeyDelete, kKeyPageUp, kKeyPageDown}},
    {"F1-F4 SS3",
     {"\x1bOP\x1bOQ\x1bOR\x1bOS"},
     false,
     {kKeyF1, kKeyF1 + 1, kKeyF1 + 2, kKeyF1 + 3}},
    {"F1-F5 numbered",
     {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
     false,
     {kKeyF1, kKeyF1 + 1, kKeyF1 + 2, kKeyF1 + 3, kKeyF1 + 4}},
    {"F6-F12 numbered",
     {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
     false,
     {kKeyF1 + 5, kKeyF1 + 6, kKeyF1 + 7, kKeyF1 + 8, kKeyF1 + 9, kKeyF1 + 10, kKeyF12}},
    {"Linux console F1-F5",
     {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
     false,
     {kKeyF1, kKeyF1 + 1, kKeyF1 + 2, kKeyF1 + 3, kKeyF1 + 4}},
    {"Ctrl cursor keys",
     {"\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F"},
     false,
     {kKeyCtrlLeft, kKeyCtrlRight, kKeyCtrlHome, kKeyCtrlEnd}},
    {"Ctrl Home End numbered", {"\x1b[1;5~\x1b[4;5~"}, false, {kKeyCtrlHome, kKeyCtrlEnd}},
    {"SS3 Ctrl forms", {"\x1bO5D\x1bOc\x1bOd"}, false, {kKeyCtrlLeft, kKeyCtrlRight, kKeyCtrlLeft}},
    {"Shift and Alt arrows are unknown",
     {"\x1b[1;2D\x1b[1;3C\x1b[1;6H"},
     false,
     {kKeyUnknown, kKeyUnknown, kKeyUnknown}},
    {"Ctrl-Up is unknown", {"\x1b[1;5A"}, false, {kKeyUnknown}},
    {"modified Delete and F5 unknown", {"\x1b[3;5~\x1b[15;2~"}, false, {kKeyUnknown, kKeyUnknown}},
    {"modifier 1 is the plain key", {"\x1b[1;1C\x1b[3;1~"}, false, {kKeyRight, kKeyDelete}},
    {"unknown CSI consumed whole", {"\x1b[?25;1 qx"}, false, {kKeyUnknown, 'x'}},
    {"unknown number with tilde", {"\x1b[99~y"}, false, {kKeyUnknown, 'y'}},
    {"unknown final", {"\x1b[Zz"}, false, {kKeyUnknown, 'z'}},
    {"overlong parameters consumed",
     {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12Aq"},
     false,
     {kKeyUnknown, 'q'}},
    {"control byte breaks CSI", {"\x1b[1\x03"}, false, {kKeyUnknown, 3}},
    {"Linux bracket unknown letter", {"\x1b[[Zw"}, false, {kKeyUnknown, 'w'}},
    {"keypad application mode", {"\x1bOM\x1bOp\x1bOy\x1bOk"}, false, {13, '0', '9', '+'}},
    {"Alt letter is unknown",
     {"\x1b"
      "a"
      "b"},
     false,
     {kKeyUnknown, 'b'}},
    {"Alt Backspace is unknown", {"\x1b\x7F"}, false, {kKeyUnknown}},
    {"lone Esc after timeout", {"\x1b"}, true, {kKeyEscape}},
    {"lone Esc waits without timeout", {"\x1b"}, false, {}},
    {"Esc Esc then arrow", {"\x1b\x1b[D"}, false, {kKeyEscape, kKeyLeft}},
    {"Esc then control byte", {"\x1b\x03"}, false, {kKeyEscape, 3}},
    {"Esc then Enter", {"\x1b\r"}, false, {kKeyEscape, 13}},
    {"ESC [ alone after timeout", {"\x1b["}, true, {kKeyUnknown}},
    {"ESC O alone after timeout", {"\x1bO"}, true, {kKeyUnknown}},
    {"unfinished CSI after timeout", {"\x1b[1;5"}, true, {kKeyUnknown}},
    {"split CSI", {"\x1b[", "D"}, false, {kKeyLeft}},
    {"split after ESC", {"\x1b", "[3~"}, false, {kKeyDelete}},
    {"split inside parameters", {"ab\x1b[1;", "5C", "c"}, false, {'a', 'b', kKeyCtrlRight, 'c'}},
    {"split Linux F-key", {"\x1b[", "[", "C"}, false, {kKeyF1 + 2}},
    {"split SS3", {"\x1bO", "S"}, false, {kKeyF1 + 3}},
};

TEST(KeyDecoderTest, DecodesTable) {
  for (const DecodeCase& c : kCases) {
    EXPECT_EQ(Names(Decode(c)), Names(c.keys)) << c.label;
  }
}

// After ESC [ 1 the decoder cannot tell yet which key is meant, so it is pending and offers none.
// The tilde completes the sequence as Home and ends the pending state.
TEST(KeyDecoderTest, PendingOnlyInsideSequence) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("\x1b[1");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("~");
  EXPECT_FALSE(decoder.Pending());
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), kKeyHome);
}

// The timeout finds no sequence to finish. It must neither drop the queued 'a' nor add a key
// behind it.
TEST(KeyDecoderTest, TimeoutWithoutSequenceDoesNothing) {
  KeyDecoder decoder;
  decoder.Feed("a");
  decoder.Timeout();
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), 'a');
  EXPECT_FALSE(decoder.HasKey());
}

// Two things have to go: the finished keys x and y, and the started sequence. If the start
// survived, "5C" would complete it as Ctrl-Right; after Clear the first key is the digit 5.
TEST(KeyDecoderTest, ClearDropsQueuedKeysAndPartialSequence) {
  KeyDecoder decoder;
  decoder.Feed("xy\x1b[1;");
  decoder.Clear();
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("5C");  // the rest of the dropped sequence is plain text now
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), '5');
}

}  // namespace
}  // namespace console
