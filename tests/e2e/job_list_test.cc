// The job list through the built program: the job-list file in its shapes,
// and the keyboard dialog answered from redirected standard input, with the
// transcript on redirected standard output.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"

namespace testing_support {
namespace {

// Runs the built program in prepared folders and compares its exit status, its transcript and the
// files it leaves with texts put together by shared builders. The jobs come either from
// QUILMAR.FIL or, where that file is absent or empty, from dialog answers on standard input.
// Either way the pairs are all collected before the first job starts, so a faulty list leaves no
// target behind. A run that ends in an error report has status 255, while a completed run or a
// break has status 0.
const std::string kSource = "\xA1\xA1\r\n";
const std::string kConverted = "\xA4\xA1\r\n";

// A folder with the tiny table and the sources a.txt and c.txt.
class JobListTest : public ::testing::Test {
 protected:
  // The two sources differ, so a target made from the wrong one shows: a.txt gives A4 A1 and c.txt
  // gives A4 A2. No QUILMAR.FIL is written here, so a test that adds none gets the dialog.
  void SetUp() override {
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    folder.WriteFile("a.txt", kSource);
    folder.WriteFile("c.txt", "\xA1\xA2\r\n");
  }

  RunFolder folder;
};

TEST_F(JobListTest, FileShapesThatGiveTwoJobs) {
  struct Case {
    const char* label;
    std::string list;
  };
  // All the shapes name the same two pairs, so one expected transcript serves them all. Commas and
  // line ends separate names alike, and nothing after the 0x1A byte counts: e.txt,f.txt makes no
  // third job. That literal is split in two because the e after \x1A would otherwise be read as
  // another hex digit.
  const Case cases[] = {
      {"a pair per line", "a.txt,b.txt\r\nc.txt,d.txt\r\n"},
      {"a name per line", "a.txt\r\nb.txt\r\nc.txt\r\nd.txt\r\n"},
      {"blanks around names", "  a.txt ,b.txt  \r\n c.txt,  d.txt\r\n"},
      {"no line end after the last pair", "a.txt,b.txt\r\nc.txt,d.txt"},
      {"Ctrl-Z after the last pair", "a.txt,b.txt\r\nc.txt,d.txt\r\n\x1A" "e.txt,f.txt\r\n"},
      {"quoted names", "\"a.txt\",\"b.txt\"\r\n\"c.txt\", \"d.txt\"\r\n"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that targets left by the case before cannot satisfy the
    // checks.
    RunFolder each;
    each.WriteFile("GB-BIG5.TAB", kTinyTable);
    each.WriteFile("a.txt", kSource);
    each.WriteFile("c.txt", "\xA1\xA2\r\n");
    each.WriteFile("QUILMAR.FIL", c.list);
    RunResult result = each.Run();
    EXPECT_EQ(result.status, 0) << c.label << "\n" << result.Describe();
    EXPECT_EQ(result.output, kOpeningLines + ConvertLine(1, "A.TXT", "B.TXT") +
                                 ConvertLine(2, "C.TXT", "D.TXT"))
        << c.label << "\n" << result.Describe();
    EXPECT_EQ(each.ReadAnyCase("b.txt"), kConverted) << c.label;
    EXPECT_EQ(each.ReadAnyCase("d.txt"), "\xA4\xA2\r\n") << c.label;
    // A list that holds jobs survives the run byte for byte, unlike the empty one, which is
    // deleted.
    EXPECT_EQ(each.ReadFile("QUILMAR.FIL"), c.list) << c.label;
  }
}

TEST_F(JobListTest, FileShapesThatRunPastTheEndConvertNothing) {
  struct Case {
    const char* label;
    std::string list;
  };
  // In each shape, something after the first pair begins a second pair that the file cannot
  // complete. With c.txt as the third name, for example, the read for its target meets the end of
  // the file.
  const Case cases[] = {
      {"odd number of names", "a.txt,b.txt\r\nc.txt\r\n"},
      {"empty line after the last pair", "a.txt,b.txt\r\n\r\n"},
      {"line of blanks after the last pair", "a.txt,b.txt\r\n   \r\n"},
      {"blanks after the last line end", "a.txt,b.txt\r\n  "},
  };
  for (const Case& c : cases) {
    RunFolder each;
    each.WriteFile("GB-BIG5.TAB", kTinyTable);
    each.WriteFile("a.txt", kSource);
    each.WriteFile("c.txt", kSource);
    each.WriteFile("QUILMAR.FIL", c.list);
    RunResult result = each.Run();
    EXPECT_EQ(result.status, 255) << c.label << "\n" << result.Describe();
    EXPECT_EQ(WithoutAddress(result.output), kOpeningLines + ReportLine("Input past end of file"))
        << c.label << "\n" << result.Describe();
    // The whole folder is listed, so even an empty b.txt would fail here: the complete first pair
    // must not have been started.
    EXPECT_EQ(each.Names(), (std::vector<std::string>{"GB-BIG5.TAB", "QUILMAR.FIL", "a.txt",
                                                       "c.txt"}))
        << c.label;
  }
}

TEST_F(JobListTest, ZeroInTheFileIsAnOrdinaryName) {
  folder.WriteFile("0", "\xA1\xA2\r\n");
  // The order of the jobs matters. Job 1 reads A1 A2 from the file 0 and writes A4 A2 to b.txt;
  // job 2 then overwrites 0 with A4 A1. In the dialog, the same name would end the input.
  folder.WriteFile("QUILMAR.FIL", "0,b.txt\r\na.txt,0\r\n");
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output,
            kOpeningLines + ConvertLine(1, "0", "B.TXT") + ConvertLine(2, "A.TXT", "0"))
      << result.Describe();
  EXPECT_EQ(folder.ReadAnyCase("b.txt"), "\xA4\xA2\r\n");
  EXPECT_EQ(folder.ReadFile("0"), kConverted);
}

TEST_F(JobListTest, EmptyFileIsDeletedAndTheDialogAsks) {
  folder.WriteFile("QUILMAR.FIL", "");
  RunResult result = folder.Run({.input = "a.txt\r\nb.txt\r\n0\r\n"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  // The 0 is asked for as source 2, but it adds no job, so a single job line follows the dialog.
  EXPECT_EQ(result.output, kOpeningLines + kDialogHead + SourceRow(1, "a.txt") +
                               TargetRow(1, "b.txt") + SourceRow(2, "0") +
                               ConvertLine(1, "A.TXT", "B.TXT"))
      << result.Describe();
  EXPECT_FALSE(folder.Exists("QUILMAR.FIL"));
  EXPECT_EQ(folder.ReadAnyCase("b.txt"), kConverted);
}

TEST_F(JobListTest, FileOfTwoHundredPairsRunsThemAll) {
  std::string list;
  std::string expected = kOpeningLines;
  for (int n = 1; n <= 200; ++n) {
    // There is no m.txt, so each job yields just its missing-file line; the run still goes on to
    // the next job and ends with status 0.
    list += "m.txt,t.txt\r\n";
    expected += MissingLine(n, "m.txt");
  }
  folder.WriteFile("QUILMAR.FIL", list);
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, expected) << result.Describe();
}

TEST_F(JobListTest, FileOfMoreThanTwoHundredPairsStopsBeforeAnyJob) {
  std::string list;
  // One pair above the limit. The source exists and each target has its own name, so any job that
  // did run would leave a file in the listing below.
  for (int n = 1; n <= 201; ++n) list += "a.txt,t" + std::to_string(n) + ".txt\r\n";
  folder.WriteFile("QUILMAR.FIL", list);
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output), kOpeningLines + ReportLine("Subscript out of range"))
      << result.Describe();
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"GB-BIG5.TAB", "QUILMAR.FIL", "a.txt", "c.txt"}));
}

