/*
 * Turns bytes and lists into printable text, and builds or trims the strings that tests compare.
 */
#include "support/texts.h"

#include <cstdio>

namespace testing_support {

std::string Escaped(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    // Unsigned, so that 0xE9 compares as 233 and prints as \xE9; a negative char would pass for a
    // control byte and widen to more digits.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n\n";  // keep the lines apart in the message as well
    } else if (c == '\\') {
      text += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

std::string Shown(const std::vector<std::string>& texts) {
  std::string shown;
  for (const std::string& text : texts) {
    // Brackets tell an empty list, shown as nothing, from a list of one empty text, shown as [].
    shown += "[";
    for (char c : text) {
      if (c == '\r') {
        shown += "<CR>";
      } else if (c == '\n') {
        shown += "<LF>";
      } else if (c == '\t') {
        shown += "<TAB>";
      } else if (c == '\0') {
        shown += "<NUL>";
      } else {
        shown += c;
      }
    }
    shown += "]";
  }
  return shown;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * bytes.size());
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::string Repeat(std::string_view piece, int count) {
  std::string text;
  // A count of zero or less gives an empty text.
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

std::string Row(std::string_view text, int columns) {
  std::string row(text);
  // resize also cuts: a text longer than the row loses its end, so the result has exactly the
  // asked number of bytes.
  row.resize(static_cast<std::size_t>(columns), ' ');
  return row;
}

std::string TrimRight(std::string_view text) {
  // Blanks alone are trimmed, so a final LF or tab protects the blanks before it. Empty or
  // all-blank text finds nothing and gives an empty result.
  std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

}  // namespace testing_support
