// The whole run through the built program, detached from any terminal, with
// both standard streams redirected: the transcript bytes, the exit status and
// the folder's files afterwards.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"

namespace testing_support {
namespace {

// A source of three lines and what the tiny table makes of it.
const std::string kSource = "\xA1\xA1" "ab\xA1\xA2\r\nplain\r\n\xA1\xA3\r\n";
const std::string kConverted = "\xA4\xA1" "ab\xA4\xA2\r\nplain\r\n??\r\n";

// GoogleTest builds a new fixture for each test, so each one starts with its own folder holding
// just the tiny table. Tests that need a folder without that table, or one folder per case, make
// their own RunFolder instead.
class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.WriteFile("GB-BIG5.TAB", kTinyTable); }

  // Runs with `list` as the job-list file and no standard input.
  RunResult RunList(std::string_view list) {
    // The list has to be in the folder before the run starts. Without it the program asks for the
    // names in its dialog, which is what the tests calling folder.Run with an input rely on.
    folder.WriteFile("QUILMAR.FIL", list);
    return folder.Run();
  }

  RunFolder folder;
};

TEST_F(RunDriverTest, MissingTableEndsAfterThreeLinesAndLeavesNoFile) {
  // Neither table nor job list is here. The answers are supplied all the same, so a run that went
  // on to the dialog would show its rows in the transcript. The empty name list at the end also
  // proves that looking for the table leaves no file of that name.
  RunFolder bare;
  RunResult result = bare.Run({.input = "a.txt\r\nb.txt\r\n0\r\n"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + kTableNotFound) << result.Describe();
  EXPECT_EQ(bare.Names(), std::vector<std::string>{});
}

TEST_F(RunDriverTest, EmptyTableEndsLikeAMissingOneAndIsDeleted) {
  // Replaces the table from SetUp with one of zero bytes. The list and its source are valid, so
  // the table alone accounts for the early end.
  folder.WriteFile("GB-BIG5.TAB", "");
  folder.WriteFile("QUILMAR.FIL", "a.txt,b.txt\r\n");
  folder.WriteFile("a.txt", kSource);
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + kTableNotFound) << result.Describe();
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"QUILMAR.FIL", "a.txt"}));
  EXPECT_EQ(folder.ReadFile("QUILMAR.FIL"), "a.txt,b.txt\r\n");
}

TEST_F(RunDriverTest, TableThatIsAFolderStopsWithAccessError) {
  // A folder of its own is needed, because the fixture's folder already holds a file with the
  // table's name.
  RunFolder other;
  other.MakeFolder("GB-BIG5.TAB");
  RunResult result = other.Run();
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output), kOpeningLines + ReportLine("Path/File access error"))
      << result.Describe();
}

TEST_F(RunDriverTest, ConvertsEachPresentSourceAndSkipsMissingOnesKeepingTheNumbers) {
  folder.WriteFile("first.txt", kSource);
  folder.WriteFile("third.txt", "\xA1\xA2\r\n");
  // The middle source is absent on purpose: it uses up number 2, so the third job must still be
  // shown as 3.
  RunResult result =
      RunList("first.txt,out1.txt\r\nmissing.txt,out2.txt\r\nthird.txt,out3.txt\r\n");
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + ConvertLine(1, "FIRST.TXT", "OUT1.TXT") +
                               MissingLine(2, "missing.txt") +
                               ConvertLine(3, "THIRD.TXT", "OUT3.TXT"))
      << result.Describe();
  EXPECT_EQ(folder.ReadAnyCase("out1.txt"), kConverted);
  EXPECT_FALSE(folder.ExistsAnyCase("out2.txt"));
  // Looking for the source must not leave an empty file behind under its name.
  EXPECT_FALSE(folder.ExistsAnyCase("missing.txt"));
  EXPECT_EQ(folder.ReadAnyCase("out3.txt"), "\xA4\xA2\r\n");
  EXPECT_EQ(folder.ReadFile("first.txt"), kSource);
}

TEST_F(RunDriverTest, JobListWithNoEntriesLeavesTheScreenBlank) {
  // The dialog's first answer "0" gives no job at all.
  RunResult result = folder.Run({.input = "0\r\n"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + kDialogHead + SourceRow(1, "0")) << result.Describe();
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"GB-BIG5.TAB"});
}

TEST_F(RunDriverTest, ShowsNamesInCapitalsButOpensThemAsStored) {
  // Only a to z change; bytes from 0x80 up and other signs stay.
  const std::string source = "m\xE9l-a_z.txt";
  // The braces come directly after z in ASCII, so a range one too wide when changing to capitals
  // would alter them.
  const std::string target = "\xC4ou{t}.txt";
  folder.WriteFile(source, kSource);
  RunResult result = RunList(source + "," + target + "\r\n");
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output,
            kOpeningLines + ConvertLine(1, "M\xE9L-A_Z.TXT", "\xC4OU{T}.TXT"))
      << result.Describe();
  EXPECT_EQ(folder.ReadAnyCase(target), kConverted);
}

