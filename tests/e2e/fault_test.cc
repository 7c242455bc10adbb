// The whole program under faults of its surroundings: a disk that fills up at
// each point of a run, refused and odd targets, too few file handles, and
// signals during a conversion. Each case checks the exact report, the exit
// status, and that no file changed but those the run may change.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"

namespace testing_support {
namespace {

// `count` lines of plain bytes, which the table leaves as they are.
std::string PlainLines(int count, int width = 98) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += std::string(static_cast<std::size_t>(width), static_cast<char>('a' + i % 26));
    text += "\r\n";
  }
  return text;
}

std::string Report(std::string_view message) { return ReportLine(message); }

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.WriteFile("GB-BIG5.TAB", kTinyTable); }
  RunFolder folder;
};

// The disk fills up while the target is written: later jobs do not run, and
// the target keeps what the disk took.
TEST_F(FaultTest, DiskFullDuringAJob) {
  const std::string source = PlainLines(4000);  // 400,000 bytes: written out while converting
  folder.WriteFile("BIG.TXT", source);
  folder.WriteFile("SMALL.TXT", "x\r\n");
  folder.WriteFile("QUILMAR.FIL", "BIG.TXT,OUT.TXT\r\nSMALL.TXT,NEXT.TXT\r\n");
  RunResult result = folder.Run({.fileSizeLimit = 150000});
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output),
            kOpeningLines + ConvertLine(1, "BIG.TXT", "OUT.TXT") + Report("Disk full"))
      << result.Describe();
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), source.substr(0, 150000));
  EXPECT_FALSE(folder.ExistsAnyCase("NEXT.TXT"));
  EXPECT_EQ(folder.ReadFile("BIG.TXT"), source);
}

// The same limit set by a shell, which leaves the signal of a write past it
// to its default action: the run takes it as a full disk all the same.
// ctest-labels: needs-shell
TEST_F(FaultTest, FileSizeLimitOfTheShellIsADiskFull) {
  const std::string source = PlainLines(4000);
  folder.WriteFile("BIG.TXT", source);
  folder.WriteFile("QUILMAR.FIL", "BIG.TXT,OUT.TXT\r\n");
  RunResult result = folder.Run(
      {.program = "/bin/sh", .arguments = {"-c", "ulimit -f 100; exec \"$0\"", QUILMAR_BINARY}});
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output),
            kOpeningLines + ConvertLine(1, "BIG.TXT", "OUT.TXT") + Report("Disk full"))
      << result.Describe();
  // The shell counts the limit in blocks of 512 or 1024 bytes.
  const std::string target = folder.ReadFile("OUT.TXT");
  EXPECT_TRUE(target.size() == 100 * 512 || target.size() == 100 * 1024) << target.size();
  EXPECT_TRUE(source.starts_with(target));
}

TEST_F(FaultTest, DiskFullAtTheCloseOfATarget) {
  const std::string source = PlainLines(20);  // 2,000 bytes: all of it waits until the close
  folder.WriteFile("A.TXT", source);
  folder.WriteFile("QUILMAR.FIL", "A.TXT,OUT.TXT\r\nA.TXT,NEXT.TXT\r\n");
  RunResult result = folder.Run({.fileSizeLimit = 1000});
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output),
            kOpeningLines + ConvertLine(1, "A.TXT", "OUT.TXT") + Report("Disk full"))
      << result.Describe();
  EXPECT_EQ(folder.ReadFile("OUT.TXT"), source.substr(0, 1000));
  EXPECT_FALSE(folder.ExistsAnyCase("NEXT.TXT"));
}