// Dialog answers from redirected standard input: the transcript shows the
// prompts and every entered line, then the job lines.
TEST_F(JobListTest, DialogEnds) {
  struct Case {
    const char* label;
    std::string input;
    std::string dialog;  // the transcript after the dialog head
    std::string jobs;    // the job lines
  };
  // The test for 0 ignores outer blanks and double quotes but compares text, not value: 00 and 0.
  // are names. The transcript keeps the answer as typed. A 0 given as a target discards the source
  // of the same pair: after two full pairs and a third source, two jobs remain.
  const Case cases[] = {
      {"0 as the first source", "0\r\na.txt\r\nb.txt\r\n", SourceRow(1, "0"), ""},
      {"0 as the first target drops the source", "a.txt\r\n0\r\n",
       SourceRow(1, "a.txt") + TargetRow(1, "0"), ""},
      {"0 as the third target keeps two jobs", "a.txt\r\nb.txt\r\nc.txt\r\nd.txt\r\na.txt\r\n0\r\n",
       SourceRow(1, "a.txt") + TargetRow(1, "b.txt") + SourceRow(2, "c.txt") +
           TargetRow(2, "d.txt") + SourceRow(3, "a.txt") + TargetRow(3, "0"),
       ConvertLine(1, "A.TXT", "B.TXT") + ConvertLine(2, "C.TXT", "D.TXT")},
      {"blanks around 0", " 0 \r\n", SourceRow(1, " 0 "), ""},
      {"0 in double quotes", "\"0\"\r\n", SourceRow(1, "\"0\""), ""},
      {"00 is a name", "00\r\n0\r\n", SourceRow(1, "00") + TargetRow(1, "0"), ""},
      {"0. and O are names", "0.\r\nO\r\n0\r\n",
       SourceRow(1, "0.") + TargetRow(1, "O") + SourceRow(2, "0"), MissingLine(1, "0.")},
      {"LF alone inside an answer is ignored", "a.txt\r\nb.t\nxt\r\n0\r\n",
       SourceRow(1, "a.txt") + TargetRow(1, "b.txt") + SourceRow(2, "0"),
       ConvertLine(1, "A.TXT", "B.TXT")},
      {"names keep case and inner blanks", "a.txt\r\nMy Out.Txt\r\n0\r\n",
       SourceRow(1, "a.txt") + TargetRow(1, "My Out.Txt") + SourceRow(2, "0"),
       ConvertLine(1, "A.TXT", "MY OUT.TXT")},
      {"a comma answer is asked again with the same counter",
       "a.txt,b.txt\r\na.txt\r\nb.txt\r\n0\r\n",
       SourceRow(1, "a.txt,b.txt") + "\r\nRedo from start\r\n" + std::string(kSourcePrompt) +
           "a.txt\r\n" + TargetRow(1, "b.txt") + SourceRow(2, "0"),
       ConvertLine(1, "A.TXT", "B.TXT")},
      {"a quoted answer may hold a comma", "\"x,y\"\r\n0\r\n",
       SourceRow(1, "\"x,y\"") + TargetRow(1, "0"), ""},
  };
  for (const Case& c : cases) {
    RunFolder each;
    each.WriteFile("GB-BIG5.TAB", kTinyTable);
    each.WriteFile("a.txt", kSource);
    each.WriteFile("c.txt", "\xA1\xA2\r\n");
    RunResult result = each.Run({.input = c.input});
    EXPECT_EQ(result.status, 0) << c.label << "\n" << result.Describe();
    EXPECT_EQ(result.output, kOpeningLines + kDialogHead + c.dialog + c.jobs)
        << c.label << "\n" << result.Describe();
    // Without job lines the folder must be unchanged.
    if (c.jobs.empty()) {
      EXPECT_EQ(each.Names(), (std::vector<std::string>{"GB-BIG5.TAB", "a.txt", "c.txt"}))
          << c.label;
    }
  }
}

