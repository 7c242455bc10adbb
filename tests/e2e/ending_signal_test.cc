// Ending signals at moments the run does not choose: between the lines of
// many short jobs, in a threaded conversion, while a write waits for a pipe
// or a FIFO that takes nothing. The run ends by the signal, and a disk
// target holds whole converted lines. Also: a stop and a continue from
// outside change nothing, and the run needs no descriptor of its own.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"
#include "support/texts.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// `count` lines of ASCII and GB pairs of the tiny table, each `width` bytes
// before its CR LF.
std::string GbLines(int count, int width = 78) {
  std::string line;
  while (static_cast<int>(line.size()) + 6 <= width) line += "ab\xA1\xA1\xA1\xA2";
  while (static_cast<int>(line.size()) < width) line += 'z';
  line += "\r\n";
  std::string text;
  text.reserve(line.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// The target a run without signals makes from `source`.
std::string Converted(const std::string& source) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  folder.WriteFile("SRC.TXT", source);
  folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\n");
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 0) << result.Describe();
  return folder.ReadFile("OUT.TXT");
}

// A target that holds whole lines of `full` from its start.
::testing::AssertionResult WholeLinesOf(const std::string& target, const std::string& full) {
  if (full.compare(0, target.size(), target) != 0 || target.size() > full.size()) {
    return ::testing::AssertionFailure() << "not a start of the converted text";
  }
  if (!target.empty() && !target.ends_with("\r\n")) {
    return ::testing::AssertionFailure()
           << "cut inside a line after " << target.size() << " of " << full.size() << " bytes";
  }
  return ::testing::AssertionSuccess();
}

// An ending signal at a random moment of a run of many short jobs ends the
// run by the signal; every target it made holds whole lines, and all but the
// last are complete.
TEST(EndingSignalTest, NoTargetIsCutWheneverTheSignalComes) {
  constexpr int kJobs = 20;
  constexpr int kRuns = 200;
  const std::string source = GbLines(1300);  // 104,000 bytes
  const std::string full = Converted(source);
  std::string list;
  for (int job = 1; job <= kJobs; ++job) list += "SRC.TXT,T" + std::to_string(job) + ".TXT\r\n";
  // The moments spread over most of the time a whole run takes in this
  // build (its measure includes the wait for the end).
  // The quickest of three runs, so that one slowed by the machine does not
  // spread the moments past the end of the others.
  long runMs = 0;
  for (int measure = 0; measure < 3; ++measure) {
    RunFolder folder;
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    folder.WriteFile("SRC.TXT", source);
    folder.WriteFile("QUILMAR.FIL", list);
    const Clock::time_point start = Clock::now();
    RunResult result = folder.Run();
    const long took = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    runMs = measure == 0 ? took : std::min(runMs, took);
    ASSERT_EQ(result.status, 0) << result.Describe();
  }
  std::mt19937 random(20);
  std::uniform_int_distribution<long> moment(0, std::max(runMs * 3 / 5, 2L));
  int signalled = 0;
  int inTheMiddle = 0;
  for (int run = 0; run < kRuns; ++run) {
    RunFolder folder;
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    folder.WriteFile("SRC.TXT", source);
    folder.WriteFile("QUILMAR.FIL", list);
    const int number = run % 3 == 0 ? SIGHUP : SIGTERM;
    RunResult result = folder.Run({.signalNumber = number,
                                   .signalAfter = std::chrono::milliseconds(moment(random))});
    if (result.signal == 0) {
      ASSERT_EQ(result.status, 0) << result.Describe();  // done before the signal
      continue;
    }
    ASSERT_EQ(result.signal, number) << result.Describe();
    ++signalled;
    bool missing = false;
    for (int job = 1; job <= kJobs; ++job) {
      const std::string name = "T" + std::to_string(job) + ".TXT";
      if (!folder.Exists(name)) {
        missing = true;
        continue;
      }
      ASSERT_FALSE(missing) << "run " << run << ": " << name << " made after a job was left out";
      const std::string target = folder.ReadFile(name);
      ASSERT_TRUE(WholeLinesOf(target, full)) << "run " << run << ", " << name;
      const bool last = job == kJobs || !folder.Exists("T" + std::to_string(job + 1) + ".TXT");
      if (!last) {
        ASSERT_EQ(target.size(), full.size()) << "run " << run << ", " << name;
      }
      if (last && job > 1) ++inTheMiddle;
    }
  }
  std::printf("%d of %d runs ended by the signal, %d of them after their first job (a whole "
              "run: %ld ms)\n",
              signalled, kRuns, inTheMiddle, runMs);
  EXPECT_GT(inTheMiddle, kRuns / 20) << "the signals did not land inside the runs";
}

