// Keyboard entry from redirected standard input: ask_text_probe run detached
// from any terminal, its answers read from a file or a pipe, its transcript
// on standard output compared byte for byte.

#include <string>

#include <gtest/gtest.h>

#include "run_texts.h"
#include "support/run_program.h"
#include "support/texts.h"

namespace {

using testing_support::Escaped;
using testing_support::InputRoute;
using testing_support::ReportLine;
using testing_support::RunFolder;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TargetRow;
using testing_support::WithoutAddress;
using testing_support::kDialogHead;
using testing_support::kOpeningLines;
using testing_support::kSourcePrompt;
using testing_support::kTinyTable;

const std::string kProbe = std::string(QUILMAR_BUILD_DIR) + "/tests/ask_text_probe";

RunResult RunProbe(const RunFolder& folder, std::string input, int prompts,
                   InputRoute route = InputRoute::File) {
  RunOptions options;
  options.program = kProbe;
  options.arguments.assign(static_cast<std::size_t>(prompts), "Name? ");
  options.input = std::move(input);
  options.inputRoute = route;
  return folder.Run(options);
}

// Standard input and the transcript it gives, with the exit status.
struct TranscriptCase {
  const char* label;
  std::string input;
  int prompts;
  std::string output;
  int status;
};

const TranscriptCase kCases[] = {
    {"CR LF answers", "alpha\r\nbeta\r\n", 2,
     "Name? alpha\r\n[alpha]\r\nName? beta\r\n[beta]\r\n", 0},
    {"CR alone ends an answer", "alpha\rbeta\r", 2,
     "Name? alpha\r\n[alpha]\r\nName? beta\r\n[beta]\r\n", 0},
    {"LF alone is ignored", "ab\ncd\r\n", 1, "Name? abcd\r\n[abcd]\r\n", 0},
    {"blanks around the answer go", "  spaced out  \r\n", 1,
     "Name?   spaced out  \r\n[spaced out]\r\n", 0},
    {"empty line, empty answer", "\r\n", 1, "Name? \r\n[]\r\n", 0},
    {"comma: Redo from start", "a,b\r\nc\r\n", 1,
     "Name? a,b\r\n\r\nRedo from start\r\nName? c\r\n[c]\r\n", 0},
    {"quoted comma accepted", "\"a,b\"\r\n", 1, "Name? \"a,b\"\r\n[a,b]\r\n", 0},
    {"8 deletes, 127 and 26 are bytes", "ab\x08" "c\x7F\x1A\r\n", 1,
     "Name? ac\x7F\x1A\r\n[ac\x7F\x1A]\r\n", 0},
    {"Esc erases, Ctrl-K goes home", "junk\x1bzz\x0by\r\n", 1, "Name? yz\r\n[yz]\r\n", 0},
    {"byte 3 is a break", "ab\x03more\r\n", 2, "Name? *Break*", 0},
    {"break in the second answer", "one\r\nt\x03", 2, "Name? one\r\n[one]\r\nName? *Break*",
     0},
    {"end of input: 62", "alpha\r\n", 2,
     "Name? alpha\r\n[alpha]\r\nName? " + ReportLine("Input past end of file"), 255},
    {"end inside an answer: 62", "unfinished", 1,
     "Name? " + ReportLine("Input past end of file"), 255},
    {"no input at all: 62", "", 1, "Name? " + ReportLine("Input past end of file"), 255},
    // The bell is the byte 7 on standard output, written as it sounds.
    {"Ctrl-G rings at once", "a\x07" "b\r\n", 1, "Name? \x07" "ab\r\n[ab]\r\n", 0},
    {"bytes 12 and 30 ring", "a\x0c\x1e" "b\r\n", 1, "Name? \x07\x07" "ab\r\n[ab]\r\n", 0},
    {"a Tab that does not fit rings", std::string(250, 'x') + "\tb\r\n", 1,
     "Name? \x07" + std::string(250, 'x') + "b\r\n[" + std::string(250, 'x') + "b]\r\n", 0},
    {"a byte beyond 255 rings", std::string(255, 'y') + "\x0ez\r\n", 1,
     "Name? \x07" + std::string(255, 'y') + "\r\n[" + std::string(255, 'y') + "]\r\n", 0},
};

TEST(KeyboardRedirectTest, TranscriptsFromAFile) {
  for (const TranscriptCase& c : kCases) {
    RunFolder folder;
    RunResult result = RunProbe(folder, c.input, c.prompts);
    EXPECT_EQ(Escaped(WithoutAddress(result.output)), Escaped(c.output))
        << c.label << "\n" << result.Describe();
    EXPECT_EQ(result.status, c.status) << c.label << "\n" << result.Describe();
  }
}

TEST(KeyboardRedirectTest, TranscriptsFromAPipe) {
  for (const TranscriptCase& c : kCases) {
    RunFolder folder;
    RunResult result = RunProbe(folder, c.input, c.prompts, InputRoute::Pipe);
    EXPECT_EQ(Escaped(WithoutAddress(result.output)), Escaped(c.output))
        << c.label << "\n" << result.Describe();
    EXPECT_EQ(result.status, c.status) << c.label << "\n" << result.Describe();
  }
}

TEST(KeyboardRedirectTest, ManyAnswersAcrossReadBlocks) {
  // 60 answers of 20 bytes and CR LF: more than two 512-byte blocks, so the
  // bytes read ahead for one prompt must serve the next ones.
  std::string input;
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    std::string answer = "answer-" + std::to_string(100 + i) + "-abcdefghij";
    input += answer + "\r\n";
    expected += "Name? " + answer + "\r\n[" + answer + "]\r\n";
  }
  RunFolder folder;
  RunResult result = RunProbe(folder, input, 60, InputRoute::Pipe);
  EXPECT_EQ(result.output, expected) << result.Describe();
  EXPECT_EQ(result.status, 0);
}