TEST_F(RunDriverTest, MissingSourceLineShowsTheNameAsTyped) {
  // Three answers: source and target of job 1, then "0" at the second source prompt, which ends
  // the dialog and starts the jobs.
  RunResult result = folder.Run({.input = "No Such.Txt\r\nout.txt\r\n0\r\n"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + kDialogHead + SourceRow(1, "No Such.Txt") +
                               TargetRow(1, "out.txt") + SourceRow(2, "0") +
                               MissingLine(1, "No Such.Txt"))
      << result.Describe();
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"GB-BIG5.TAB"});
}

// A source of zero bytes is reported like a missing one. The old target keeps its content, which
// shows that the source is examined before the target is opened for writing.
TEST_F(RunDriverTest, EmptySourceIsRemovedAndItsTargetKept) {
  folder.WriteFile("empty.txt", "");
  folder.WriteFile("out.txt", "former\r\n");
  RunResult result = RunList("empty.txt,out.txt\r\n");
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + MissingLine(1, "empty.txt")) << result.Describe();
  EXPECT_FALSE(folder.ExistsAnyCase("empty.txt"));
  EXPECT_EQ(folder.ReadAnyCase("out.txt"), "former\r\n");
}

TEST_F(RunDriverTest, ExistingTargetLosesItsFormerContent) {
  folder.WriteFile("src.txt", kSource);
  // Far longer than the converted text, so any tail of the old content that was not cut off would
  // show in the comparison.
  folder.WriteFile("out.txt", std::string(5000, 'x'));
  RunResult result = RunList("src.txt,out.txt\r\n");
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(folder.ReadAnyCase("out.txt"), kConverted);
}

TEST_F(RunDriverTest, SecondJobWithTheSameTargetReplacesTheFirst) {
  // The first result is longer than the second, so both appending and overwriting without cutting
  // would be noticed.
  folder.WriteFile("one.txt", "one\r\nmore\r\n");
  folder.WriteFile("two.txt", "two\r\n");
  RunResult result = RunList("one.txt,out.txt\r\ntwo.txt,out.txt\r\n");
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + ConvertLine(1, "ONE.TXT", "OUT.TXT") +
                               ConvertLine(2, "TWO.TXT", "OUT.TXT"))
      << result.Describe();
  EXPECT_EQ(folder.ReadAnyCase("out.txt"), "two\r\n");
}

TEST_F(RunDriverTest, TargetGetsOneLineWithCrLfForEverySourceLine) {
  struct Case {
    const char* label;
    std::string source;
    std::string target;
  };
  const Case cases[] = {
      {"last line without line end", "a\r\nb", "a\r\nb\r\n"},
      {"LF alone is data", "a\nb\r\n", "a\nb\r\n"},
      {"empty lines", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n"},
      {"text ends at 0x1A", "a\r\n\x1A" "b\r\n", "a\r\n"},
      {"0x1A first: no line at all", "\x1A" "abc\r\n", ""},
  };
  for (const Case& c : cases) {
    // A new folder per case keeps one case's out.txt from being taken for the next one's result.
    RunFolder each;
    each.WriteFile("GB-BIG5.TAB", kTinyTable);
    each.WriteFile("src.txt", c.source);
    each.WriteFile("QUILMAR.FIL", "src.txt,out.txt\r\n");
    RunResult result = each.Run();
    EXPECT_EQ(result.status, 0) << c.label << "\n" << result.Describe();
    EXPECT_EQ(result.output, kOpeningLines + ConvertLine(1, "SRC.TXT", "OUT.TXT")) << c.label;
    EXPECT_EQ(each.ReadAnyCase("out.txt"), c.target) << c.label;
    // The last case expects empty content, so existence is checked separately: the target is made
    // even when no line is written to it.
    EXPECT_TRUE(each.ExistsAnyCase("out.txt")) << c.label;
  }
}

TEST_F(RunDriverTest, JobLinePieceThatNoLongerFitsStartsTheNextRow) {
  // " 1 . Convert " takes 13 columns and the source name the other 67, so the
  // row is full; "  to  " then starts the next row.
  std::string source;
  // Each "./" names the same folder again, so the path grows to 60 + 7 = 67 characters and still
  // leads to src.txt.
  for (int i = 0; i < 30; ++i) source += "./";
  source += "src.txt";
  ASSERT_EQ(source.size(), 67u);
  // The first 60 characters are dots and slashes, which have no capitals; just the last seven
  // change.
  std::string shown = source.substr(0, 60) + "SRC.TXT";
  folder.WriteFile("src.txt", kSource);
  RunResult result = RunList(source + ",out.txt\r\n");
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + " 1 . Convert " + shown + "\r\n  to  OUT.TXT\r\n")
      << result.Describe();
  EXPECT_EQ(folder.ReadAnyCase("out.txt"), kConverted);
}