// An ending signal during a conversion on several threads (a source above
// the pipeline's threshold) leaves whole converted lines and ends the run.
TEST(EndingSignalTest, AThreadedConversionEndsAtAWholeLine) {
  const std::string source = GbLines(400000);  // 32 MB
  const std::string full = Converted(source);
  for (int number : {SIGTERM, SIGQUIT}) {
    RunFolder folder;
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    folder.WriteFile("SRC.TXT", source);
    folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\nSRC.TXT,NEXT.TXT\r\n");
    RunResult result = folder.Run({.signalNumber = number, .signalAfterOutput = " 1 . Convert"});
    EXPECT_EQ(result.signal, number) << result.Describe();
    const std::string target = folder.ReadFile("OUT.TXT");
    EXPECT_TRUE(WholeLinesOf(target, full));
    EXPECT_FALSE(folder.Exists("NEXT.TXT"));
    std::printf("signal %d: the target kept %zu of %zu bytes\n", number, target.size(),
                full.size());
  }
}

// A stop and a continue from outside in the middle of a conversion change
// nothing in what it makes.
// ctest-labels: needs-shell
TEST(EndingSignalTest, AStopAndAContinueChangeNothing) {
  const std::string source = GbLines(400000);  // 32 MB, on several threads
  const std::string full = Converted(source);
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  folder.WriteFile("SRC.TXT", source);
  folder.WriteFile("SMALL.TXT", GbLines(1000));
  folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\nSMALL.TXT,SMALLOUT.TXT\r\n");
  // The shell stops and continues the run while it converts, and gives back
  // the run's exit status.
  const std::string script =
      "\"$0\" & run=$!; sleep 0.02; kill -STOP $run; sleep 0.2; kill -CONT $run; "
      "sleep 0.02; kill -STOP $run; kill -CONT $run; wait $run";
  RunResult result =
      folder.Run({.program = "/bin/sh", .arguments = {"-c", script, QUILMAR_BINARY}});
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + ConvertLine(1, "SRC.TXT", "OUT.TXT") +
                               ConvertLine(2, "SMALL.TXT", "SMALLOUT.TXT"));
  EXPECT_TRUE(folder.ReadFile("OUT.TXT") == full) << "the target differs";
  EXPECT_EQ(folder.ReadFile("SMALLOUT.TXT"), Converted(GbLines(1000)));
}