TEST(KeyboardRedirectTest, GroupsBeyond255BytesAreRefusedWhole) {
  // The bytes wait together, so they are taken in groups of 16: 15 groups
  // give 240 bytes, the next three would pass 255 and are refused whole, and
  // the last 12 bytes, taken when CR comes, still fit.
  RunFolder folder;
  RunResult result = RunProbe(folder, std::string(300, 'x') + "\r\n", 1);
  std::string line(252, 'x');
  EXPECT_EQ(Escaped(result.output), Escaped("Name? \x07\x07\x07" + line + "\r\n[" + line + "]\r\n"))
      << result.Describe();
  EXPECT_EQ(result.status, 0);
}

TEST(KeyboardRedirectTest, GroupsDoNotDependOnWhereTheAnswerStandsInTheInput) {
  // The same over-long answer after answers of different lengths, so that a
  // read boundary of the host (such as the end of a 512-byte block) falls on
  // a different byte of it each time, or on none.
  std::string line(252, 'x');
  for (std::size_t before : {0u, 100u, 230u, 250u, 255u}) {
    std::string first(before, 'p');
    RunFolder folder;
    for (InputRoute route : {InputRoute::File, InputRoute::Pipe}) {
      RunResult result =
          RunProbe(folder, first + "\r\n" + std::string(300, 'x') + "\r\n", 2, route);
      EXPECT_EQ(Escaped(result.output),
                Escaped("Name? " + first + "\r\n[" + first + "]\r\n" +
                        "Name? \x07\x07\x07" + line + "\r\n[" + line + "]\r\n"))
          << before << " bytes before\n" << result.Describe();
    }
  }
}

// ctest-labels: needs-shell
TEST(KeyboardRedirectTest, QuilmarLeavesTheInputAfterItsLastAnswer) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  RunOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", std::string("{ '") + QUILMAR_BINARY + "' >out; cat >rest; }"};
  for (InputRoute route : {InputRoute::File, InputRoute::Pipe}) {
    options.input = "0\r\nREST\r\n";
    options.inputRoute = route;
    RunResult result = folder.Run(options);
    EXPECT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(Escaped(folder.ReadFile("rest")), Escaped("\nREST\r\n"));
  }
}


// The same entry in quilmar's own job dialog.
RunResult RunQuilmar(std::string input) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  RunOptions options;
  options.input = std::move(input);
  return folder.Run(options);
}

TEST(KeyboardRedirectTest, QuilmarRepeatsOnlyThePromptAfterRedoFromStart) {
  RunResult result = RunQuilmar("a,b\r\nsrc.txt\r\n0\r\n");
  std::string prompt(kSourcePrompt);
  EXPECT_EQ(Escaped(result.output), Escaped(kOpeningLines + kDialogHead + " 1 ." + prompt +
                                            "a,b\r\n\r\nRedo from start\r\n" + prompt +
                                            "src.txt\r\n" + TargetRow(1, "0")))
      << result.Describe();
  EXPECT_EQ(result.status, 0);
}

TEST(KeyboardRedirectTest, QuilmarBreakAndEndOfInput) {
  std::string head = kOpeningLines + kDialogHead + " 1 ." + std::string(kSourcePrompt);
  RunResult broken = RunQuilmar("src\x03.txt\r\n");
  EXPECT_EQ(Escaped(broken.output), Escaped(head + "*Break*")) << broken.Describe();
  EXPECT_EQ(broken.status, 0);

  RunResult ended = RunQuilmar("src.t");
  EXPECT_EQ(Escaped(WithoutAddress(ended.output)),
            Escaped(head + ReportLine("Input past end of file")))
      << ended.Describe();
  EXPECT_EQ(ended.status, 255);
}

TEST(KeyboardRedirectTest, QuilmarBellGoesIntoTheTranscriptWhereItSounds) {
  RunResult result = RunQuilmar("a\x07" "b\r0\r\n");
  EXPECT_EQ(Escaped(result.output),
            Escaped(kOpeningLines + kDialogHead + " 1 ." + std::string(kSourcePrompt) +
                    "\x07" "ab\r\n" + TargetRow(1, "0")))
      << result.Describe();
  EXPECT_EQ(result.status, 0);
}

}  // namespace