// A line that stops the run after lines that filled the disk: the reports
// are those of a run that writes each 512-byte buffer out as it fills, however
// the host holds the bytes back. A buffer that met the full disk before the
// failing line gives "Disk full" alone; bytes that still waited in the buffer
// meet it while the error stop closes the channels, with a second report line
// for the same step. The target keeps what the disk took.
TEST_F(FaultTest, DiskFullAndAnErrorStopComeInTheOrderOfTheBuffers) {
  struct Case {
    const char* label;
    int lines;         // of 100 bytes, before the failing line
    long limit;        // the file-size limit
    bool errorFirst;   // "Illegal function call" comes before "Disk full"
  } cases[] = {
      {"all lines still wait in the buffer", 4, 300, true},
      {"a full buffer met the limit", 20, 500, false},
      {"the buffers written so far fit, the waiting rest does not", 20, 1900, true},
      {"the limit is met inside a large block", 3000, 100000, false},
  };
  for (const Case& c : cases) {
    RunFolder run;
    run.WriteFile("GB-BIG5.TAB", kTinyTable);
    const std::string lines = PlainLines(c.lines);
    run.WriteFile("A.TXT", lines + "cut\xB0\r\n" + PlainLines(50));  // a lead byte at the end
    run.WriteFile("QUILMAR.FIL", "A.TXT,OUT.TXT\r\n");
    RunResult result = run.Run({.fileSizeLimit = c.limit});
    EXPECT_EQ(result.status, 255) << c.label << "\n" << result.Describe();
    const std::string reports =
        c.errorFirst ? Report("Illegal function call") + Report("Disk full") : Report("Disk full");
    ASSERT_EQ(WithoutAddress(result.output),
              kOpeningLines + ConvertLine(1, "A.TXT", "OUT.TXT") + reports)
        << c.label << "\n" << result.Describe();
    if (c.errorFirst) {
      std::size_t first = result.output.find(" at address ");
      std::size_t second = result.output.find(" at address ", first + 1);
      EXPECT_EQ(result.output.substr(first, 21), result.output.substr(second, 21))
          << "both report lines name the failing step";
    }
    EXPECT_EQ(run.ReadFile("OUT.TXT"), lines.substr(0, static_cast<std::size_t>(c.limit)))
        << c.label;
  }
}

// A source large enough for the threaded conversion stops as a small one
// does: at a full disk with what the disk took, at a failing line with every
// line before it and nothing after.
TEST_F(FaultTest, LargeSourcesStopAsSmallOnesDo) {
  const std::string lines = PlainLines(60000);  // 6,000,000 bytes
  std::string loneCrs = lines;  // the same lines, each ended by a CR alone
  std::erase(loneCrs, '\n');
  struct Case {
    const char* label;
    std::string source;
    long limit;
    std::string reports;
    std::string target;
  } cases[] = {
      {"the disk fills up", lines, 2000000, Report("Disk full"), lines.substr(0, 2000000)},
      {"a failing line", lines + "cut\xB0\r\n" + lines, -1, Report("Illegal function call"), lines},
      {"a NUL and a lone CR on the way", lines + std::string("n\0ul\r\nlone\rcr\r\n", 15) + lines,
       -1, "", lines + "nul\r\nlone\r\ncr\r\n" + lines},
      {"lines ended by a CR alone, the disk fills up", loneCrs, 2000000, Report("Disk full"),
       lines.substr(0, 2000000)},
      {"lines ended by a CR alone, a failing line", loneCrs + "cut\xB0\r" + loneCrs, -1,
       Report("Illegal function call"), lines},
  };
  for (const Case& c : cases) {
    RunFolder run;
    run.WriteFile("GB-BIG5.TAB", kTinyTable);
    run.WriteFile("BIG.TXT", c.source);
    run.WriteFile("QUILMAR.FIL", "BIG.TXT,OUT.TXT\r\n");
    RunResult result = run.Run({.fileSizeLimit = c.limit});
    EXPECT_EQ(result.status, c.reports.empty() ? 0 : 255) << c.label << "\n" << result.Describe();
    EXPECT_EQ(WithoutAddress(result.output),
              kOpeningLines + ConvertLine(1, "BIG.TXT", "OUT.TXT") + c.reports)
        << c.label << "\n"
        << result.Describe();
    const std::string target = run.ReadFile("OUT.TXT");
    EXPECT_TRUE(target == c.target)
        << c.label << ": " << target.size() << " of " << c.target.size()
        << " bytes; first difference at "
        << std::mismatch(target.begin(), target.end(), c.target.begin(), c.target.end()).first -
               target.begin();
  }
}

