/*
 * Checks the error messages, the report line and the location that a raised error carries. The
 * message table is compared over a whole range of codes, so a row added, lost or altered in that
 * range shows up. The location checks depend on how the raising lines are laid out in the source.
 */
#include "base/runtime_error.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/raised_code.h"

namespace base {
namespace {

using testing_support::ErrorOf;

// The whole message table, byte for byte: every code from 0 to 256 gives the
// message of its row, and a code without a row gives "Unprintable error" and
// has no row of its own.
TEST(ErrorMessages, EveryRowAndTheFallback) {
  const std::map<int, std::string> rows = {
      {2, "Syntax error"},
      {3, "Return without subroutine call"},
      {4, "Out of inline data"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {10, "Duplicate definition"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {19, "No resumption after error"},
      {20, "Resumption without error"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {40, "Variable required"},
      {50, "Record buffer overflow"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {56, "Record buffer in use"},
      {57, "Device I/O error"},
      {58, "File already exists"},
      {59, "Bad record length"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {69, "Communication-buffer overflow"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {73, "Feature unavailable"},
      {74, "Rename across disks"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {80, "Feature removed"},
  };
  // The range runs past both ends of the rows and through their gaps: 0, 8 and 256 have no row and
  // must give the fallback text.
  for (int code = 0; code <= 256; ++code) {
    const auto row = rows.find(code);
    const bool hasRow = row != rows.end();
    EXPECT_EQ(ErrorMessages(code), hasRow ? row->second : "Unprintable error") << "code " << code;
    EXPECT_EQ(HasErrorMessage(code), hasRow) << "code " << code;
  }
}

TEST(ReportLine, IsByteForByteTheReport) {
  // Both halves of the location print as four upper-case hex digits with leading zeros, so 0x00FF
  // becomes 00FF.
  RuntimeError error(61, CodeLocation{0x0A1B, 0x00FF});
  EXPECT_EQ(ReportLine(error),
            "\r\nDisk full in module QUILMAR  at address 0A1B:00FF\r\n");
  // A code without a row still gets a full report, and position 0 prints as 0000.
  EXPECT_EQ(ReportLine(RuntimeError(99, CodeLocation{0xFFFF, 0})),
            "\r\nUnprintable error in module QUILMAR  at address FFFF:0000\r\n");
}

TEST(RaiseError, ThrowsTheCodeWithTheCallersLocation) {
  // The raising step must stay on the very next line, or this number no longer matches.
  const int raisingLine = __LINE__ + 1;
  const std::optional<RuntimeError> raised = ErrorOf([] { RaiseError(55); });
  // Stands on a line of its own so that its position differs from the first one.
  const std::optional<RuntimeError> again = ErrorOf([] { RaiseError(55); });
  ASSERT_TRUE(raised && again);
  EXPECT_EQ(raised->code, 55);
  const CodeLocation first = raised->location;
  const CodeLocation second = again->location;
  EXPECT_EQ(first.area, second.area) << "one source file, one area";
  EXPECT_EQ(first.position, raisingLine) << "the line of the raising step";
  EXPECT_NE(second.position, first.position);
  // Four digits, a colon and four digits make 9 characters.
  EXPECT_EQ(first.Text().size(), 9u);
}

}  // namespace
}  // namespace base
