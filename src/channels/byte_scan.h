#ifndef QUILMAR_CHANNELS_BYTE_SCAN_H_
#define QUILMAR_CHANNELS_BYTE_SCAN_H_

// Finding the first of a few stop bytes in a run of bytes, 16 bytes at a
// time where the machine has SSE2, one at a time elsewhere. The item and
// line readers use it to skip over the plain bytes of a channel buffer.

#include <bit>
#include <cstddef>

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

}  // namespace channels

#endif  // QUILMAR_CHANNELS_BYTE_SCAN_H_
