#include "run/reference_table.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The scalar twin of every faster way to the codes of plain items.
std::size_t CodesOfPlainItemsScalar(const char* at, std::size_t count, char* out) {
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

#if defined(__SSE2__)
// Eight items, 48 bytes, in three registers of 16 bytes. Every item starts
// at an even place, so each 16-bit lane holds either two digits of a code
// or a CR LF; the lanes of the line ends are every third one.
constexpr std::size_t kItemsAtOnce = 8;

// The 16 bytes from `at`, whose first byte lies `phase` lanes into an
// item (0, 1 or 2): the byte value of each lane's two digits, and whether
// all 16 bytes are as the plain shape has them.
inline bool LanesOfItems(const char* at, int phase, __m128i& values) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // The lanes of the line ends: lane i is one when (i + phase) % 3 == 2.
  alignas(16) static constexpr std::uint16_t kEndLanes[3][8] = {
      {0, 0, 0xFFFF, 0, 0, 0xFFFF, 0, 0},
      {0, 0xFFFF, 0, 0, 0xFFFF, 0, 0, 0xFFFF},
      {0xFFFF, 0, 0, 0xFFFF, 0, 0, 0xFFFF, 0}};
  const __m128i ends = _mm_load_si128(reinterpret_cast<const __m128i*>(kEndLanes[phase]));
  const __m128i crLf = _mm_set1_epi16(static_cast<short>('\r' | '\n' << 8));
  // Digits: v - '0' below 10; letters of either case: (v | 0x20) - 'a'
  // below 6, worth 10 more.
  const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  const __m128i isHex = _mm_or_si128(isDigit, isLetter);
  const __m128i isEnd = _mm_cmpeq_epi16(v, crLf);
  const __m128i ok = _mm_or_si128(_mm_andnot_si128(ends, isHex), _mm_and_si128(ends, isEnd));
  if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
  const __m128i nibbles =
      _mm_or_si128(_mm_and_si128(isDigit, digit),
                   _mm_andnot_si128(isDigit, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  // The first digit of a lane is its low byte, worth 16 times its value.
  const __m128i high = _mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0xFF)), 4);
  values = _mm_or_si128(high, _mm_srli_epi16(nibbles, 8));
  return true;
}

std::size_t CodesOfPlainItemsSse2(const char* at, std::size_t count, char* out) {
  std::size_t taken = 0;
  for (; count - taken >= kItemsAtOnce; taken += kItemsAtOnce, at += 48, out += 16) {
    __m128i lanes[3];
    if (!LanesOfItems(at, 0, lanes[0]) || !LanesOfItems(at + 16, 2, lanes[1]) ||
        !LanesOfItems(at + 32, 1, lanes[2])) {
      break;
    }
    // 24 lanes, a byte each; every third, a line end's, is left out.
    alignas(16) unsigned char bytes[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(lanes[0], lanes[1]));
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16), _mm_packus_epi16(lanes[2], lanes[2]));
    for (std::size_t item = 0; item < kItemsAtOnce; ++item) {
      std::memcpy(out + 2 * item, bytes + 3 * item, 2);
    }
  }
  return taken + CodesOfPlainItemsScalar(at, count - taken, out);
}
#endif

}  // namespace

std::size_t CodesOfPlainItems(const char* at, const char* end, std::size_t most, char* out) {
  const std::size_t whole = static_cast<std::size_t>(end - at) / 6;
  const std::size_t count = whole < most ? whole : most;
#if defined(__SSE2__)
  return CodesOfPlainItemsSse2(at, count, out);
#else
  return CodesOfPlainItemsScalar(at, count, out);
#endif
}

std::string_view ReferenceTable::Lookup(int k) const {
  if (k <= 0) RaiseError(error::kIllegalFunctionCall);
  // Positions 2k and 2k + 1, counted from 1.
  const std::size_t at = 2 * static_cast<std::size_t>(k) - 1;
  if (at + 2 > tableString_.size()) return {};
  return std::string_view(tableString_).substr(at, 2);
}

}  // namespace run
