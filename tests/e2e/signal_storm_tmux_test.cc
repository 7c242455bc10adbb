// A storm of signals during a 1 GB job in an 80 by 25 tmux pane: a thousand
// resizes and fifty stops and continues, with keys typed meanwhile. The job
// is run as a job of its own in the terminal's foreground (foreground_job),
// so each stop is a real one. The target is what iconv makes of the source,
// the terminal is given back during a stop, and its settings are at the end
// what they were at the start.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/run_program.h"
#include "support/scoped_folder.h"
#include "support/tmux_session.h"
#include "support/wait_until.h"

namespace testing_support {
namespace {

constexpr std::size_t kSourceSize = std::size_t{1} << 30;
constexpr int kStops = 50;
constexpr int kResizesPerStop = 20;  // 1,000 in all

// The state letter of process `pid` from /proc (R, S, T, ...); 0 when gone.
char StateOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// What a program writes to standard output, run with standard input from
// `input` (or none).
std::string OutputOf(const std::vector<std::string>& command, const std::string& input = "") {
  ChildOptions capture;
  capture.captureStdout = true;
  ChildResult run = RunInChild(
      [&] {
        if (!input.empty()) {
          int in = open(input.c_str(), O_RDONLY);
          if (in < 0 || dup2(in, 0) < 0) return 126;
        }
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        return 127;
      },
      capture);
  EXPECT_EQ(run.status, 0) << command[0];
  return run.output;
}

TEST(SignalStormTest, AOneGigabyteJobComesThroughAStormOfSignals) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  ScopedFolder folder(false);
  const std::string examples = std::string(QUILMAR_SOURCE_DIR) + "/examples/";
  folder.WriteFile("GB-BIG5.TAB", ReadWholeFile(examples + "GB-BIG5.TAB"));
  const std::string sample = ReadWholeFile(examples + "WEATHER.TXT") +
                             ReadWholeFile(examples + "NOTE.TXT");
  ASSERT_TRUE(sample.ends_with("\r\n"));
  std::string block;
  while (block.size() < (std::size_t{1} << 20)) block += sample;
  folder.WriteFile("BLOCK.TXT", block);
  const std::string expected = OutputOf({"iconv", "-f", "GB2312", "-t", "BIG5"},
                                        folder.PathOf("BLOCK.TXT"));
  ASSERT_FALSE(expected.empty());
  const std::size_t blocks = kSourceSize / block.size();
  {
    std::ofstream source(folder.PathOf("SRC.TXT"), std::ios::binary);
    for (std::size_t i = 0; i < blocks; ++i) source.write(block.data(), block.size());
    ASSERT_TRUE(source.good());
  }
  folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\n");

  const std::string launcher = std::string(QUILMAR_BUILD_DIR) + "/tests/foreground_job";
  TmuxSession tmux("stty -g > before.txt; '" + launcher +
                       "' sh -c 'echo $$ > pid.txt; exec \"$0\"' '" + QUILMAR_BINARY +
                       "'; echo $? > status.txt; stty -g > after.txt; sleep 60",
                   folder.path());
  int pid = -1;
  ASSERT_TRUE(WaitUntil([&] {
    std::string text = folder.ReadFile("pid.txt");
    if (text.empty() || text.back() != '\n') return false;
    pid = std::stoi(text);
    return true;
  })) << tmux.Capture();
  // A run left stopped by a failed check would outlive the pane: it goes first.
  struct KillLeftOver {
    const int& pid;
    ~KillLeftOver() {
      if (pid <= 0) return;
      std::error_code failed;
      const auto program = std::filesystem::read_symlink(
          "/proc/" + std::to_string(pid) + "/exe", failed);
      if (!failed && program == std::filesystem::path(QUILMAR_BINARY)) kill(pid, SIGKILL);
    }
  } leftOver{pid};
  ASSERT_TRUE(tmux.WaitFor(" 1 . Convert SRC.TXT  to  OUT.TXT")) << tmux.Capture();
  const std::string before = folder.ReadFile("before.txt");
  const std::string paneTty = tmux.Format("#{pane_tty}");
  const std::string tty = paneTty.substr(0, paneTty.find('\n'));

  int landed = 0;
  std::chrono::microseconds slowestStop{0};
  for (int stop = 0; stop < kStops; ++stop) {
    for (int i = 0; i < kResizesPerStop; ++i) kill(pid, SIGWINCH);
    if (stop % 5 == 0) tmux.Type("typed ahead");
    const auto sent = std::chrono::steady_clock::now();
    if (kill(pid, SIGTSTP) != 0) break;
    if (!WaitUntil([&] { return StateOf(pid) == 'T' || StateOf(pid) == 0; })) break;
    if (StateOf(pid) != 'T') break;  // ended: the storm came too late
    slowestStop = std::max(slowestStop, std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - sent));
    if (stop == 0) {
      EXPECT_EQ(OutputOf({"stty", "-g", "-F", tty}), before) << "given back while stopped";
    }
    kill(pid, SIGCONT);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(pid) != 'T'; }));
    ++landed;
  }
  const bool alive = StateOf(pid) != 0;
  std::printf("%d stops served during the job, the slowest %lld us after its signal\n", landed,
              static_cast<long long>(slowestStop.count()));
  ASSERT_TRUE(WaitUntil([&] { return !folder.ReadFile("after.txt").empty(); },
                        std::chrono::seconds(120)))
      << tmux.Capture();
  EXPECT_EQ(landed, kStops) << "the job ended before the storm was over";
  EXPECT_TRUE(alive) << "the job ended with the storm";
  EXPECT_EQ(folder.ReadFile("status.txt"), "0\n") << tmux.Capture();
  EXPECT_EQ(folder.ReadFile("after.txt"), before);
  EXPECT_EQ(tmux.CaptureRows()[0], " 1 . Convert SRC.TXT  to  OUT.TXT");

  // The target, block by block, is iconv's.
  std::ifstream target(folder.PathOf("OUT.TXT"), std::ios::binary);
  std::string piece(expected.size(), '\0');
  std::size_t same = 0;
  while (same < blocks && target.read(piece.data(), static_cast<std::streamsize>(piece.size())) &&
         piece == expected) {
    ++same;
  }
  EXPECT_EQ(same, blocks) << "the target differs in block " << same;
  EXPECT_EQ(target.peek(), std::char_traits<char>::eof()) << "the target is longer";
}

}  // namespace
}  // namespace testing_support