TEST_F(FaultTest, OddTargets) {
  struct Case {
    const char* label;
    const char* target;
    const char* message;
  } cases[] = {
      {"a folder", "DIR", "Path/File access error"},
      {"a link to its source", "LINK.TXT", "File already open"},
      {"in a missing folder", "NODIR/OUT.TXT", "Path not found"},
  };
  for (const Case& c : cases) {
    RunFolder run;
    run.WriteFile("GB-BIG5.TAB", kTinyTable);
    run.WriteFile("A.TXT", "keep\r\n");
    run.MakeFolder("DIR");
    ASSERT_EQ(symlink("A.TXT", run.PathOf("LINK.TXT").c_str()), 0);
    run.WriteFile("QUILMAR.FIL", "A.TXT," + std::string(c.target) + "\r\n");
    RunResult result = run.Run();
    EXPECT_EQ(result.status, 255) << c.label << "\n" << result.Describe();
    EXPECT_EQ(WithoutAddress(result.output),
              kOpeningLines + ConvertLine(1, "A.TXT", c.target) + Report(c.message))
        << c.label << "\n" << result.Describe();
    EXPECT_EQ(run.ReadFile("A.TXT"), "keep\r\n") << c.label;
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"A.TXT", "DIR", "GB-BIG5.TAB", "LINK.TXT",
                                                     "QUILMAR.FIL"}))
        << c.label;
  }
}

// Without write permission on the target's folder, as a user who is not root.
TEST_F(FaultTest, TargetInAFolderWithoutWritePermission) {
  folder.WriteFile("A.TXT", "one\r\n");
  folder.WriteFile("QUILMAR.FIL", "A.TXT,DONE.TXT\r\nA.TXT,LOCKED/OUT.TXT\r\n");
  // Under root the run is nobody's and the folder root's, so that the
  // refused write holds there as well; any other user is refused by the
  // mode of a folder of its own.
  const bool root = geteuid() == 0;
  if (root) folder.GiveToNobody();
  folder.MakeFolder("LOCKED");
  if (root) {
    ASSERT_EQ(chown(folder.PathOf("LOCKED").c_str(), 0, 0), 0);
  }
  ASSERT_EQ(chmod(folder.PathOf("LOCKED").c_str(), 0555), 0);
  RunResult result = folder.Run({.dropPrivileges = true});
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output),
            kOpeningLines + ConvertLine(1, "A.TXT", "DONE.TXT") +
                ConvertLine(2, "A.TXT", "LOCKED/OUT.TXT") + Report("Path/File access error"))
      << result.Describe();
  EXPECT_EQ(folder.ReadFile("DONE.TXT"), "one\r\n") << "the job before it is complete";
  EXPECT_FALSE(folder.Exists("LOCKED/OUT.TXT"));
}

// Three standard streams and one more handle: the source opens, the target
// finds no free handle.
TEST_F(FaultTest, TooManyOpenFiles) {
  folder.WriteFile("A.TXT", "one\r\n");
  folder.WriteFile("QUILMAR.FIL", "A.TXT,OUT.TXT\r\n");
  RunResult result = folder.Run({.openFilesLimit = 4});
  EXPECT_EQ(result.status, 255) << result.Describe();
  EXPECT_EQ(WithoutAddress(result.output),
            kOpeningLines + ConvertLine(1, "A.TXT", "OUT.TXT") + Report("Too many files"))
      << result.Describe();
  EXPECT_FALSE(folder.ExistsAnyCase("OUT.TXT"));
}

// A signal during the conversion ends the run as that signal does; the
// source is never changed.
TEST_F(FaultTest, SignalsDuringAConversion) {
  const std::string source = PlainLines(20000);  // 2 MB, converted 200 times
  for (int number : {SIGTERM, SIGHUP}) {
    RunFolder run;
    run.WriteFile("GB-BIG5.TAB", kTinyTable);
    run.WriteFile("SRC.TXT", source);
    std::string list;
    for (int job = 0; job < 200; ++job) list += "SRC.TXT,OUT.TXT\r\n";
    run.WriteFile("QUILMAR.FIL", list);
    RunResult result = run.Run({.signalNumber = number, .signalAfterOutput = " 2 . Convert"});
    EXPECT_TRUE(result.signalSent) << result.Describe();
    EXPECT_EQ(result.signal, number) << result.Describe();
    EXPECT_EQ(run.ReadFile("SRC.TXT"), source) << "signal " << number;
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"GB-BIG5.TAB", "OUT.TXT", "QUILMAR.FIL",
                                                     "SRC.TXT"}));
  }
}

}  // namespace
}  // namespace testing_support
