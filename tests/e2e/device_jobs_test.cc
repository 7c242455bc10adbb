// Device words in a job list, through the built program with both standard
// streams redirected.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/run_program.h"
#include "support/texts.h"

namespace testing_support {
namespace {

TEST(DeviceJobsTest, PrinterAsASourceStopsAtTheProbeWithIllegalFunctionCall) {
  // The program's printers are /dev/lp0 to lp2, attached or not.
  for (std::string_view source : {"LPT1:", "lpt2:", "Lpt3:"}) {
    RunFolder folder;
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    folder.WriteFile("QUILMAR.FIL", std::string(source) + ",OUT.TXT\r\n");
    RunResult result = folder.Run();
    EXPECT_EQ(result.status, 255) << source << result.Describe();
    EXPECT_EQ(WithoutAddress(result.output), kOpeningLines + ReportLine("Illegal function call"))
        << source;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"GB-BIG5.TAB", "QUILMAR.FIL"}));
  }
}

TEST(DeviceJobsTest, ScreenAsATargetWritesTheTranscriptWithItsLineEnds) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  // A lone LF inside a line, and a tab that the output column follows.
  folder.WriteFile("S.TXT", "\xA1\xA1" "a\nb\r\n\tc\r\n");
  folder.WriteFile("QUILMAR.FIL", "S.TXT,SCRN:\r\n");
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 0) << result.Describe();
  EXPECT_EQ(Escaped(result.output),
            Escaped(kOpeningLines + ConvertLine(1, "S.TXT", "SCRN:") +
                    "\xA4\xA1" "a\r\nb\r\n\tc\r\n"));
}

// The converted lines of a CONS: or SCRN: target that standard output does
// not take stop the run, where they used to end it as a success.
class RefusedConsoleTargetTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    folder.WriteFile("GB-BIG5.TAB", kTinyTable);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "\xA1\xA1" + std::string(60, 'x') + "\r\n";
    folder.WriteFile("S.TXT", text);
    folder.WriteFile("QUILMAR.FIL", std::string("S.TXT,") + GetParam() + "\r\n");
  }
  // Runs the program through the shell with `redirection` for its standard
  // output; the shell then prints its status.
  RunResult RunWith(const std::string& script, long fileSizeLimit = -1) {
    RunOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", script};
    options.fileSizeLimit = fileSizeLimit;
    return folder.Run(options);
  }
  std::string Quoted() const { return std::string("'") + QUILMAR_BINARY + "'"; }

  RunFolder folder;
};

// ctest-labels: needs-shell
TEST_P(RefusedConsoleTargetTest, DevFullIsAnErrorStop) {
  RunResult result = RunWith(Quoted() + " > /dev/full; echo status=$?");
  EXPECT_EQ(result.output, "status=255\n") << result.Describe();
}

// ctest-labels: needs-shell
TEST_P(RefusedConsoleTargetTest, AFullMediumKeepsWhatFitAndIsAnErrorStop) {
  // What the run writes when standard output takes everything.
  RunResult whole = folder.Run();
  ASSERT_EQ(whole.status, 0) << whole.Describe();
  ASSERT_GT(whole.output.size(), 100000u);
  folder.MakeFolder("full");
  // A tmpfs of 16 KiB in a mount namespace of the run's own, gone with it.
  RunResult result = RunWith(
      "unshare -rm sh -c 'mount -t tmpfs -o size=16k quilmar-test full || exit 3; " +
      Quoted() + " > full/out; echo status=$?; cp full/out seen'");
  std::string seen;
  if (result.output.find("status=") == std::string::npos) {
    // No mount namespace to be had: a file-size limit fills the file instead.
    result = RunWith(Quoted() + " > seen; echo status=$?", 16384);
  }
  EXPECT_EQ(result.output, "status=255\n") << result.Describe();
  seen = folder.ReadFile("seen");
  EXPECT_EQ(seen.size(), 16384u);
  EXPECT_TRUE(whole.output.starts_with(seen)) << "the bytes that fit are the run's own";
}

INSTANTIATE_TEST_SUITE_P(Devices, RefusedConsoleTargetTest, testing::Values("CONS:", "SCRN:"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, 4);
                         });

}  // namespace
}  // namespace testing_support
