// Standard input that is always ready and never sends a CR (/dev/zero, the
// output of yes): the dialog waits for a line end that never comes, and an
// ending signal still ends the run. Each line tells how long the run took
// to end after the signal and how much CPU it used meanwhile. Also: a
// signal that was ignored when the program started (nohup) stays ignored,
// and the run converts to its end.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"
#include "support/texts.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSignalAfter = std::chrono::milliseconds(500);

struct EndlessInput {
  const char* what;
  RunOptions options;
};

EndlessInput FromZero() { return {"/dev/zero", {.inputPath = "/dev/zero"}}; }

// yes writes into a FIFO that the program reads as its standard input; the
// program is the process the signal goes to.
EndlessInput FromYes() {
  return {"yes",
          {.program = "/bin/sh",
           .arguments = {"-c", "mkfifo in.fifo && { yes > in.fifo & exec \"$0\" < in.fifo; }",
                         QUILMAR_BINARY}}};
}

// ctest-labels: needs-shell
TEST(EndlessInputTest, AnEndingSignalEndsADialogThatNeverGetsALineEnd) {
  struct Case {
    EndlessInput input;
    int number;
  };
  for (const Case& c : {Case{FromZero(), SIGTERM}, Case{FromZero(), SIGHUP},
                        Case{FromZero(), SIGQUIT}, Case{FromYes(), SIGTERM}}) {
    RunFolder folder;
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    RunOptions options = c.input.options;
    options.timeout = std::chrono::milliseconds(8000);
    options.signalNumber = c.number;
    options.signalAfter = kSignalAfter;
    const Clock::time_point start = Clock::now();
    RunResult result = folder.Run(options);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const std::string label = std::string(c.input.what) + ", " + sigabbrev_np(c.number);
    EXPECT_FALSE(result.timedOut) << label << ": " << result.Describe();
    EXPECT_EQ(result.signal, c.number) << label << ": " << result.Describe();
    // The dialog had begun: the end came while it waited for the line end.
    EXPECT_TRUE(result.output.starts_with(kOpeningLines + kDialogHead)) << label;
    std::printf("%s: ended %lld ms after the signal, %lld ms of CPU in %lld ms\n", label.c_str(),
                static_cast<long long>((took - kSignalAfter).count()),
                static_cast<long long>(result.cpuTime.count()),
                static_cast<long long>(took.count()));
  }
}

// `count` lines of ASCII and GB pairs of the tiny table, 78 bytes each
// before its CR LF.
std::string GbLines(int count) {
  std::string line;
  while (line.size() + 6 <= 78) line += "ab\xA1\xA1\xA1\xA2";
  while (line.size() < 78) line += 'z';
  line += "\r\n";
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// As nohup starts it (SIGHUP ignored), or as a shell without job control
// starts a job in the background (SIGQUIT ignored): the signal comes in the
// middle of the first job and the run goes on to the end of the second.
TEST(EndlessInputTest, ASignalIgnoredAtStartLetsTheRunConvertToTheEnd) {
  const std::string source = GbLines(400000);  // 32 MB
  for (int number : {SIGHUP, SIGQUIT}) {
    RunFolder folder;
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    folder.WriteFile("SRC.TXT", source);
    folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\nSRC.TXT,NEXT.TXT\r\n");
    RunResult result = folder.Run({.ignoredSignals = {number},
                                   .signalNumber = number,
                                   .signalAfterOutput = " 1 . Convert"});
    const char* name = sigabbrev_np(number);
    EXPECT_TRUE(result.signalSent) << name;
    EXPECT_EQ(result.signal, 0) << name << ": " << result.Describe();
    EXPECT_EQ(result.status, 0) << name << ": " << result.Describe();
    EXPECT_EQ(result.output, kOpeningLines + ConvertLine(1, "SRC.TXT", "OUT.TXT") +
                                 ConvertLine(2, "SRC.TXT", "NEXT.TXT"))
        << name;
    EXPECT_EQ(folder.ReadFile("OUT.TXT").size(), source.size()) << name;
    EXPECT_TRUE(folder.ReadFile("NEXT.TXT") == folder.ReadFile("OUT.TXT")) << name;
  }
}

}  // namespace
}  // namespace testing_support
