#include "base/runtime_error.h"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ErrorMessages, EveryRowAndTheFallback) {
  struct Case {
    int code;
    const char* message;
  } cases[] = {
      {2, "Syntax error"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {10, "Duplicate definition"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {40, "Variable required"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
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
      {1, "Unprintable error"},
      {8, "Unprintable error"},
      {255, "Unprintable error"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorMessages(c.code), c.message) << "code " << c.code;
  int rows = 0;
  for (int code = 1; code <= 255; ++code) rows += HasErrorMessage(code) ? 1 : 0;
  EXPECT_EQ(rows, 43);
}

TEST(ReportLine, IsByteForByteTheReport) {
  RuntimeError error(61, CodeLocation{0x0A1B, 0x00FF});
  EXPECT_EQ(ReportLine(error),
            "\r\nDisk full in module QUILMAR  at address 0A1B:00FF\r\n");
  EXPECT_EQ(ReportLine(RuntimeError(99, CodeLocation{0xFFFF, 0})),
            "\r\nUnprintable error in module QUILMAR  at address FFFF:0000\r\n");
}

TEST(RaiseError, ThrowsTheCodeWithTheCallersLocation) {
  CodeLocation first;
  CodeLocation second;
  const int raisingLine = __LINE__ + 2;
  try {
    RaiseError(55);
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code, 55);
    first = error.location;
  }
  try {
    RaiseError(55);
  } catch (const RuntimeError& error) {
    second = error.location;
  }
  EXPECT_EQ(first.area, second.area) << "one source file, one area";
  EXPECT_EQ(first.position, raisingLine) << "the line of the raising step";
  EXPECT_NE(second.position, first.position);
  EXPECT_EQ(first.Text().size(), 9u);
}

}  // namespace
}  // namespace base
