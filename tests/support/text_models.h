#ifndef QUILMAR_TESTS_SUPPORT_TEXT_MODELS_H_
#define QUILMAR_TESTS_SUPPORT_TEXT_MODELS_H_

// The line rules and the conversion rule written out one byte at a time,
// apart from the code under test, for the tests and the fuzzers to compare
// the reader and the converter against.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The lines of a source as the line reader delivers them: the text ends at
// the first 0x1A; a CR ends a line (an LF right after it is consumed); LFs are
// data, and so is one CR right after them; NUL bytes are dropped.
std::vector<std::string> ModelLines(std::string_view source);

// `line` converted with the TableString `tableString` (a blank, then two bytes
// a code) one position at a time: bytes below 0xA1 stay, a lead byte and the
// byte after it become the code of their GbIndex, or "??" beyond the table's
// last code. Nothing where the conversion stops (a lead byte at the end of the
// line, or a GbIndex of 0 or less).
std::optional<std::string> ModelConvert(std::string_view tableString, std::string_view line);

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_TEXT_MODELS_H_
