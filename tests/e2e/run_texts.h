#ifndef QUILMAR_TESTS_E2E_RUN_TEXTS_H_
#define QUILMAR_TESTS_E2E_RUN_TEXTS_H_

// The program's own screen texts as they stand in a transcript on redirected
// standard output, and a tiny reference table, for the end-to-end tests.

#include <cstdio>
#include <string>
#include <string_view>

namespace testing_support {

// The two lines the run opens with.
inline const std::string kOpeningLines =
    "OPEN & READ REFERENCE TABLE - 'GB-BIG5.TAB'\r\nWAIT...\r\n";

inline const std::string kTableNotFound = "REFERENCE FILE 'GB-BIG5.TAB' NOT FOUND\r\n";

// The dialog's first three rows. The hyphens leave the output column past
// the end of the row, so the first counter brings the line end after them.
inline const std::string kDialogHead =
    " \r\n       input file name (if file name is '0' then end of input job)\r\n" +
    std::string(80, '-') + "\r\n";

inline constexpr std::string_view kSourcePrompt = "input SOURCE file name : ";
inline constexpr std::string_view kTargetPrompt = "input TARGET file name : ";

// One answered dialog row: counter, dot, prompt, the entered line, line end.
// `format` with `n` in it, as snprintf makes it: a numbered file name.
inline std::string Numbered(const char* format, int n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

inline std::string SourceRow(int n, std::string_view typed) {
  return " " + std::to_string(n) + " ." + std::string(kSourcePrompt) + std::string(typed) + "\r\n";
}
inline std::string TargetRow(int n, std::string_view typed) {
  return " " + std::to_string(n) + " ." + std::string(kTargetPrompt) + std::string(typed) + "\r\n";
}

// The job lines of the conversion phase, with the names as given.
inline std::string ConvertLine(int n, std::string_view shownSource, std::string_view shownTarget) {
  return " " + std::to_string(n) + " . Convert " + std::string(shownSource) + "  to  " +
         std::string(shownTarget) + "\r\n";
}
inline std::string MissingLine(int n, std::string_view source) {
  return " " + std::to_string(n) + " . ** file " + std::string(source) + " does not exist! **\r\n";
}

// A table of two codes: GB A1A1 gives A4A1, GB A1A2 gives A4A2; every later
// pair lies beyond the table and gives "??".
inline const std::string kTinyTable = "A4A1\r\nA4A2\r\n";

}  // namespace testing_support

#endif  // QUILMAR_TESTS_E2E_RUN_TEXTS_H_
