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

}  // namespace
}  // namespace testing_support
