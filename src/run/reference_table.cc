#include "run/reference_table.h"

#include <cstdint>

#include "base/runtime_error.h"

namespace run {

using base::RaiseError;
namespace error = base::error;

namespace {

// The value of every byte as a hex digit, -1 for a byte that is none; a
// table, since digits and letters come mixed and branches would mispredict.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int b = 0; b < 256; ++b) value[b] = -1;
    for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
      value['A' + d] = static_cast<signed char>(10 + d);
      value['a' + d] = static_cast<signed char>(10 + d);
    }
  }
};
constexpr HexDigits kHexDigits;

int HexDigitValue(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

}  // namespace

CodeBytes CodeOfItem(std::string_view item) {
  // The last two characters joined in front of the first two: at most four.
  char joined[4];
  std::size_t size = 0;
  const std::string_view right = item.size() <= 2 ? item : item.substr(item.size() - 2);
  const std::string_view left = item.substr(0, 2);
  for (char c : right) joined[size++] = c;
  for (char c : left) joined[size++] = c;

  std::size_t at = 0;
  bool negative = false;
  bool hasSign = false;
  if (size > 0 && (joined[0] == '+' || joined[0] == '-')) {
    negative = joined[0] == '-';
    hasSign = true;
    at = 1;
  }
  unsigned value = 0;
  std::size_t digits = 0;
  for (; at < size; ++at, ++digits) {
    const int digit = HexDigitValue(joined[at]);
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  if (at < size && joined[at] == '@') RaiseError(error::kTypeMismatch);
  // A sign with no digit behind it reads as no number at all: the code 0x00 0x00.
  if (hasSign && digits == 0) return {'\0', '\0'};
  const auto v = static_cast<std::uint16_t>(negative ? 0x10000u - value : value);
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

bool CodeOfPlainItem(const char* at, CodeBytes& code) {
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    digits[i] = HexDigitValue(at[i]);
    if (digits[i] < 0) return false;
  }
  if (at[4] != '\r' || at[5] != '\n') return false;
  // The last two characters joined in front of the first two.
  code.low = static_cast<char>(digits[0] << 4 | digits[1]);
  code.high = static_cast<char>(digits[2] << 4 | digits[3]);
  return true;
}

std::size_t CodesOfPlainItems(const char* at, const char* end, std::size_t most, char* out) {
  const std::size_t whole = static_cast<std::size_t>(end - at) / 6;
  const std::size_t count = whole < most ? whole : most;
  std::size_t taken = 0;
  // One test for the four digits together: a byte that is none has -1.
  for (; taken < count; ++taken, at += 6, out += 2) {
    const int d0 = HexDigitValue(at[0]);
    const int d1 = HexDigitValue(at[1]);
    const int d2 = HexDigitValue(at[2]);
    const int d3 = HexDigitValue(at[3]);
    if ((d0 | d1 | d2 | d3) < 0 || at[4] != '\r' || at[5] != '\n') break;
    out[0] = static_cast<char>(d0 << 4 | d1);
    out[1] = static_cast<char>(d2 << 4 | d3);
  }
  return taken;
}

std::string_view ReferenceTable::Lookup(int k) const {
  if (k <= 0) RaiseError(error::kIllegalFunctionCall);
  // Positions 2k and 2k + 1, counted from 1.
  const std::size_t at = 2 * static_cast<std::size_t>(k) - 1;
  if (at + 2 > tableString_.size()) return {};
  return std::string_view(tableString_).substr(at, 2);
}

}  // namespace run
