#ifndef QUILMAR_BASE_ASCII_H_
#define QUILMAR_BASE_ASCII_H_

// Letter case of the ASCII letters only: bytes of 0x80 and above, and every
// other byte, are never changed or folded.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// `byte` with a to z as capitals.
constexpr char Capital(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - ('a' - 'A')) : byte;
}

// `byte` with A to Z as small letters.
constexpr char SmallLetter(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : byte;
}

// `text` with a to z as capitals, and with A to Z as small letters.
inline std::string Capitals(std::string_view text) {
  std::string folded(text);
  for (char& byte : folded) byte = Capital(byte);
  return folded;
}
inline std::string SmallLetters(std::string_view text) {
  std::string folded(text);
  for (char& byte : folded) byte = SmallLetter(byte);
  return folded;
}

// True when `a` and `b` are equal with the letter case of a to z ignored.
constexpr bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Capital(a[i]) != Capital(b[i])) return false;
  }
  return true;
}

}  // namespace base

#endif  // QUILMAR_BASE_ASCII_H_
