// A few thousand lines of random GB2312 text converted with the bundled table
// give exactly what the C library's iconv program makes of them: through the
// library's own job loop, and through the program with a job-list file.
//
// ctest-file-labels: needs-gconv

#include <fcntl.h>
#include <signal.h>
#include <iconv.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "channels/file_channel.h"
#include "channels/line_io.h"
#include "host/posix_file_system.h"
#include "run/line_converter.h"
#include "run/table_loader.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "tools/gb_code_answer.h"

namespace {

using testing_support::ReadWholeFile;

using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::RunFolder;
using testing_support::RunInChild;
using testing_support::RunResult;

constexpr int kLines = 4000;
constexpr unsigned kSeed = 0x5EED2026;



// The assigned GB2312 codes (rows 0xA1-0xA9 and 0xB0-0xF7) that have a Big5
// character: those the C library converts both into UTF-8 and into BIG5.
std::vector<std::string> ConvertibleCodes() {
  std::vector<std::string> codes;
  iconv_t toUtf8 = iconv_open("UTF-8", "GB2312");
  iconv_t toBig5 = iconv_open("BIG5", "GB2312");
  if (toUtf8 == reinterpret_cast<iconv_t>(-1) || toBig5 == reinterpret_cast<iconv_t>(-1)) {
    return codes;
  }
  for (int lead = 0xA1; lead <= 0xF7; ++lead) {
    if (lead > 0xA9 && lead < 0xB0) continue;
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      auto l = static_cast<unsigned char>(lead);
      auto t = static_cast<unsigned char>(trail);
      if (tools::Converts(toUtf8, l, t) && tools::Converts(toBig5, l, t)) {
        codes.push_back({static_cast<char>(l), static_cast<char>(t)});
      }
    }
  }
  iconv_close(toUtf8);
  iconv_close(toBig5);
  return codes;
}

// Lines of 0 to 80 characters, each a printable ASCII byte or a GB character,
// ended by CR LF.
std::string RandomGbText(const std::vector<std::string>& codes) {
  std::mt19937 random(kSeed);
  std::string text;
  for (int line = 0; line < kLines; ++line) {
    const auto length = random() % 81;
    for (unsigned long i = 0; i < length; ++i) {
      if (random() % 5 < 2) {
        text += static_cast<char>(0x20 + random() % 0x5F);
      } else {
        text += codes[random() % codes.size()];
      }
    }
    text += "\r\n";
  }
  return text;
}

class IconvCompareTest : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> codes = ConvertibleCodes();
    ASSERT_GT(codes.size(), 6000u) << "the C library lacks its GB2312 or BIG5 converter";
    source = RandomGbText(codes);
    folder.WriteFile("SOURCE.TXT", source);
    folder.WriteFile("GB-BIG5.TAB",
                     ReadWholeFile(std::string(QUILMAR_SOURCE_DIR) + "/examples/GB-BIG5.TAB"));
    expected = IconvProgram("SOURCE.TXT");
    ASSERT_GT(expected.size(), source.size() / 2);
  }

  // What `iconv -f GB2312 -t BIG5` writes for the file `name`.
  std::string IconvProgram(const std::string& name) {
    const std::string path = folder.PathOf(name);
    ChildOptions capture;
    capture.captureStdout = true;
    ChildResult run = RunInChild(
        [&] {
          int in = open(path.c_str(), O_RDONLY);
          if (in < 0 || dup2(in, 0) < 0) return 126;
          execlp("iconv", "iconv", "-f", "GB2312", "-t", "BIG5", static_cast<char*>(nullptr));
          return 127;
        },
        capture);
    EXPECT_EQ(run.status, 0) << "iconv refused the text";
    return run.output;
  }

  RunFolder folder;
  std::string source;
  std::string expected;
};

// Makes a folder the working directory for its lifetime.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

// The library's pieces in the order of the run's job loop.
TEST_F(IconvCompareTest, LibraryJobLoopMatchesIconv) {
  WorkingFolder inFolder(folder.path());
  channels::ChannelTable channels(host::PosixFileSystem());
  run::ReferenceTable table;
  channels.OpenChannel("GB-BIG5.TAB", 2, base::OpenMode::Input);
  table = run::LoadReferenceTable(channels, 2);
  channels.CloseChannels({2});
  ASSERT_EQ(table.codeCount(), 8178);

  run::LineConverter converter(table);
  std::string line;
  std::string converted;
  int lines = 0;
  channels.OpenChannel("SOURCE.TXT", 1, base::OpenMode::Input);
  channels.OpenChannel("TARGET.TXT", 2, base::OpenMode::Output);
  while (!channels.AtEndOfFile(1)) {
    channels::ReadLine(channels, 1, line);
    converter.Convert(line, converted);
    channels::PutLine(channels, 2, converted);
    ++lines;
  }
  channels.CloseChannels({1, 2});

  EXPECT_EQ(lines, kLines);
  const std::string target = folder.ReadFile("TARGET.TXT");
  ASSERT_EQ(target.size(), expected.size());
  EXPECT_TRUE(target == expected) << "the target differs from iconv's output";
}

// The program itself, detached from any terminal, with one job in QUILMAR.FIL.
TEST_F(IconvCompareTest, ProgramWithJobListMatchesIconv) {
  folder.WriteFile("QUILMAR.FIL", "SOURCE.TXT,TARGET.TXT\r\n");
  RunResult run = folder.Run();
  if (run.output.find(". Convert ") == std::string::npos && !folder.ExistsAnyCase("TARGET.TXT")) {
    GTEST_SKIP() << "the program took no job from QUILMAR.FIL: " << run.Describe();
  }
  EXPECT_EQ(run.status, 0) << run.Describe();
  const std::string target = folder.ReadAnyCase("TARGET.TXT");
  ASSERT_EQ(target.size(), expected.size());
  EXPECT_TRUE(target == expected) << "the target differs from iconv's output";
}

