#ifndef QUILMAR_RUN_BLOCK_CLASSIFIER_H_
#define QUILMAR_RUN_BLOCK_CLASSIFIER_H_

// The block classifier of the whole-line scan: which bytes of a 64-byte
// block are CR, LF, NUL or lead bytes, one bit a byte, with the widest
// registers the processor has, and the look at the processor that chooses
// them.

#include <cstddef>
#include <cstdint>

// The AVX2 and AVX-512 paths exist where the compiler targets x86; whether
// the processor has them is found at run time (host/processor.h).
#if defined(__x86_64__) || defined(__i386__)
#define QUILMAR_HAVE_AVX2_PATH 1
#endif
// The copy that expands the lines ended by a CR alone (VBMI2, with the
// 64-bit bit deposit and extract) exists where the compiler targets x86-64.
#if defined(__x86_64__)
#define QUILMAR_HAVE_EXPAND_PATH 1
#endif

namespace run {

// Bytes from this value up are lead bytes; 0x80 to 0xA0 are single bytes.
inline constexpr unsigned char kLeadThreshold = 0xA1;

// The classifier's unit: 64 bytes, one bit a byte.
inline constexpr std::size_t kClassifiedBlock = 64;

// Bit i set for the bytes of block[0, 64) that are CR, LF, NUL or lead bytes.
struct BlockBits {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t nul = 0;
  std::uint64_t lead = 0;

  friend bool operator==(const BlockBits&, const BlockBits&) = default;
};

// How many bytes the classifier takes at a time: one (the scalar twin of the
// others), 16 (SSE2), 32 (AVX2) or 64 (AVX-512). A width this build or this
// processor lacks is served by the widest narrower one it has, so every
// value may be asked for on every host; the bits are the same for all.
enum class BlockRegisters { Scalar, Sse2, Avx2, Avx512 };

// The bits of `count` whole blocks from `data` on, into bits[0, count).
void ClassifyBlocks(const unsigned char* data, std::size_t count, BlockRegisters registers,
                    BlockBits* bits);

// The bits of the first `size` bytes of `block` (below 64); the bits of the
// bytes behind them are clear. Reads only block[0, size).
BlockBits ClassifyPart(const unsigned char* block, std::size_t size);

}  // namespace run

#endif  // QUILMAR_RUN_BLOCK_CLASSIFIER_H_
