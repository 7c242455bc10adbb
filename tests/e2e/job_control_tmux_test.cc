// quilmar under a shell with job control, in an 80 by 25 tmux pane: a stop
// from outside gives the terminal back to the shell and `fg` brings the run
// back in its own mode with the screen drawn again; a run in the background
// ends by SIGTERM, SIGHUP or SIGQUIT instead of hanging; a run fed by an
// input that never ends stops at Ctrl-Z and ends at Ctrl-\; the terminal's
// settings (`stty -g`) are the same before, while stopped and after.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_folder.h"
#include "support/tmux_session.h"
#include "support/wait_until.h"

namespace {

using testing_support::ScopedFolder;
using testing_support::TmuxSession;
using testing_support::WaitUntil;

constexpr const char* kSourcePrompt = " 1 .input SOURCE file name : ";

// An interactive shell without any start-up file, its prompt "$ ".
class JobControlTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
    folder_.WriteFile("GB-BIG5.TAB", "A440\r\n");
    tmux_ = std::make_unique<TmuxSession>("PS1='$ ' exec /bin/bash --norc --noprofile -i",
                                          folder_.path());
    ASSERT_TRUE(tmux_->WaitFor("$ ")) << tmux_->Capture();
    Run("stty -g > before.txt; rm -f pid.txt");
  }

  // Types `command` and Enter at the shell's prompt.
  void Run(const std::string& command) {
    tmux_->Type(command);
    tmux_->SendKeys({"Enter"});
  }

  // Starts quilmar as the shell's job (with `suffix`, for instance " &", and
  // `prefix`, for instance "yes | ") and returns its process id.
  int StartQuilmar(const std::string& suffix = "", const std::string& prefix = "") {
    Run(prefix + "sh -c 'echo $$ > pid.txt; exec \"$0\"' '" + std::string(QUILMAR_BINARY) + "'" +
        suffix);
    int pid = -1;
    const bool started = WaitUntil([&] {
      // The whole line, so that a number is never taken while it is written.
      std::string text = folder_.ReadFile("pid.txt");
      if (text.empty() || text.back() != '\n') return false;
      pid = std::stoi(text);
      return true;
    });
    if (!started) ADD_FAILURE() << "quilmar did not start\n" << tmux_->Capture();
    return pid;
  }

  // The state letter of process `pid` (R, S, T, ...) and where it sleeps,
  // from /proc; empty when it is gone.
  static std::string StateOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return "";
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string sleeping((std::istreambuf_iterator<char>(wchan)), std::istreambuf_iterator<char>());
    return text.substr(close + 2, 1) + " " + sleeping;
  }

  // Waits until process `pid` sleeps in a poll (its key wait, also in the
  // background, where nothing else waits); false after 10 s. A kernel that
  // does not tell where a process sleeps shows "0" there.
  bool WaitsForKeys(int pid) {
    return WaitUntil([&] {
      std::string state = StateOf(pid);
      return state.starts_with("S ") &&
             (state.find("poll") != std::string::npos || state == "S 0" || state == "S ");
    });
  }

  // Whether process `pid` has ended, or ends within 5 s.
  bool Gone(int pid) {
    return WaitUntil([&] { return kill(pid, 0) != 0; }, std::chrono::seconds(5));
  }

  // The settings now, as the shell's `stty -g` writes them.
  std::string Settings(const std::string& file) {
    folder_.WriteFile(file, "");
    Run("stty -g > " + file + ".new && mv " + file + ".new " + file);
    std::string text;
    WaitUntil([&] {
      text = folder_.ReadFile(file);
      return !text.empty();
    });
    return text;
  }

  ScopedFolder folder_{false};
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(JobControlTest, StopFromOutsideThenForegroundComesBackInTheRunsMode) {
  int pid = StartQuilmar();
  ASSERT_TRUE(tmux_->WaitForRow(4, kSourcePrompt)) << tmux_->Capture();
  tmux_->Type("abc");
  ASSERT_TRUE(tmux_->WaitForRow(4, std::string(kSourcePrompt) + "abc")) << tmux_->Capture();

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(tmux_->WaitFor("Stopped")) << tmux_->Capture();
  EXPECT_EQ(Settings("stopped.txt"), folder_.ReadFile("before.txt")) << "the shell's own mode";
  EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1\n");

  Run("fg");
  // The whole screen comes back from the model: the shell's lines are gone.
  ASSERT_TRUE(tmux_->WaitForRow(5, "")) << tmux_->Capture();
  auto rows = tmux_->CaptureRows();
  EXPECT_EQ(rows[1], "       input file name (if file name is '0' then end of input job)");
  EXPECT_EQ(rows[2], std::string(80, '-'));
  EXPECT_EQ(rows[3], std::string(kSourcePrompt) + "abc");
  for (std::size_t row = 4; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << row + 1;
  TmuxSession::Cursor cursor = tmux_->CursorPosition();
  EXPECT_EQ(cursor.row, 4);
  EXPECT_EQ(cursor.column, 33);

  // The run's mode: keys reach the editor one by one, nothing is echoed by
  // the terminal, Ctrl-Z is an ordinary key (its glyph) and Ctrl-C a break.
  tmux_->Type("de");
  tmux_->SendKeys({"C-z"});
  ASSERT_TRUE(tmux_->WaitForRow(4, std::string(kSourcePrompt) + "abcde\u2192")) << tmux_->Capture();
  tmux_->SendKeys({"C-c"});
  ASSERT_TRUE(tmux_->WaitFor("Hit any key to return to system")) << tmux_->Capture();
  EXPECT_EQ(tmux_->CaptureRows()[3], std::string(kSourcePrompt) + "abcde\u2192*Break*");
  tmux_->PressUntil("x", [&] { return kill(pid, 0) != 0; });
  ASSERT_TRUE(Gone(pid));
  EXPECT_EQ(Settings("after.txt"), folder_.ReadFile("before.txt"));
}

class BackgroundEndTest : public JobControlTest, public testing::WithParamInterface<int> {};

TEST_P(BackgroundEndTest, StoppedAndSentToTheBackgroundEndsBySignal) {
  int pid = StartQuilmar();
  ASSERT_TRUE(tmux_->WaitForRow(4, kSourcePrompt)) << tmux_->Capture();
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(tmux_->WaitFor("Stopped")) << tmux_->Capture();
  Run("bg");
  ASSERT_TRUE(tmux_->WaitFor("quilmar' &")) << tmux_->Capture();
  ASSERT_TRUE(WaitsForKeys(pid)) << StateOf(pid);  // continued, in the background
  ASSERT_EQ(kill(pid, GetParam()), 0);
  const bool gone = Gone(pid);
  EXPECT_TRUE(gone) << "still there after the signal\n" << tmux_->Capture();
  if (!gone) kill(pid, SIGKILL);
  EXPECT_EQ(Settings("after.txt"), folder_.ReadFile("before.txt"));
}

TEST_P(BackgroundEndTest, StartedInTheBackgroundEndsBySignal) {
  int pid = StartQuilmar(" &");
  ASSERT_TRUE(WaitsForKeys(pid)) << StateOf(pid);
  // It waits for the foreground without drawing over the shell.
  EXPECT_EQ(tmux_->CaptureRows()[1].find("input file name"), std::string::npos)
      << tmux_->Capture();
  ASSERT_EQ(kill(pid, GetParam()), 0);
  const bool gone = Gone(pid);
  EXPECT_TRUE(gone) << "still there after the signal\n" << tmux_->Capture();
  if (!gone) kill(pid, SIGKILL);
  EXPECT_EQ(Settings("after.txt"), folder_.ReadFile("before.txt"));
}

// Standard input that is always ready and never sends a CR, the screen in
// the pane: Ctrl-Z stops the run (the shell says so and takes the terminal
// back), fg lets it go on, and Ctrl-\ ends it by SIGQUIT; the terminal's
// settings are the shell's again.
class EndlessInputTmuxTest : public JobControlTest,
                             public testing::WithParamInterface<const char*> {};

TEST_P(EndlessInputTmuxTest, CtrlZStopsAndCtrlBackslashEnds) {
  const std::string input = GetParam();
  int pid = input == "yes" ? StartQuilmar("", "yes | ") : StartQuilmar(" < " + input);
  // A run that never ends would outlive the tmux server: it goes with the test.
  struct KillAtEnd {
    int pid;
    ~KillAtEnd() {
      std::ifstream name("/proc/" + std::to_string(pid) + "/comm");
      std::string comm;
      if (pid > 0 && std::getline(name, comm) && comm == "quilmar") kill(pid, SIGKILL);
    }
  } killAtEnd{pid};
  ASSERT_TRUE(tmux_->WaitFor("input file name")) << tmux_->Capture();

  tmux_->SendKeys({"C-z"});
  ASSERT_TRUE(tmux_->WaitFor("Stopped")) << tmux_->Capture();
  EXPECT_TRUE(WaitUntil([&] { return StateOf(pid).starts_with("T"); })) << StateOf(pid);
  EXPECT_EQ(Settings("stopped.txt"), folder_.ReadFile("before.txt")) << "the shell's own mode";

  Run("fg");
  ASSERT_TRUE(WaitUntil([&] { return !StateOf(pid).starts_with("T"); })) << StateOf(pid);
  ASSERT_TRUE(tmux_->WaitForRow(2, "       input file name (if file name is '0' then end of input job)"))
      << tmux_->Capture();
  tmux_->SendKeys({"C-\\"});
  EXPECT_TRUE(Gone(pid)) << "still there after Ctrl-\\\n" << tmux_->Capture();
  EXPECT_EQ(Settings("after.txt"), folder_.ReadFile("before.txt"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, EndlessInputTmuxTest, testing::Values("/dev/zero", "yes"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == '/' ? "DevZero" : "Yes");
                         });

INSTANTIATE_TEST_SUITE_P(Signals, BackgroundEndTest, testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(JobControlTest, StartedInTheBackgroundRunsOnceInTheForeground) {
  int pid = StartQuilmar(" &");
  ASSERT_TRUE(WaitsForKeys(pid)) << StateOf(pid);
  Run("fg");
  ASSERT_TRUE(tmux_->WaitForRow(4, kSourcePrompt)) << tmux_->Capture();
  tmux_->Type("0");
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(Gone(pid)) << tmux_->Capture();
  EXPECT_EQ(Settings("after.txt"), folder_.ReadFile("before.txt"));
}

}  // namespace