TEST_F(JobListTest, DialogEmptyAnswerIsAnEmptyName) {
  // The empty source goes into the list; its probe then stops the run.
  RunResult result = folder.Run({.input = "\r\nb.txt\r\n0\r\n"});
  EXPECT_EQ(result.status, 255) << result.Describe();
  // The empty name is not refused on entry: the dialog goes on to source 2, and the report comes
  // after the closing 0.
  EXPECT_EQ(WithoutAddress(result.output),
            kOpeningLines + kDialogHead + SourceRow(1, "") + TargetRow(1, "b.txt") +
                SourceRow(2, "0") + ReportLine("Bad file name or number"))
      << result.Describe();
}

TEST_F(JobListTest, DialogTakesTwoHundredPairsAndNoMore) {
  std::string input;
  std::string expected = kOpeningLines + kDialogHead;
  std::string jobs;
  for (int n = 1; n <= 200; ++n) {
    input += "m.txt\r\nt.txt\r\n";
    expected += SourceRow(n, "m.txt") + TargetRow(n, "t.txt");
    jobs += MissingLine(n, "m.txt");
  }
  // A further pair that could be converted. The dialog ends by itself after target 200, with no 0
  // and no prompt for source 201, so this pair stays unread and b.txt never appears.
  input += "a.txt\r\nb.txt\r\n";
  RunResult result = folder.Run({.input = input});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, expected + jobs) << result.Describe();
  EXPECT_FALSE(folder.ExistsAnyCase("b.txt"));
}

TEST_F(JobListTest, DialogInputEndingStopsTheRun) {
  // Also through a pipe: a standard input that is not the console either way.
  for (InputRoute route : {InputRoute::File, InputRoute::Pipe}) {
    RunFolder each;
    each.WriteFile("GB-BIG5.TAB", kTinyTable);
    each.WriteFile("a.txt", kSource);
    RunResult result = each.Run({.input = "a.txt\r\n", .inputRoute = route});
    EXPECT_EQ(result.status, 255) << result.Describe();
    std::string output = WithoutAddress(result.output);
    // The input ends after the first source, so the transcript must reach the prompt for target 1.
    // Start and end are checked separately, which leaves the text between them open.
    std::string start = kOpeningLines + kDialogHead + SourceRow(1, "a.txt") + " 1 ." +
                        std::string(kTargetPrompt);
    EXPECT_EQ(output.substr(0, start.size()), start) << result.Describe();
    std::string report = ReportLine("Input past end of file");
    // Must stop the test here: with a shorter output the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(output.size(), report.size()) << result.Describe();
    EXPECT_EQ(output.substr(output.size() - report.size()), report) << result.Describe();
    EXPECT_EQ(each.Names(), (std::vector<std::string>{"GB-BIG5.TAB", "a.txt"}));
  }
}

TEST_F(JobListTest, DialogBreakByteEndsTheRunWithStatusZero) {
  // The 0x03 byte comes in the middle of the target's name, when pair 1 is still incomplete, so no
  // job line may follow.
  RunResult result = folder.Run({.input = "a.txt\r\nb.t\x03" "xt\r\n0\r\n"});
  EXPECT_EQ(result.status, 0) << result.Describe();
  std::string start = kOpeningLines + kDialogHead + SourceRow(1, "a.txt");
  EXPECT_EQ(result.output.substr(0, start.size()), start) << result.Describe();
  EXPECT_NE(result.output.find("*Break*"), std::string::npos) << result.Describe();
  EXPECT_EQ(result.output.find("Convert"), std::string::npos) << result.Describe();
  EXPECT_FALSE(folder.ExistsAnyCase("b.txt"));
}

}  // namespace
}  // namespace testing_support