// A FIFO in the run's folder whose reading end the test holds without
// reading from it, so that a writer fills it up and then waits.
class UnreadFifo {
 public:
  UnreadFifo(const RunFolder& folder, const std::string& name) {
    const std::string path = folder.PathOf(name);
    made_ = mkfifo(path.c_str(), 0666) == 0;
    reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  UnreadFifo(const UnreadFifo&) = delete;
  UnreadFifo& operator=(const UnreadFifo&) = delete;
  ~UnreadFifo() {
    if (reader_ >= 0) close(reader_);
  }
  bool ready() const { return made_ && reader_ >= 0; }

 private:
  bool made_ = false;
  int reader_ = -1;
};

// A write that a FIFO or a pipe never takes does not keep the run from
// ending: the ending signal ends it at once. Each line tells how long the
// run took to end after the signal; the wait allowed is generous.
// ctest-labels: needs-shell
TEST(EndingSignalTest, AWriteThatIsNeverTakenEndsByTheSignal) {
  const std::string source = GbLines(40000);  // 3.2 MB: on the one thread
  struct Case {
    const char* what;
    const char* target;
    bool outputToFifo;  // standard output is the FIFO
  };
  for (const Case& c : {Case{"FIFO target", "OUT.TXT", false},
                        Case{"CONS: on a pipe nobody reads", "CONS:", true}}) {
    for (int number : {SIGTERM, SIGHUP, SIGQUIT}) {
      RunFolder folder;
      folder.WriteFile("GB-BIG5.TAB", kTinyTable);
      folder.WriteFile("SRC.TXT", source);
      folder.WriteFile("QUILMAR.FIL", std::string("SRC.TXT,") + c.target + "\r\n");
      UnreadFifo fifo(folder, c.outputToFifo ? "STDOUT.FIF" : "OUT.TXT");
      ASSERT_TRUE(fifo.ready());
      RunOptions options{.timeout = std::chrono::milliseconds(8000),
                         .signalNumber = number,
                         .signalAfter = std::chrono::milliseconds(300)};
      if (c.outputToFifo) {
        options.program = "/bin/sh";
        options.arguments = {"-c", "exec \"$0\" > STDOUT.FIF", QUILMAR_BINARY};
      }
      const Clock::time_point start = Clock::now();
      RunResult result = folder.Run(options);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      EXPECT_FALSE(result.timedOut) << c.what << ": " << result.Describe();
      EXPECT_EQ(result.signal, number) << c.what << ": " << result.Describe();
      std::printf("%s, signal %d: ended %lld ms after the signal\n", c.what, number,
                  static_cast<long long>(took.count()) - 300);
    }
  }
}

// The run holds no descriptor of its own: with two free handles, both
// channels of a job open, job after job.
TEST(EndingSignalTest, TwoFreeHandlesRunTwoJobs) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  folder.WriteFile("A.TXT", GbLines(10));
  folder.WriteFile("B.TXT", GbLines(20));
  folder.WriteFile("QUILMAR.FIL", "A.TXT,A.OUT\r\nB.TXT,B.OUT\r\n");
  RunResult result = folder.Run({.openFilesLimit = 5});  // 0, 1 and 2, and two more
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(result.output, kOpeningLines + ConvertLine(1, "A.TXT", "A.OUT") +
                               ConvertLine(2, "B.TXT", "B.OUT"));
  EXPECT_EQ(folder.ReadFile("A.OUT"), Converted(GbLines(10)));
  EXPECT_EQ(folder.ReadFile("B.OUT"), Converted(GbLines(20)));
}

}  // namespace
}  // namespace testing_support

namespace testing_support {
namespace {

// A line that never ends (4 GiB of NUL bytes, which the line reader drops as
// they come, behind a few whole lines; the file is sparse) gives the run no
// line end to stop at: the ending signal ends it all the same, with whole
// lines in the target. Reading the whole line would take about 40 s.
TEST(EndingSignalTest, ALineOfNulBytesWithoutEndEndsByTheSignal) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  const std::string head = GbLines(20);
  const std::string converted = Converted(head);
  folder.WriteFile("SRC.TXT", head);
  ASSERT_EQ(truncate(folder.PathOf("SRC.TXT").c_str(), off_t{4} << 30), 0);
  folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\n");
  const Clock::time_point start = Clock::now();
  RunResult result = folder.Run({.timeout = std::chrono::milliseconds(15000),
                                 .signalNumber = SIGTERM,
                                 .signalAfter = std::chrono::milliseconds(1000)});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_FALSE(result.timedOut) << result.Describe();
  EXPECT_EQ(result.signal, SIGTERM) << result.Describe();
  EXPECT_TRUE(WholeLinesOf(folder.ReadFile("OUT.TXT"), converted));
  std::printf("a line of 4 GiB of NUL bytes: the run ended %lld ms after its start\n",
              static_cast<long long>(took.count()));
}

}  // namespace
}  // namespace testing_support
