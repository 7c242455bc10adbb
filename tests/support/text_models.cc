/*
 * Gives plain reference results for splitting a source into lines and for converting a line
 * through a table. Both functions walk their input byte by byte and keep no state between calls.
 */
#include "support/text_models.h"

#include <cstddef>

namespace testing_support {

std::vector<std::string> ModelLines(std::string_view source) {
  const std::string_view text = source.substr(0, source.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string line;
    bool afterLineFeed = false;
    while (i < text.size()) {
      const char c = text[i++];
      if (c == '\r' && !afterLineFeed) {
        if (i < text.size() && text[i] == '\n') ++i;
        break;
      }
      // A dropped NUL resets this too: in LF, NUL, CR the CR ends the line, while in LF, CR it is
      // data.
      afterLineFeed = c == '\n';
      if (c != '\0') line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

std::optional<std::string> ModelConvert(std::string_view tableString, std::string_view line) {
  std::string out(line.size(), ' ');
  // With its leading blank a table of n codes has 2n + 1 bytes, and the division drops the odd
  // one.
  const std::size_t codeCount = tableString.size() / 2;
  for (std::size_t j = 0; j < line.size();) {
    const int c = static_cast<unsigned char>(line[j]);
    if (c < 161) {
      out[j] = line[j];
      ++j;
      continue;
    }
    if (j + 1 == line.size()) return std::nullopt;
    const int t = static_cast<unsigned char>(line[j + 1]);
    const int k = (c - 161) * 94 + (t - 160);
    if (k <= 0) return std::nullopt;
    if (static_cast<std::size_t>(k) > codeCount) {
      out[j] = '?';
      out[j + 1] = '?';
    } else {
      // Bytes 0xB0 0xA1 give k = 15 * 94 + 1 = 1411, so the code is at 2821 and 2822.
      out[j] = tableString[2 * static_cast<std::size_t>(k) - 1];
      out[j + 1] = tableString[2 * static_cast<std::size_t>(k)];
    }
    j += 2;
  }
  return out;
}

}  // namespace testing_support
