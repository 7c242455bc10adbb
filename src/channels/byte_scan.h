#ifndef QUILMAR_CHANNELS_BYTE_SCAN_H_
#define QUILMAR_CHANNELS_BYTE_SCAN_H_

// Finding the first of a few stop bytes in a run of bytes, 16 bytes at a
// time where the machine has SSE2, one at a time elsewhere. The item and
// line readers use it to skip over the plain bytes of a channel buffer.

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace channels {

// Up to four bytes that end a run of plain data; unused slots repeat a byte
// already in the set.
struct StopBytes {
  char byte[4];
};

inline constexpr StopBytes kLineStopBytes = {{'\r', '\n', '\0', '\0'}};

inline bool IsStopByte(char c, const StopBytes& stops) {
  return c == stops.byte[0] || c == stops.byte[1] || c == stops.byte[2] || c == stops.byte[3];
}

// The index of the first byte of data[0, size) that is in `stops`, or `size`.
// Never reads outside data[0, size). Inlined into each caller, so that the
// stop bytes are constants there.
[[gnu::always_inline]] inline std::size_t FindStop(const char* data, std::size_t size,
                                                   const StopBytes& stops) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i s0 = _mm_set1_epi8(stops.byte[0]);
  const __m128i s1 = _mm_set1_epi8(stops.byte[1]);
  const __m128i s2 = _mm_set1_epi8(stops.byte[2]);
  const __m128i s3 = _mm_set1_epi8(stops.byte[3]);
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s0), _mm_cmpeq_epi8(v, s1)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, s2), _mm_cmpeq_epi8(v, s3)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  if (i < size && size >= 16) {
    // The last few bytes: the 16 that end at `size`, less those seen already.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + size - 16));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s0), _mm_cmpeq_epi8(v, s1)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, s2), _mm_cmpeq_epi8(v, s3)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) >> (16 - (size - i));
    return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : size;
  }
#endif
  for (; i < size; ++i) {
    if (IsStopByte(data[i], stops)) return i;
  }
  return size;
}

// The index of the first CR, LF or NUL of data[0, size), or `size`: the
// bytes that end or change a line. All three are 0x0D or below, so one
// comparison finds the candidates, and the rare other control bytes among
// them (a tab, for instance) are passed over one by one.
[[gnu::always_inline]] inline std::size_t FindLineStop(const char* data, std::size_t size) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i highestStop = _mm_set1_epi8('\r');
  // Bit j set when data[at + j] <= 0x0D, for the 16 bytes at `at`.
  auto candidates = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, highestStop), v)));
  };
  auto firstStop = [&](std::size_t at, unsigned mask) -> std::size_t {
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t j = at + static_cast<unsigned>(std::countr_zero(mask));
      if (IsStopByte(data[j], kLineStopBytes)) return j;
    }
    return size;
  };
  if (size >= 64) {
    // Most lines are shorter than 64 bytes: their stop is found without a
    // loop whose length would depend on the line.
    const std::uint64_t mask = candidates(0) | std::uint64_t{candidates(16)} << 16 |
                               std::uint64_t{candidates(32)} << 32 |
                               std::uint64_t{candidates(48)} << 48;
    for (std::uint64_t rest = mask; rest != 0; rest &= rest - 1) {
      const std::size_t j = static_cast<unsigned>(std::countr_zero(rest));
      if (IsStopByte(data[j], kLineStopBytes)) return j;
    }
    i = 64;
  }
  for (; i + 16 <= size; i += 16) {
    const unsigned mask = candidates(i);
    if (mask != 0) {
      const std::size_t stop = firstStop(i, mask);
      if (stop != size) return stop;
    }
  }
  if (i < size && size >= 16) {
    // The last few bytes: the 16 that end at `size`, less those seen already.
    return firstStop(i, candidates(size - 16) >> (16 - (size - i)));
  }
#endif
  for (; i < size; ++i) {
    if (IsStopByte(data[i], kLineStopBytes)) return i;
  }
  return size;
}


// Bits for the CR, LF and NUL bytes of data[0, size), size at most 64.
struct LineEndBits {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t nul = 0;
};

inline LineEndBits LineEndBitsOf(const char* data, std::size_t size) {
  LineEndBits bits;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    auto bitsOf = [&](__m128i hit) {
      return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hit))} << i;
    };
    bits.cr |= bitsOf(_mm_cmpeq_epi8(v, cr));
    bits.lf |= bitsOf(_mm_cmpeq_epi8(v, lf));
    bits.nul |= bitsOf(_mm_cmpeq_epi8(v, zero));
  }
#endif
  for (; i < size; ++i) {
    bits.cr |= std::uint64_t{data[i] == '\r'} << i;
    bits.lf |= std::uint64_t{data[i] == '\n'} << i;
    bits.nul |= std::uint64_t{data[i] == '\0'} << i;
  }
  return bits;
}

// The length of the whole lines at the front of data[0, size) that are each
// ended by CR LF, with no other CR or LF and no NUL among them: the bytes up
// to and including the last CR LF before the first byte that breaks that
// shape (an LF without a CR before it, a CR without an LF after it, a NUL,
// or a CR as the last byte, whose next byte is not known yet). 0 when the
// first line is not of that shape. Looks at 64 bytes at a time.
inline std::size_t PlainLinesLength(const char* data, std::size_t size) {
  std::size_t end = 0;
  std::uint64_t crBeforeWord = 0;  // 1 when the byte before this word is a CR
  for (std::size_t base = 0; base < size; base += 64) {
    const std::size_t count = size - base < 64 ? size - base : 64;
    const LineEndBits bits = LineEndBitsOf(data + base, count);
    const std::uint64_t lfNext =
        count == 64 && base + 64 < size && data[base + 64] == '\n' ? std::uint64_t{1} << 63 : 0;
    const std::uint64_t crBefore = bits.cr << 1 | crBeforeWord;
    const std::uint64_t lfAfter = bits.lf >> 1 | lfNext;
    const std::uint64_t broken = bits.nul | (bits.lf & ~crBefore) | (bits.cr & ~lfAfter);
    // Every LF in front of the first broken byte ends a whole CR LF line.
    const std::uint64_t good = broken != 0 ? bits.lf & ((broken & (~broken + 1)) - 1) : bits.lf;
    if (good != 0) end = base + 64 - static_cast<std::size_t>(std::countl_zero(good));
    if (broken != 0) return end;
    crBeforeWord = bits.cr >> 63;
  }
  return end;
}

}  // namespace channels

#endif  // QUILMAR_CHANNELS_BYTE_SCAN_H_
