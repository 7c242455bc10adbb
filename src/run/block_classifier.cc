/*
 * Turns text into bit masks, 64 bytes at a time, so that later code can work on line ends, NULs
 * and lead bytes with integer operations instead of byte tests. ClassifyBlocks first lowers the
 * requested width to one that the processor has, then hands the whole run of blocks to one loop,
 * so the choice is made once a call and not once a block. ClassifyPart serves a shorter piece by
 * padding it to a full block. The paths must agree bit for bit, so a change to what counts as a
 * hit belongs in each of them. No state is kept between calls.
 */
#include "run/block_classifier.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(QUILMAR_HAVE_AVX2_PATH)
#include <immintrin.h>
#endif

#include "host/processor.h"

namespace run {

namespace {

constexpr std::size_t kBlock = kClassifiedBlock;

// The scalar twin of every classifier below, one byte at a time.
BlockBits BitsOf64Scalar(const unsigned char* block) {
  BlockBits bits;
  for (unsigned i = 0; i < kBlock; ++i) {
    bits.cr |= std::uint64_t{block[i] == '\r'} << i;
    bits.lf |= std::uint64_t{block[i] == '\n'} << i;
    bits.nul |= std::uint64_t{block[i] == 0} << i;
    // A byte 0xB0 at block[3] sets bit 3 of `lead`, and 0xA0 there sets nothing.
    bits.lead |= std::uint64_t{block[i] >= kLeadThreshold} << i;
  }
  return bits;
}

// Falls back to the scalar loop in a build without SSE2, so callers need no test of their own.
[[gnu::always_inline]] inline BlockBits BitsOf64(const unsigned char* block) {
  BlockBits bits;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(kLeadThreshold));
  for (unsigned q = 0; q < kBlock; q += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + q));
    auto bitsOf = [&](__m128i hit) {
      // The 16 hits of one load move to their place in the block: byte 5 of the load at q = 32
      // becomes bit 37.
      return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hit))} << q;
    };
    bits.cr |= bitsOf(_mm_cmpeq_epi8(v, cr));
    bits.lf |= bitsOf(_mm_cmpeq_epi8(v, lf));
    bits.nul |= bitsOf(_mm_cmpeq_epi8(v, zero));
    // v >= 0xA1, unsigned: the larger of v and 0xA1 is v itself.
    bits.lead |= bitsOf(_mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v));
  }
#else
  bits = BitsOf64Scalar(block);
#endif
  return bits;
}

#if defined(QUILMAR_HAVE_AVX2_PATH)
// The same with 32-byte registers.
__attribute__((target("avx2"))) void BitsOfBlocksAvx2(const unsigned char* data, std::size_t count,
                                                      BlockBits* bits) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  const __m256i threshold = _mm256_set1_epi8(static_cast<char>(kLeadThreshold));
  for (std::size_t b = 0; b < count; ++b) {
    const unsigned char* block = data + b * kBlock;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    auto join = [](__m256i lowHit, __m256i highHit) __attribute__((target("avx2"))) {
      // The mask comes back as a signed int, negative when byte 31 hits. Passing through 32
      // unsigned bits keeps that sign from filling bits 32 to 63, which belong to the high half.
      return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lowHit))} |
             std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(highHit))} << 32;
    };
    BlockBits& out = bits[b];
    out.cr = join(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr));
    out.lf = join(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf));
    out.nul = join(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(high, zero));
    out.lead = join(_mm256_cmpeq_epi8(_mm256_max_epu8(low, threshold), low),
                    _mm256_cmpeq_epi8(_mm256_max_epu8(high, threshold), high));
  }
}

// The same with 64-byte registers: one load and four masks a block.
__attribute__((target("avx512f,avx512bw"))) void BitsOfBlocksAvx512(const unsigned char* data,
                                                                   std::size_t count,
                                                                   BlockBits* bits) {
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i zero = _mm512_setzero_si512();
  const __m512i threshold = _mm512_set1_epi8(static_cast<char>(kLeadThreshold));
  for (std::size_t b = 0; b < count; ++b) {
    const __m512i v = _mm512_loadu_si512(data + b * kBlock);
    BlockBits& out = bits[b];
    out.cr = _mm512_cmpeq_epi8_mask(v, cr);
    out.lf = _mm512_cmpeq_epi8_mask(v, lf);
    out.nul = _mm512_cmpeq_epi8_mask(v, zero);
    // The compare is unsigned and yields the mask directly, so the detour through the maximum is
    // not needed here.
    out.lead = _mm512_cmpge_epu8_mask(v, threshold);
  }
}
#endif

}  // namespace

void ClassifyBlocks(const unsigned char* data, std::size_t count, BlockRegisters registers,
                    BlockBits* bits) {
#if defined(QUILMAR_HAVE_AVX2_PATH)
  // The order matters: a request for Avx512 lowered here to Avx2 must still pass the next test,
  // which may lower it to Sse2.
  if (registers == BlockRegisters::Avx512 && !host::ProcessorHasAvx512()) {
    registers = BlockRegisters::Avx2;
  }
  if (registers == BlockRegisters::Avx2 && !host::ProcessorHasAvx2()) registers = BlockRegisters::Sse2;
#endif
  switch (registers) {
#if defined(QUILMAR_HAVE_AVX2_PATH)
    case BlockRegisters::Avx512:
      BitsOfBlocksAvx512(data, count, bits);
      return;
    case BlockRegisters::Avx2:
      BitsOfBlocksAvx2(data, count, bits);
      return;
#endif
    case BlockRegisters::Scalar:
      for (std::size_t b = 0; b < count; ++b) bits[b] = BitsOf64Scalar(data + b * kBlock);
      return;
    // Takes Sse2 and, in a build without the AVX paths, requests for Avx2 and Avx512 too.
    default:
      for (std::size_t b = 0; b < count; ++b) bits[b] = BitsOf64(data + b * kBlock);
      return;
  }
}

BlockBits ClassifyPart(const unsigned char* block, std::size_t size) {
  // Padded with a byte that is none of the four, so the padding has no bits.
  unsigned char padded[kBlock];
  std::memset(padded, 'x', sizeof padded);
  // An empty part may come with a null pointer, which memcpy must not be given even for zero
  // bytes. A `size` above 64 would overrun `padded`. For the 3 bytes 'a', CR, LF the result is cr
  // = 2 and lf = 4.
  if (size != 0) std::memcpy(padded, block, size);
  return BitsOf64(padded);
}

}  // namespace run