TEST_F(RunDriverTest, TargetNamingItsOwnSourceStopsWithFileAlreadyOpen) {
  folder.WriteFile("a.txt", kSource);
  folder.WriteFile("self.txt", "self\r\n");
  // Source and target of the second job differ in case alone and must still count as one file. The
  // third job is valid, so the absence of c.txt shows that the error ended the whole run.
  RunResult result = RunList("a.txt,b.txt\r\nself.txt,SELF.TXT\r\na.txt,c.txt\r\n");
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output),
            kOpeningLines + ConvertLine(1, "A.TXT", "B.TXT") +
                ConvertLine(2, "SELF.TXT", "SELF.TXT") + ReportLine("File already open"))
      << result.Describe();
  EXPECT_EQ(folder.ReadAnyCase("b.txt"), kConverted);
  // The refusal comes before the file is emptied, so its text is still there.
  EXPECT_EQ(folder.ReadAnyCase("self.txt"), "self\r\n");
  EXPECT_FALSE(folder.ExistsAnyCase("c.txt"));
}

// Unlike a source that is merely absent from an existing folder, these failures end the run. Each
// list has a valid second job, whose missing target proves that nothing was carried on. The report
// follows the opening lines directly, as no job line has been written yet.
TEST_F(RunDriverTest, SourceProbeFailuresStopTheRun) {
  struct Case {
    const char* label;
    std::string list;
    std::string message;
  };
  const Case cases[] = {
      {"empty source name", ",out.txt\r\nsrc.txt,later.txt\r\n", "Bad file name or number"},
      {"source in a missing folder", "nowhere/src.txt,out.txt\r\nsrc.txt,later.txt\r\n",
       "Path not found"},
  };
  for (const Case& c : cases) {
    RunFolder each;
    each.WriteFile("GB-BIG5.TAB", kTinyTable);
    each.WriteFile("src.txt", kSource);
    each.WriteFile("QUILMAR.FIL", c.list);
    RunResult result = each.Run();
    EXPECT_EQ(result.status, 255) << c.label << "\n" << result.Describe();
    EXPECT_EQ(WithoutAddress(result.output), kOpeningLines + ReportLine(c.message)) << c.label;
    EXPECT_FALSE(each.ExistsAnyCase("out.txt")) << c.label;
    EXPECT_FALSE(each.ExistsAnyCase("later.txt")) << c.label;
  }
}

TEST_F(RunDriverTest, TargetThatMayNotBeWrittenStopsWithAccessErrorAfterEarlierJobs) {
  // Under root the run is nobody's, so that the refused access holds there
  // as well; any other user runs as itself, refused by the file's mode.
  folder.WriteFile("src.txt", kSource);
  folder.WriteFile("locked.txt", "locked\r\n");
  folder.WriteFile("QUILMAR.FIL", "src.txt,out.txt\r\nsrc.txt,locked.txt\r\nsrc.txt,last.txt\r\n");
  if (geteuid() == 0) folder.GiveToNobody();
  // Read permission for everyone, write permission for nobody, the owner included. This has to
  // come after WriteFile has filled the file.
  ASSERT_EQ(chmod(folder.PathOf("locked.txt").c_str(), 0444), 0);
  RunResult result = folder.Run({.dropPrivileges = true});
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output),
            kOpeningLines + ConvertLine(1, "SRC.TXT", "OUT.TXT") +
                ConvertLine(2, "SRC.TXT", "LOCKED.TXT") + ReportLine("Path/File access error"))
      << result.Describe();
  EXPECT_EQ(folder.ReadAnyCase("out.txt"), kConverted);
  EXPECT_EQ(folder.ReadFile("locked.txt"), "locked\r\n");
  EXPECT_FALSE(folder.ExistsAnyCase("last.txt"));
}

TEST_F(RunDriverTest, InterruptSignalWhileTheDialogWaitsChangesNothing) {
  // Standard input stays open and empty after the first answer, so the run
  // waits at the target prompt; only the timeout ends it.
  RunOptions options;
  // Answers the source prompt and nothing more, leaving the target prompt open.
  options.input = "src.txt\r\n";
  options.inputRoute = InputRoute::Pipe;
  options.holdInputOpen = true;
  options.signalNumber = SIGINT;
  // Ties the signal to the target prompt in the output, so that it arrives once the dialog has got
  // that far and not during startup.
  options.signalAfterOutput = std::string(kTargetPrompt);
  options.timeout = std::chrono::milliseconds(1500);
  RunResult result = folder.Run(options);
  EXPECT_TRUE(result.signalSent) << result.Describe();
  EXPECT_TRUE(result.timedOut) << result.Describe();
  // SIGKILL comes from the timeout. Had the interrupt ended the run, SIGINT or an exit status
  // would be found here instead.
  EXPECT_EQ(result.signal, SIGKILL) << result.Describe();
  // The prompt is spelled out because TargetRow would add an entered line and a line end, and
  // neither may appear after the signal.
  EXPECT_EQ(result.output, kOpeningLines + kDialogHead + SourceRow(1, "src.txt") + " 1 ." +
                               std::string(kTargetPrompt))
      << result.Describe();
}

}  // namespace
}  // namespace testing_support