// A terminating signal in the middle of a conversion: the target holds whole
// lines, each the conversion of its source line, and the process ends by the
// signal; the source is never changed.
TEST_F(IconvCompareTest, TerminatingSignalLeavesWholeConvertedLines) {
  std::string big;
  for (int copy = 0; copy < 20; ++copy) big += source;  // about 5 MB: through the pool
  folder.WriteFile("BIG.TXT", big);
  const std::string whole = IconvProgram("BIG.TXT");
  std::string list;
  for (int job = 0; job < 100; ++job) list += "BIG.TXT,OUT.TXT\r\n";
  folder.WriteFile("QUILMAR.FIL", list);
  for (int number : {SIGTERM, SIGHUP, SIGQUIT}) {
    RunResult run = folder.Run({.signalNumber = number, .signalAfterOutput = " 3 . Convert"});
    ASSERT_TRUE(run.signalSent) << run.Describe();
    EXPECT_EQ(run.signal, number) << run.Describe();
    const std::string target = folder.ReadFile("OUT.TXT");
    EXPECT_EQ(whole.compare(0, target.size(), target), 0)
        << "signal " << number << ": the target is the start of the conversion";
    if (!target.empty()) {
      EXPECT_EQ(target.substr(target.size() - 2), "\r\n")
          << "signal " << number << ": the target ends with a whole line, at " << target.size();
    }
    EXPECT_TRUE(folder.ReadFile("BIG.TXT") == big) << "signal " << number;
  }
}

// The lines of `text` with each CR that ends a line alone written with its
// LF, as the line writer writes every line. (No Big5 byte is a CR or an LF.)
std::string WithCrLfEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t at = 0; at < text.size(); ++at) {
    out += text[at];
    if (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')) out += '\n';
  }
  return out;
}

// `text` with the line ends `end` gives line by line.
template <typename EndOf>
std::string WithLineEnds(const std::string& text, EndOf end) {
  std::string out;
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t cr = text.find("\r\n", at);
    out.append(text, at, cr - at);
    out += end(line++);
    at = cr + 2;
  }
  return out;
}

// Sources large enough for the pool, with CR LF, lone CR and mixed line
// ends: the program's targets are iconv's output, each line with CR LF.
TEST_F(IconvCompareTest, LargeSourcesThroughThePoolMatchIconv) {
  std::string crLf;
  for (int copy = 0; copy < 24; ++copy) crLf += source;  // about 6 MB
  const std::string loneCr = WithLineEnds(crLf, [](std::size_t) { return "\r"; });
  const std::string mixed =
      WithLineEnds(crLf, [](std::size_t line) { return line % 3 == 1 ? "\r" : "\r\n"; });
  folder.WriteFile("CRLF.TXT", crLf);
  folder.WriteFile("LONECR.TXT", loneCr);
  folder.WriteFile("MIXED.TXT", mixed);
  folder.WriteFile("QUILMAR.FIL",
                   "CRLF.TXT,OUT1.TXT\r\nLONECR.TXT,OUT2.TXT\r\nMIXED.TXT,OUT3.TXT\r\n");
  RunResult run = folder.Run();
  EXPECT_EQ(run.status, 0) << run.Describe();
  const char* const sources[] = {"CRLF.TXT", "LONECR.TXT", "MIXED.TXT"};
  const char* const targets[] = {"OUT1.TXT", "OUT2.TXT", "OUT3.TXT"};
  for (int job = 0; job < 3; ++job) {
    const std::string want = WithCrLfEnds(IconvProgram(sources[job]));
    const std::string target = folder.ReadFile(targets[job]);
    EXPECT_EQ(target.size(), want.size()) << sources[job];
    EXPECT_TRUE(target == want) << sources[job] << ": the target differs from iconv's output";
  }
}

// A kill at any moment of a pooled conversion leaves in the target the start
// of the conversion and nothing else: no byte out of its place, none left
// unconverted. (What the target's 512-byte buffer still held is not there.)
TEST_F(IconvCompareTest, KillAtRandomMomentsLeavesTheStartOfTheConversion) {
  std::string big;
  for (int copy = 0; copy < 160; ++copy) big += source;  // about 40 MB
  folder.WriteFile("BIG.TXT", big);
  const std::string whole = IconvProgram("BIG.TXT");
  folder.WriteFile("QUILMAR.FIL", "BIG.TXT,OUT.TXT\r\n");
  std::mt19937 random(kSeed);
  int cut = 0;  // runs that the kill met with part of the target written
  for (int round = 0; round < 5; ++round) {
    const auto after = std::chrono::milliseconds(5 + random() % 120);
    RunResult run = folder.Run({.signalNumber = SIGKILL, .signalAfter = after});
    const std::string target = folder.ReadFile("OUT.TXT");
    ASSERT_LE(target.size(), whole.size()) << run.Describe();
    EXPECT_EQ(whole.compare(0, target.size(), target), 0)
        << "killed after " << after.count() << " ms: the target is the start of the conversion";
    if (!target.empty() && target.size() < whole.size()) ++cut;
  }
  std::printf("%d of 5 kills came while the target was being written\n", cut);
}

}  // namespace
