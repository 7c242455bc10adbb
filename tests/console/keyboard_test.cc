/*
 * Checks how Keyboard turns keys into one answer per prompt: editing, trimming and quoting,
 * refusal of a second answer, breaks, end of input, and where the echo goes when either standard
 * stream is redirected. Most tests script the keys in bursts, let AskText run against a Console,
 * and then compare the answer with the screen rows, the transcript and the cursor recorded at each
 * wait. The pipe tests put real bytes behind the stream and terminal key sources. The last test
 * runs in a child process, because the signal it sends ends the process.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "console/console.h"
#include "host/signals.h"
#include "console/key_decoder.h"
#include "support/child_process.h"
#include "support/raised_code.h"
#include "support/scripted_keys.h"
#include "support/string_sink.h"
#include "support/texts.h"

namespace console {
namespace {

using testing_support::CodeOf;
using testing_support::ScriptedKeys;
using testing_support::StringSink;
using testing_support::TrimRight;

// Each byte of `text` as one key typed on its own.
std::vector<std::vector<int>> Typed(std::string_view text) {
  // The inner lists are bursts: keys of one burst are there together, while each new burst has to
  // be waited for.
  std::vector<std::vector<int>> bursts;
  // Through unsigned char, bytes from 0x80 up stay positive key codes where char is signed.
  for (char byte : text) bursts.push_back({static_cast<unsigned char>(byte)});
  return bursts;
}

std::vector<std::vector<int>> operator+(std::vector<std::vector<int>> a,
                                        const std::vector<std::vector<int>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One run's objects on an 80 by 25 screen, with the keys scripted. The
// transcript (standard output) and the terminal are strings.
class KeyboardTest : public testing::Test {
 protected:
  // The console comes first because the scripted keys take the address of its screen. The raw
  // pointer is kept before the move, as the keyboard then owns the keys. Calling Make again
  // replaces all three, but the two string sinks keep their content.
  void Make(bool stdinIsConsole, bool stdoutIsConsole, std::vector<std::vector<int>> bursts) {
    console = std::make_unique<Console>(stdoutIsConsole, standardOutput, &terminal, 80, 25);
    auto scripted = std::make_unique<ScriptedKeys>(std::move(bursts), &console->screen());
    keys = scripted.get();
    keyboard = std::make_unique<Keyboard>(stdinIsConsole, std::move(scripted));
  }
  void OnConsole(std::vector<std::vector<int>> bursts) { Make(true, true, std::move(bursts)); }

  // The answer; a break fails the test.
  std::string Ask(std::string_view prompt) {
    // A break is recorded as a failure and the test goes on with an empty answer, so tests that
    // expect a break call AskText themselves.
    std::optional<std::string> answer = keyboard->AskText(*console, prompt);
    EXPECT_TRUE(answer.has_value()) << "AskText gave a break";
    return answer.value_or("");
  }
  std::string Row(int row) const { return TrimRight(console->screen().RowText(row)); }
  const Screen& screen() const { return console->screen(); }

  StringSink standardOutput;
  StringSink terminal;
  std::unique_ptr<Console> console;
  // Not owned: it points into keyboard and is valid only until the next Make.
  ScriptedKeys* keys = nullptr;
  std::unique_ptr<Keyboard> keyboard;
};

// Typed lines and the answer AskText returns for them.
struct AnswerCase {
  const char* typed;
  const char* answer;
};

// Blanks around an answer are dropped and blanks inside it kept. Quotes protect commas and outer
// blanks, and a missing closing quote takes the rest of the line. Tab stops count from the start
// of the entry, not of the row: after the four letters of \"Case\" the tab adds four blanks,
// although the prompt takes two columns.
const AnswerCase kAnswers[] = {
    {"\r", ""},
    {"   \r", ""},
    {"a.txt\r", "a.txt"},
    {" 0 \r", "0"},
    {"\"0\"\r", "0"},
    {"  my file  \r", "my file"},
    {"\"a.txt,b.txt\"\r", "a.txt,b.txt"},
    {"\"open quote, to the end\r", "open quote, to the end"},
    {"\" kept \"  \r", " kept "},
    {"Case\tTab\t\r", "Case    Tab"},  // Tab types blanks
};

TEST_F(KeyboardTest, AnswersCutOutOfTheLine) {
  for (const AnswerCase& c : kAnswers) {
    OnConsole(Typed(c.typed));
    EXPECT_EQ(Ask("? "), c.answer) << "typed: " << c.typed;
    // Each script holds a single Enter, so keys left over would mean that the entry ended too
    // early.
    EXPECT_TRUE(keys->Exhausted()) << "typed: " << c.typed;
  }
}

// The number and the period before the prompt were not written by AskText, so they do not come
// back on row 4. The refused line is dropped whole; its first part is not kept as the answer.
TEST_F(KeyboardTest, SecondAnswerOnTheLineIsRefusedAndOnlyThePromptComesAgain) {
  OnConsole(Typed("a.txt,b.txt\rc.txt\r"));
  console->WriteNumber(1);
  console->WriteText(".");
  EXPECT_EQ(Ask("Source? "), "c.txt");
  EXPECT_EQ(Row(1), " 1 .Source? a.txt,b.txt");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "Redo from start");
  EXPECT_EQ(Row(4), "Source? c.txt");
  EXPECT_EQ(screen().cursorRow(), 5);
  EXPECT_EQ(screen().cursorColumn(), 1);
}

TEST_F(KeyboardTest, TextBehindAClosingQuoteIsRefused) {
  OnConsole(Typed("\"a\"b\r\"a\"\r"));
  EXPECT_EQ(Ask("? "), "a");
  EXPECT_EQ(Row(3), "Redo from start");
}

TEST_F(KeyboardTest, EnterAloneGivesTheEmptyAnswerAndALineEnd) {
  OnConsole(Typed("\r"));
  EXPECT_EQ(Ask("Name? "), "");
  EXPECT_EQ(Row(1), "Name?");
  EXPECT_EQ(screen().cursorRow(), 2);
  EXPECT_EQ(screen().cursorColumn(), 1);
}

// The full row makes the entry begin on row 2 before the first key is read, as the position
// recorded at the first wait shows.
TEST_F(KeyboardTest, PromptEndingAtColumn80PutsTheEntryOnTheNextRow) {
  OnConsole(Typed("ab\r"));
  EXPECT_EQ(Ask(std::string(80, 'P')), "ab");
  EXPECT_EQ(Row(1), std::string(80, 'P'));
  EXPECT_EQ(Row(2), "ab");
  ASSERT_FALSE(keys->waits.empty());
  EXPECT_EQ(keys->waits[0].row, 2);
  EXPECT_EQ(keys->waits[0].column, 1);
  EXPECT_EQ(screen().cursorRow(), 3);
}

// Ten of the twenty bytes finish row 1 and the rest wrap, and the typed x follows directly on row
// 2.
TEST_F(KeyboardTest, PromptIsWrittenWithoutTheFitRule) {
  OnConsole(Typed("x\r"));
  console->WriteText(std::string(70, '-'));
  EXPECT_EQ(Ask("A prompt of 20 bytes"), "x");
  EXPECT_EQ(Row(1), std::string(70, '-') + "A prompt o");
  EXPECT_EQ(Row(2), "f 20 bytesx");
}

TEST_F(KeyboardTest, AnswerEndingAtTheLastColumnLeavesOneEmptyRow) {
  OnConsole(Typed("abcde\r"));
  EXPECT_EQ(Ask(std::string(75, 'p')), "abcde");
  // Five letters and the Enter make six waits, and the assertion guards the index used below. At
  // the last one 75 + 5 = 80 has already wrapped the cursor to row 2, so Enter leaves that row
  // empty and goes to row 3.
  ASSERT_EQ(keys->waits.size(), 6u);
  EXPECT_EQ(keys->waits[5].row, 2) << "waiting at column 1 of the next row";
  EXPECT_EQ(keys->waits[5].column, 1);
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(screen().cursorRow(), 3) << "the next output starts one row further down";
  EXPECT_EQ(screen().cursorColumn(), 1);
}

// Prompt and text take 2 + 90 = 92 cells on two rows. Home brings the cursor back to row 1, so
// Enter goes to row 2 even though text stands there, and the answer still holds all 90 letters.
TEST_F(KeyboardTest, EnterInTheMiddleOfTwoRowsEndsBelowTheCursorRow) {
  OnConsole(Typed(std::string(90, 'x')) + std::vector<std::vector<int>>{{kKeyHome}, {13}});
  EXPECT_EQ(Ask("? "), std::string(90, 'x'));
  EXPECT_EQ(screen().cursorRow(), 2) << "the row below the row of the cursor at Enter";
}

TEST_F(KeyboardTest, CursorShownOnlyWhileWaitingInTheShapeOfTheMode) {
  OnConsole(Typed("a") + std::vector<std::vector<int>>{{kKeyInsert}} + Typed("b\r"));
  EXPECT_EQ(Ask("? "), "ab");
  // The waits are for a, Insert, b and Enter. Insert is still being waited for at index 1, so its
  // half block first shows at index 2.
  ASSERT_EQ(keys->waits.size(), 4u);
  EXPECT_EQ(keys->waits[0].shape, CursorShape::Underline);
  EXPECT_EQ(keys->waits[1].shape, CursorShape::Underline);
  EXPECT_EQ(keys->waits[2].shape, CursorShape::HalfBlock);
  EXPECT_EQ(keys->waits[3].shape, CursorShape::HalfBlock);
  EXPECT_EQ(screen().cursorShape(), CursorShape::Hidden);
}

// Z replaces x in the second entry. Had insert mode lasted, the answer would be \"Zxy\".
TEST_F(KeyboardTest, InsertModeIsOffAgainInTheNextEntry) {
  OnConsole(std::vector<std::vector<int>>{{kKeyInsert}} + Typed("ab\rxy") +
            std::vector<std::vector<int>>{{kKeyHome}} + Typed("Z\r"));
  EXPECT_EQ(Ask("? "), "ab");
  EXPECT_EQ(Ask("? "), "Zy");
}

TEST_F(KeyboardTest, RightAtTheEndAddsABlankThatTheAnswerLoses) {
  OnConsole(Typed("ab") + std::vector<std::vector<int>>{{kKeyRight}, {13}});
  EXPECT_EQ(Ask("? "), "ab");
}

// All six keys arrive in one burst, so only the first is waited for with a visible cursor. X
// overwrites c after the Left.
TEST_F(KeyboardTest, TypedAheadKeysAreTakenTogether) {
  OnConsole({{'a', 'b', 'c', kKeyLeft, 'X', 13}});
  EXPECT_EQ(Ask("? "), "abX");
  ASSERT_EQ(keys->waits.size(), 6u);
  EXPECT_EQ(keys->waits[0].shape, CursorShape::Underline);
  for (std::size_t i = 1; i < keys->waits.size(); ++i) {
    EXPECT_EQ(keys->waits[i].shape, CursorShape::Hidden) << "no cursor while keys wait, key " << i;
  }
}

// Home had moved the cursor to the a, yet the break puts it behind the text: 6 + 2 cells, so
// column 9. The q came in the same burst and must stay unread.
TEST_F(KeyboardTest, BreakLeavesTheCursorAtTheEndOfTheTypedText) {
  OnConsole(Typed("ab") + std::vector<std::vector<int>>{{kKeyHome}, {3, 'q'}});
  EXPECT_EQ(keyboard->AskText(*console, "Name? "), std::nullopt);
  EXPECT_EQ(Row(1), "Name? ab");
  EXPECT_EQ(screen().cursorRow(), 1);
  EXPECT_EQ(screen().cursorColumn(), 9) << "where *Break* is to be written";
  EXPECT_FALSE(keys->Exhausted()) << "the key after the break is left for the stop to drop";
}

// The transcript receives an entry only once its line is complete, so a break leaves the prompt
// alone and \"ab\" does not appear.
TEST_F(KeyboardTest, BreakFromRedirectedInputEchoesNothingMore) {
  Make(false, false, Typed("ab\x03"));
  EXPECT_EQ(keyboard->AskText(*console, "Name? "), std::nullopt);
  EXPECT_EQ(standardOutput.All(), "Name? ");
}

// Input that ends before an Enter gives no answer, not even the \"ab\" typed so far; it raises
// code 62 instead.
TEST_F(KeyboardTest, EndOfRedirectedInputRaises62) {
  Make(false, true, Typed("ab"));
  EXPECT_EQ(CodeOf([&] { Ask("Name? "); }), 62);
  EXPECT_EQ(Row(1), "Name? ab") << "the typed text is shown";
}

// After the refused line come its line end, an empty row, the message and the prompt, the same
// layout as on the screen.
TEST_F(KeyboardTest, TranscriptWhenNeitherStreamIsTheConsole) {
  Make(false, false, Typed("a,b\rc\r"));
  EXPECT_EQ(Ask("Name? "), "c");
  EXPECT_EQ(standardOutput.All(), "Name? a,b\r\n\r\nRedo from start\r\nName? c\r\n");
  EXPECT_EQ(Row(1), "") << "nothing is shown";
  EXPECT_EQ(terminal.All().find("a,b"), std::string::npos);
}

// The prompt goes to the transcript only, so the typed text starts at column 1 of the screen. The
// transcript gets the finished line as well.
TEST_F(KeyboardTest, KeyboardEchoOnTheScreenWhenOnlyStdoutIsRedirected) {
  Make(true, false, Typed("abc\r"));
  EXPECT_EQ(Ask("Name? "), "abc");
  EXPECT_EQ(standardOutput.All(), "Name? abc\r\n");
  EXPECT_EQ(Row(1), "abc") << "the screen shows the typed text, not the prompt";
  EXPECT_EQ(screen().cursorRow(), 2) << "the line end also moves the screen cursor";
}

TEST_F(KeyboardTest, RedirectedInputEchoedOnTheConsole) {
  // The literal is split because \"\\x7Fb\" would be read as one longer hex escape. From
  // redirected input 7F is an ordinary character and deletes nothing.
  Make(false, true, Typed("a\x7F" "b\r"));
  EXPECT_EQ(Ask("Name? "), "a\x7F" "b");
  EXPECT_EQ(standardOutput.All(), "");
  EXPECT_EQ(Row(1), "Name? a\x7F" "b");
}

class PipeTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds), 0); }
  // Runs even when SetUp fails; the descriptors are then still -1 and are skipped.
  void TearDown() override {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  // The test writes and reads in one thread, which works only while the bytes fit into the pipe's
  // buffer; otherwise write would block.
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // A reader sees the end of input only when the write end is closed. The -1 keeps TearDown from
  // closing the number again.
  void CloseWriteEnd() {
    close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// The sequence for the Left key comes out as three separate keys, and 3 as a plain key; nothing is
// decoded on this path.
TEST_F(PipeTest, StreamBytesAreKeysAsTheyAre) {
  StreamBytes bytes(fds[0]);
  Send("a\x7F\x1b[D\x03");
  CloseWriteEnd();
  std::vector<int> got;
  for (int key = bytes.ReadKey(); key != kKeyEndOfInput; key = bytes.ReadKey()) got.push_back(key);
  EXPECT_EQ(got, (std::vector<int>{'a', 0x7F, 0x1B, '[', 'D', 3}));
  EXPECT_EQ(bytes.ReadKey(), kKeyEndOfInput) << "the end stays the end";
}

TEST_F(PipeTest, StreamBytesTakeNoByteBeyondTheOneAsked) {
  StreamBytes bytes(fds[0]);
  Send("ab");
  EXPECT_EQ(bytes.ReadKey(), 'a');
  char next = 0;
  ASSERT_EQ(read(fds[0], &next, 1), 1);
  EXPECT_EQ(next, 'b') << "the rest stays in the input for whoever reads it next";
  // The pipe is empty at this point but still open, so true does not promise that ReadKey returns
  // at once.
  EXPECT_TRUE(bytes.KeyWaiting()) << "a further byte counts as waiting until the end is seen";
  CloseWriteEnd();
  EXPECT_EQ(bytes.ReadKey(), kKeyEndOfInput);
  EXPECT_FALSE(bytes.KeyWaiting());
}

TEST_F(PipeTest, StreamBytesServeOnePromptAfterAnother) {
  StringSink out;
  Console console(false, out, nullptr, 80, 25);
  Keyboard keyboard(false, fds[0]);
  // Both lines are in the pipe before the first prompt. The LF after \"first\" is met by the
  // second prompt, and the last LF by the third, which then finds the end of input and raises.
  Send("first\r\nsecond\r\n");
  CloseWriteEnd();
  EXPECT_EQ(keyboard.AskText(console, "1? "), "first");
  EXPECT_EQ(keyboard.AskText(console, "2? "), "second") << "the LF after the CR is ignored";
  EXPECT_EQ(out.All(), "1? first\r\n2? second\r\n");
  EXPECT_THROW(keyboard.AskText(console, "3? "), base::RuntimeError);
}

// ESC [ D decodes to Left. Flush discards the b that was read or waiting. A lone ESC counts as the
// Escape key only after no further byte has followed it, which is why 7F is sent after that key
// has been read.
TEST_F(PipeTest, TerminalKeysDecodeAndTellALoneEscByTheWait) {
  TerminalKeys keys(fds[0]);
  Send("\x1b[Dab");
  EXPECT_EQ(keys.ReadKey(), kKeyLeft);
  EXPECT_TRUE(keys.KeyWaiting());
  EXPECT_EQ(keys.ReadKey(), 'a');
  keys.Flush();
  EXPECT_FALSE(keys.KeyWaiting()) << "Flush drops what the decoder holds";
  Send("\x1b");
  EXPECT_EQ(keys.ReadKey(), kKeyEscape);
  Send("\x7F");
  EXPECT_EQ(keys.ReadKey(), kKeyBackspace);
  CloseWriteEnd();
  EXPECT_EQ(keys.ReadKey(), kKeyEndOfInput);
}

// Keys as /dev/zero or yes give them on standard input, always there: a
// byte the editor takes, then one it refuses. Only after 20,000 keys comes
// an Enter, so that a run that misses the signal fails instead of hanging.
class EndlessKeys final : public KeySource {
 public:
  // Odd calls give 0 and even calls y, up to call 20,000; from then on each call gives Enter.
  int ReadKey() override {
    ++count_;
    if (count_ > 20000) return '\r';
    return count_ % 2 == 0 ? 'y' : 0;
  }
  // With a key always reported as waiting, the entry has no reason to pause, so the signal must be
  // noticed between keys.
  bool KeyWaiting() override { return true; }
  void Flush() override {}

 private:
  long count_ = 0;
};

// Each key is a safe point: an ending signal that no wait ever lets in ends
// an entry whose keys never stop, after the run's cleanup; the entry does
// not wait for a line end that never comes.
TEST(KeyboardSignalTest, AnEndingSignalEndsAnEntryWhoseKeysNeverStop) {
  testing_support::ChildResult result = testing_support::RunInChild([] {
    host::InstallRunSignals();
    struct Cleanup final : host::SignalClient {
      // Plain write needs no flush, so the text gets out although a signal ends the process. The !
      // uses the result, which a cast to void alone does not do for GCC's unused-result warning.
      void CloseForEnding() noexcept override { (void)!write(1, "cleanup", 7); }
      void ShowTerminal() override {}
    } cleanup;
    host::SetSignalClient(&cleanup);
    StringSink standardOutput;
    Console console(false, standardOutput, nullptr, 80, 25);
    Keyboard keyboard(false, std::make_unique<EndlessKeys>());
    // Sent before the prompt, after the handlers and the client are in place, so the ending is
    // already due when the first key is read.
    kill(getpid(), SIGTERM);
    keyboard.AskText(console, "name: ");
    // Reached only if the entry ends by the late Enter; the child then exits normally and the
    // signal check below fails.
    return 1;
  }, {.captureStdout = true});
  EXPECT_EQ(result.signal, SIGTERM) << result.status;
  // The exact match also shows that the cleanup ran once. The prompt is absent because this
  // console writes into a string sink.
  EXPECT_EQ(result.output, "cleanup");
}

}  // namespace
}  // namespace console
