#include "run/line_converter.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(QUILMAR_HAVE_AVX2_PATH)
#include <immintrin.h>
#endif

#include "base/runtime_error.h"
#include "host/processor.h"
#include "run/block_classifier.h"

namespace run {

using base::RaiseError;
namespace error = base::error;

namespace {

// A line is handled in blocks of up to 64 bytes, one bit per byte.
constexpr std::size_t kBlock = kClassifiedBlock;
constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
// Whole lines wait for their copy with LFs (when they have lone CRs) for at
// most this many blocks.
constexpr std::size_t kCopyBlocks = 64;

// Bit i set when line[start + i] is a lead byte, for i below `size` (at
// most 64). The bytes before `start` may be read (and are not used), so that
// the last few bytes of a line take one load.
std::uint64_t LeadBits(const unsigned char* line, std::size_t start, std::size_t size) {
  const unsigned char* bytes = line + start;
  std::uint64_t bits = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(kLeadThreshold));
  auto leadMask = [&](const unsigned char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // v >= 0xA1, unsigned: the larger of v and 0xA1 is v itself.
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v))));
  };
  if (size >= 16) {
    // Four loads, the last ones moved back so as to end at `size` at the
    // latest: no loop whose length depends on the line. Loads that overlap
    // give the same bits twice.
    for (std::size_t q = 0; q < kBlock; q += 16) {
      const std::size_t at = q < size - 16 ? q : size - 16;
      bits |= leadMask(bytes + at) << at;
    }
    return bits;
  }
  if (start + size >= 16) {
    // The 16 bytes that end at `size`, in the line's last block; the bits
    // of the bytes before `start` go.
    return leadMask(bytes + size - 16) >> (16 - size);
  }
  if (size >= 8) {
    // A short line of 8 to 15 bytes: its first 8 and its last 8 bytes.
    auto leadMask8 = [&](const unsigned char* at) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
      return static_cast<std::uint64_t>(static_cast<unsigned>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v)))) & 0xFF;
    };
    return leadMask8(bytes) | (leadMask8(bytes + size - 8) << (size - 8));
  }
#endif
  for (; i < size; ++i) bits |= static_cast<std::uint64_t>(bytes[i] >= kLeadThreshold) << i;
  return bits;
}

// Of the lead bytes `leads` of a block, the ones that start a pair: in every
// run of lead bytes the first, third, fifth, ... (the others are trail bytes).
// A run begins after a byte that starts no pair, so runs do not depend on
// each other. REQUIRES: bit 0 is clear when byte 0 is the trail of a pair
// that began in the previous block.
std::uint64_t PairStarts(std::uint64_t leads) {
  const std::uint64_t runStarts = leads & ~(leads << 1);
  // Adding a run's start bit to the run clears the whole run; so the runs
  // that begin at an even position are those that the sum takes away.
  const std::uint64_t evenRuns = leads & ~(leads + (runStarts & kEvenBits));
  const std::uint64_t oddRuns = leads & ~evenRuns;
  return (evenRuns & kEvenBits) | (oddRuns & ~kEvenBits);
}

// The bit of the first of the pairs that start at the bits of `starts` in
// `block` whose GbIndex is 0 or less, or 0 when none has.
// REQUIRES: each has its trail byte.
std::uint64_t FirstBadPair(const unsigned char* block, std::uint64_t starts) {
  for (; starts != 0; starts &= starts - 1) {
    const auto at = static_cast<unsigned>(std::countr_zero(starts));
    if (GbIndex(block[at], block[at + 1]) <= 0) return std::uint64_t{1} << at;
  }
  return 0;
}

// The number of set bits, without the library call that std::popcount makes
// where the processor's own instruction may not be used.
inline int BitCount(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ULL;
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
}

// The position of the lowest set bit. REQUIRES: bits != 0 (so no test of
// zero, which std::countr_zero makes where the processor's own instruction
// may not be used).
[[gnu::always_inline]] inline unsigned LowestBit(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_ctzll(bits));
}

// The code of a pair stands in the slot of its trail byte times 256 plus
// its lead byte: the same on every byte order, and where a word's low byte
// comes first in memory (as on x86), the pair's two bytes loaded as one word
// are the slot, with no turn of the bytes. Only the columns of lead bytes (0xA1 on) are ever
// looked up, so only they are filled; the codes of the pairs of real text
// lie about as close together as in a table of lead rows.
constexpr std::size_t kPairCodes = 0x10000;
[[gnu::always_inline]] inline std::size_t PairSlotOf(unsigned char lead, unsigned char trail) {
  return static_cast<std::size_t>(trail) << 8 | lead;
}
[[gnu::always_inline]] inline std::size_t PairSlot(const unsigned char* pair) {
  return PairSlotOf(pair[0], pair[1]);
}

// The replace loop: converts the pairs that start at the set bits of
// `starts` in the 64 bytes from `block` on (a pair at bit 63 takes the byte
// after them), with the codes `codes`. One loop over the bits, with no branch
// on the bytes, so the lookups overlap.
[[gnu::always_inline]] inline void ReplacePairs(const std::uint16_t* codes, unsigned char* block,
                                                std::uint64_t starts) {
  // The block's address is made opaque, so that it stays in one register
  // through the loop rather than being rebuilt from its parts at every pair.
  __asm__("" : "+r"(block));
  for (; starts != 0; starts &= starts - 1) {
    unsigned char* pair = block + LowestBit(starts);
    std::memcpy(pair, codes + PairSlot(pair), 2);
  }
}

// What the bits of one block say about its lines, given what the blocks
// before it left open: a pair whose trail is the block's first byte, a CR
// that is the byte before the block.
struct BlockLines {
  std::uint64_t starts = 0;  // the pair starts
  // The last byte of each line end in front of `rare`: the LF of a CR LF, or
  // a CR alone.
  std::uint64_t ends = 0;
  std::uint64_t loneCrs = 0;  // those of `ends` that are a CR alone
  std::uint64_t rare = 0;     // the bytes of shapes that only the line rules take
};

class LineScan {
 public:
  // `count` bytes of the block (below 64 only at the text's end); `next` is
  // the byte after it when `last` is false.
  [[gnu::always_inline]] BlockLines Next(const unsigned char* block, const BlockBits& bits,
                                         std::size_t count, bool last, unsigned char next) {
    BlockLines lines;
    const std::uint64_t lastBit = std::uint64_t{1} << (count - 1);
    const std::uint64_t leads = bits.lead & ~trailFirst_;
    lines.starts = PairStarts(leads);
    const std::uint64_t crBefore = bits.cr << 1 | crBeforeBlock_;
    const std::uint64_t lfAfter = bits.lf >> 1 | (!last && next == '\n' ? lastBit : 0);
    // At the end of the text a CR at the last byte stays open (an LF may
    // follow), and so does a pair whose trail is still to come: the line is
    // not known to be whole.
    const std::uint64_t crOpen = last ? bits.cr & lastBit : 0;
    std::uint64_t rare = bits.nul | (bits.lf & ~crBefore) |
                         (((lines.starts << 1) | trailFirst_) & bits.cr);
    // A pair whose trail is no lead byte may have a GbIndex of 0 or less.
    // The trail of a pair at the block's last byte is `next` (many blocks of
    // Chinese prose end in a lead byte, too many for a look of their own);
    // at the text's end that pair stays open.
    const bool lastTrailIsLead = last || next >= kLeadThreshold;
    const std::uint64_t loneLeads =
        lines.starts & ~(leads >> 1) & ~(lastTrailIsLead ? lastBit : 0);
    if (loneLeads != 0) [[unlikely]] rare |= FirstBadPair(block, loneLeads);
    trailFirst_ = count == kBlock ? lines.starts >> 63 : 0;
    crBeforeBlock_ = bits.cr >> 63;
    lines.loneCrs = bits.cr & ~lfAfter & ~crOpen;
    lines.ends = (bits.lf & crBefore) | lines.loneCrs;
    if (rare != 0) {
      const std::uint64_t before = (rare & (~rare + 1)) - 1;
      lines.ends &= before;
      lines.loneCrs &= before;
    }
    lines.rare = rare;
    return lines;
  }

 private:
  std::uint64_t trailFirst_ = 0;     // 1 when the block begins with a pair's trail
  std::uint64_t crBeforeBlock_ = 0;  // 1 when the byte before the block is a CR
};

// Copies text[from, to) to `out` with an LF after each lone CR of the
// range, whose bits stand in `lones` (one word a block of text, in a ring of
// ringMask + 1 words), and returns the end of what it wrote. `from` is a
// block's start. The pieces are short (a line each), so they go in steps of
// 64 bytes rather than through a call each: the last step runs past the
// piece, and what it writes there is written again by what comes after, so
// `out` has 64 bytes of room behind the copy. It reads no further than
// text[readable), so the pieces that end closer to it are copied exactly.
constexpr std::size_t kCopyStep = 64;
char* CopyWithLineFeeds(const char* text, std::size_t from, std::size_t to,
                        const std::uint64_t* lones, std::size_t ringMask, std::size_t readable,
                        char* out) {
  std::size_t pieceFrom = from;
  for (std::size_t at = from; at < to; at += kBlock) {
    std::uint64_t crs = lones[(at / kBlock) & ringMask];
    if (to - at < kBlock) crs &= (std::uint64_t{1} << (to - at)) - 1;
    for (; crs != 0; crs &= crs - 1) {
      const std::size_t cr = at + LowestBit(crs);
      const std::size_t piece = cr + 1 - pieceFrom;
      if (cr + kCopyStep < readable) {
        // One step at least, with no test before it: most lines take one.
        std::size_t step = 0;
        do {
          std::memcpy(out + step, text + pieceFrom + step, kCopyStep);
          step += kCopyStep;
        } while (step < piece);
      } else {
        std::memcpy(out, text + pieceFrom, piece);
      }
      out += piece;
      *out++ = '\n';
      pieceFrom = cr + 1;
    }
  }
  std::memcpy(out, text + pieceFrom, to - pieceFrom);
  return out + (to - pieceFrom);
}

#if defined(QUILMAR_HAVE_EXPAND_PATH)
// Half a block, the 32 bytes at the front of `bytes`, written at `out` with
// an LF after each byte whose bit is set in `crs`, by one expand: the mask
// of the 64 bytes stored holds a 1 for each byte of the half and a 0 for
// each LF. The half's bits are spread to two bits a byte, the even one
// always set and the odd one set for a lone CR; the bits of kEvenBits at
// the set ones are that mask. The bytes behind the half's 32 + popcount(crs)
// are LFs, written over by what comes after. Returns the end of the half.
[[gnu::always_inline]] inline __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt")))
char* ExpandHalf(__m512i bytes, std::uint32_t crs, __m512i lineFeeds, char* out) {
  const std::uint64_t spread = kEvenBits | _pdep_u64(crs, ~kEvenBits);
  const __mmask64 keep = _pext_u64(kEvenBits, spread);
  _mm512_storeu_si512(out, _mm512_mask_expand_epi8(lineFeeds, keep, bytes));
  return out + 32 + __builtin_popcount(crs);
}

// The 32 bytes from `at` on, at the front of a register.
[[gnu::always_inline]] inline __attribute__((target("avx512f"))) __m512i HalfAt(const char* at) {
  return _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
}

// CopyWithLineFeeds with a vector step a block, where the processor has the
// byte expand of VBMI2: the block's two halves are expanded into the copy
// with a hole after each lone CR, filled with an LF. Each store takes 64
// bytes, and begins no further than 32 bytes before the copy's end (so 64
// bytes of room behind the copy suffice). Reads text[from, to) and nothing
// else.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt"))) char* ExpandWithLineFeeds(
    const char* text, std::size_t from, std::size_t to, const std::uint64_t* lones,
    std::size_t ringMask, char* out) {
  const __m512i lineFeeds = _mm512_set1_epi8('\n');
  std::size_t at = from;
  for (; to - at >= kBlock; at += kBlock) {
    const std::uint64_t crs = lones[(at / kBlock) & ringMask];
    out = ExpandHalf(HalfAt(text + at), static_cast<std::uint32_t>(crs), lineFeeds, out);
    out = ExpandHalf(HalfAt(text + at + 32), static_cast<std::uint32_t>(crs >> 32), lineFeeds,
                     out);
  }
  if (const std::size_t rest = to - at; rest != 0) {
    // The front of a block: only its bytes are read, and its second half is
    // stored only when they reach into it.
    const std::uint64_t front = (std::uint64_t{1} << rest) - 1;
    const std::uint64_t crs = lones[(at / kBlock) & ringMask] & front;
    char* const end = out + rest + __builtin_popcountll(crs);
    out = ExpandHalf(_mm512_maskz_loadu_epi8(front, text + at), static_cast<std::uint32_t>(crs),
                     lineFeeds, out);
    if (rest > 32) {
      ExpandHalf(_mm512_maskz_loadu_epi8(front >> 32, text + at + 32),
                 static_cast<std::uint32_t>(crs >> 32), lineFeeds, out);
    }
    out = end;
  }
  return out;
}
#endif

}  // namespace

LineConverter::LineConverter(const ReferenceTable& table, ScanWidth width)
    : pairCodes_(new std::uint16_t[kPairCodes]), width_(width) {
  // Positions 2k and 2k + 1 of the TableString (counted from 1) hold the
  // code of GbIndex k. Along the row of one lead byte GbIndex grows by one
  // with the trail byte, so the row's codes stand side by side in the
  // TableString: each row takes one stretch of it, with "??" on both sides.
  const std::string& tableString = table.tableString();
  const int codes = table.codeCount();
  std::uint16_t noCode;
  std::memcpy(&noCode, kNoCode.data(), 2);
  std::uint16_t row[0x100];
  for (int lead = kLeadThreshold; lead <= 0xFF; ++lead) {
    const int atTrailZero = GbIndex(lead, 0);
    // The trail bytes whose GbIndex lies in 1 .. codes: from `first` up to
    // before `last`.
    const int first = std::clamp(1 - atTrailZero, 0, 0x100);
    const int last = std::clamp(codes + 1 - atTrailZero, first, 0x100);
    std::fill(row, row + first, noCode);
    if (last > first) {
      std::memcpy(row + first, tableString.data() + 2 * (atTrailZero + first) - 1,
                  2 * static_cast<std::size_t>(last - first));
    }
    std::fill(row + last, row + 0x100, noCode);
    // The row goes into the lead byte's column.
    for (std::size_t trail = 0; trail < 0x100; ++trail) {
      pairCodes_[PairSlotOf(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))] =
          row[trail];
    }
  }
}

bool LineConverter::WideScanAvailable() {
  return host::ProcessorHasAvx2();
}

bool LineConverter::WidestScanAvailable() {
  return host::ProcessorHasAvx512();
}

bool LineConverter::ExpandCopyAvailable() {
#if defined(QUILMAR_HAVE_EXPAND_PATH)
  return host::ProcessorHasAvx512Vbmi2();
#else
  return false;
#endif
}

void LineConverter::Convert(std::string_view line, std::string& output) const {
  output.assign(line);
  ConvertInPlace(output);
}

// Single bytes stay where they are, so only the pairs are written. Each
// block's pair starts come from its lead bytes at once (PairStarts), and the
// pairs are then replaced one after another without a branch on the bytes.
//
// Only a pair whose trail byte is no lead byte can stop the run: a GbIndex
// of 0 or less needs a trail of 0xA0 or below, and a lead byte at the end of
// the line has no trail at all. Such pairs are rare, and they are looked at
// on their own before the block is written. A bad pair stands before the
// last byte, so it is raised before a lead byte at the end would be.
void LineConverter::ConvertInPlace(std::string& line) const {
  if (!ConvertSpan(reinterpret_cast<unsigned char*>(line.data()), line.size())) {
    RaiseError(error::kIllegalFunctionCall);
  }
}

bool LineConverter::ConvertSpan(unsigned char* bytes, std::size_t size) const {
  std::uint64_t trailFirst = 0;  // 1 when a block begins with a trail byte
  for (std::size_t base = 0; base < size; base += kBlock) {
    const std::size_t blockSize = size - base < kBlock ? size - base : kBlock;
    unsigned char* block = bytes + base;
    const std::uint64_t leads = LeadBits(bytes, base, blockSize) & ~trailFirst;
    std::uint64_t starts = PairStarts(leads);
    trailFirst = blockSize == kBlock ? starts >> 63 : 0;
    // The pairs whose next byte in this block is no lead byte (and one that
    // starts at the block's last byte, whose trail lies beyond the block).
    std::uint64_t loneLeads = starts & ~(leads >> 1);
    if (loneLeads != 0) [[unlikely]] {
      bool leadAtEnd = false;
      if (base + blockSize == size) {
        const std::uint64_t last = std::uint64_t{1} << (blockSize - 1);
        leadAtEnd = (starts & last) != 0;
        loneLeads &= ~last;
      }
      if (FirstBadPair(block, loneLeads) != 0 || leadAtEnd) return false;
    }
    ReplacePairs(pairCodes_.get(), block, starts);
  }
  return true;
}

namespace {

// The replace loop run on each block as its pairs are known to lie in whole
// lines.
struct ReplaceEachBlock {
  [[gnu::always_inline]] void Block(const std::uint16_t* codes, unsigned char* bytes,
                                    std::size_t at, std::uint64_t starts) {
    ReplacePairs(codes, bytes + at, starts);
  }
  void Flush(const std::uint16_t*, unsigned char*) {}
};

#if defined(QUILMAR_HAVE_AVX2_PATH)
// The same pairs replaced in batches: the places of each block's pairs are
// appended to a list, 16 at a time by a compress in a 64-byte register, and
// the list is replaced in one loop once it holds a batch, so that the loop's
// end, which no branch predictor foresees, comes once a batch rather than
// once a block.
class ReplaceInBatches {
 public:
  __attribute__((target("avx512f,bmi,popcnt"))) void Block(const std::uint16_t* codes,
                                                           unsigned char* bytes, std::size_t at,
                                                           std::uint64_t starts) {
    const __m512i places =
        _mm512_add_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(static_cast<int>(at)));
    for (int q = 0; q < 4; ++q) {
      const auto lanes = static_cast<__mmask16>(starts >> (16 * q));
      // All 16 lanes are stored; those behind the pairs are written over next.
      _mm512_storeu_si512(places_ + count_,
                          _mm512_maskz_compress_epi32(
                              lanes, _mm512_add_epi32(places, _mm512_set1_epi32(16 * q))));
      count_ += static_cast<unsigned>(__builtin_popcount(lanes));
    }
    if (count_ >= kBatch) Flush(codes, bytes);
  }

  // The count is held in a register: the pairs' stores could be stores to
  // it, so read from the member it would be read again at every pair.
  [[gnu::noinline]] __attribute__((target("bmi,popcnt"))) void Flush(const std::uint16_t* codes,
                                                                   unsigned char* bytes) {
    const std::size_t count = count_;
    const std::uint32_t* places = places_;
    for (std::size_t i = 0; i < count; ++i) {
      unsigned char* pair = bytes + places[i];
      std::memcpy(pair, codes + PairSlot(pair), 2);
    }
    count_ = 0;
  }

 private:
  static constexpr std::size_t kBatch = 1024;
  std::size_t count_ = 0;
  std::uint32_t places_[kBatch + 64];
};
#endif

// The copy with an LF after each lone CR, made a line at a time.
struct CopyInPieces {
  [[gnu::always_inline]] char* operator()(const char* text, std::size_t from, std::size_t to,
                                          const std::uint64_t* lones, std::size_t ringMask,
                                          std::size_t readable, char* out) const {
    return CopyWithLineFeeds(text, from, to, lones, ringMask, readable, out);
  }
};

#if defined(QUILMAR_HAVE_EXPAND_PATH)
// The same made a block at a time, with the byte expand.
struct CopyByExpand {
  [[gnu::always_inline]] char* operator()(const char* text, std::size_t from, std::size_t to,
                                          const std::uint64_t* lones, std::size_t ringMask,
                                          std::size_t, char* out) const {
    return ExpandWithLineFeeds(text, from, to, lones, ringMask, out);
  }
};
#endif

// ConvertWholeLines with the codes `codes` and the block classifier's
// `registers`, the pairs replaced by `replace` and the copy with LFs made by
// `copy`; compiled once for each set of processor instructions.
template <typename Replace, typename Copy>
[[gnu::always_inline]] inline WholeLines WholeLinesWith(const std::uint16_t* codes, char* text,
                                                        std::size_t size,
                                                        const LineLimits& limits,
                                                        ConvertScratch& scratch,
                                                        BlockRegisters registers,
                                                        Replace& replace, const Copy& copy) {
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  scratch.longLines.clear();
  // The pairs of a block are converted once its lines are known to be whole:
  // until then its pair starts wait in the ring, from pendingBlock on. The
  // open line is never longer than limits.longestLine, so the ring holds
  // every block it spans.
  const std::size_t ringBlocks = std::bit_ceil(std::min(size, limits.longestLine) / kBlock + 4);
  if (scratch.blockStarts.size() < ringBlocks) scratch.blockStarts.resize(ringBlocks);
  std::uint64_t* pending = scratch.blockStarts.data();
  const std::size_t ringMask = ringBlocks - 1;
  std::size_t pendingBlock = 0;  // the first block whose pairs are not all converted
  std::size_t lineStart = 0;     // where the line being scanned begins

  // Converts the pairs of the blocks that end at `lineStart` or before it:
  // they lie in whole lines.
  auto convertWholeBlocks = [&] {
    const std::size_t lineBlock = lineStart / kBlock;
    for (; pendingBlock < lineBlock; ++pendingBlock) {
      replace.Block(codes, bytes, pendingBlock * kBlock, pending[pendingBlock & ringMask]);
    }
  };
  // Converts all the pairs in front of `lineStart`, those of the block it
  // lies in too. Done only where the lines are handed on, as the block's
  // other pairs are then converted in a call of their own.
  auto convertWholeLines = [&] {
    convertWholeBlocks();
    if (const std::size_t into = lineStart % kBlock; into != 0) {
      std::uint64_t& starts = pending[pendingBlock & ringMask];
      const std::uint64_t before = (std::uint64_t{1} << into) - 1;
      replace.Block(codes, bytes, pendingBlock * kBlock, starts & before);
      starts &= ~before;
    }
  };
  std::size_t loneBefore = 0;  // lone CRs in the lines before lineStart
  // Once a line ends in a CR alone, what is written is a copy with an LF
  // after each such CR, made a few kilobytes at a time, by whole blocks,
  // while the lines are still in the cache. The bits of each block's lone
  // CRs wait in a ring of their own, which holds the blocks of the longest
  // line and those of a copy's step. The copy holds at most loneLimit more
  // bytes than the text; lines past that are left to the line rules, one at
  // a time.
  const std::size_t loneLimit = ConvertScratch::LoneCrLimit(size);
  const std::size_t loneRingBlocks =
      std::bit_ceil(std::min(size, limits.longestLine) / kBlock + 4 + kCopyBlocks);
  if (scratch.blockLoneCrs.size() < loneRingBlocks) {
    scratch.blockLoneCrs.resize(loneRingBlocks);
  }
  std::uint64_t* lones = scratch.blockLoneCrs.data();
  const std::size_t loneRingMask = loneRingBlocks - 1;
  bool copying = false;
  char* out = nullptr;          // the end of the copy
  std::size_t copiedBlock = 0;  // the text before this block is copied
  // Copies the text from copiedBlock up to `to`, whose pairs are converted.
  auto copyUpTo = [&](std::size_t to) {
    replace.Flush(codes, bytes);
    out = copy(text, copiedBlock * kBlock, to, lones, loneRingMask, size, out);
    copiedBlock = to / kBlock;
  };
  // The copy begins with the text in front of the line at hand, which has
  // no lone CR.
  auto startCopy = [&] {
    copying = true;
    scratch.written.resize(ConvertScratch::WrittenCapacity(size));
    replace.Flush(codes, bytes);
    std::memcpy(scratch.written.data(), text, pendingBlock * kBlock);
    out = scratch.written.data() + pendingBlock * kBlock;
    copiedBlock = pendingBlock;
  };
  auto finish = [&](bool needsLineRules) {
    convertWholeLines();
    const std::size_t writtenEnd = lineStart + loneBefore;
    while (!scratch.longLines.empty() && scratch.longLines.back().offset >= writtenEnd) {
      scratch.longLines.pop_back();
    }
    if (!copying) {
      replace.Flush(codes, bytes);
      return WholeLines{lineStart, needsLineRules, std::string_view(text, lineStart)};
    }
    copyUpTo(lineStart);
    return WholeLines{lineStart, needsLineRules,
                      std::string_view(scratch.written.data(),
                                       static_cast<std::size_t>(out - scratch.written.data()))};
  };

  // The bits of whole blocks come in batches, each made in one call. The
  // first batches are small and each is four times the one before, up to a
  // segment: a text that stops at its first line (as after each line that
  // the line rules take) is not scanned far beyond it.
  constexpr std::size_t kSegment = 16 * 1024;
  constexpr std::size_t kSegmentBlocks = kSegment / kBlock;
  BlockBits batchBits[kSegmentBlocks];
  std::size_t batchStart = 0;   // the first block of the batch at hand
  std::size_t batchBlocks = 0;  // how many blocks it holds
  std::size_t nextBatch = 4;
  LineScan scan;
  for (std::size_t base = 0; base < size; base += kBlock) {
    const std::size_t count = size - base < kBlock ? size - base : kBlock;
    const unsigned char* block = bytes + base;
    std::size_t inBatch = (base - batchStart) / kBlock;
    if (inBatch == batchBlocks) {
      batchStart = base;
      batchBlocks = std::min(nextBatch, (size - base) / kBlock);
      nextBatch = std::min(4 * nextBatch, kSegmentBlocks);
      inBatch = 0;
      ClassifyBlocks(block, batchBlocks, registers, batchBits);
    }
    const BlockBits bits = count == kBlock ? batchBits[inBatch] : ClassifyPart(block, count);
    const bool last = base + count == size;
    const BlockLines lines = scan.Next(block, bits, count, last, last ? 0 : bytes[base + count]);
    pending[(base / kBlock) & ringMask] = lines.starts;
    lones[(base / kBlock) & loneRingMask] = lines.loneCrs;

    if (lines.ends != 0) {
      // Only the first line to end here can be long: the others are shorter
      // than a block.
      const auto firstBit = static_cast<unsigned>(std::countr_zero(lines.ends));
      const std::size_t lineEnd = base + firstBit + ((lines.loneCrs >> firstBit) & 1);
      const std::size_t length = lineEnd - 1 - lineStart;
      if (length > limits.longestLine) return finish(true);
      const auto lone =
          lines.loneCrs != 0 ? static_cast<std::size_t>(BitCount(lines.loneCrs)) : 0;
      if (loneBefore + lone > loneLimit) return finish(true);
      if (length >= limits.listFrom) {
        scratch.longLines.push_back({lineStart + loneBefore, length});
      }
      if (lone != 0 && !copying) [[unlikely]] startCopy();
      loneBefore += lone;
      lineStart = base + kBlock - static_cast<unsigned>(std::countl_zero(lines.ends));
    }
    if (lines.rare != 0) return finish(true);
    // The line still open here, a CR at its end that may begin a CR LF left
    // out.
    const std::uint64_t lastBit = std::uint64_t{1} << (count - 1);
    const bool crOpen = (bits.cr & ~lines.loneCrs & lastBit) != 0;
    const std::size_t open = base + count - lineStart - (crOpen ? 1 : 0);
    if (open > limits.longestLine) return finish(true);
    if (lines.ends != 0) {
      convertWholeBlocks();
      if (copying && pendingBlock - copiedBlock >= kCopyBlocks) copyUpTo(pendingBlock * kBlock);
    }
  }
  return finish(false);
}


WholeLines WholeLinesPlain(const std::uint16_t* codes, char* text, std::size_t size,
                           const LineLimits& limits, ConvertScratch& scratch,
                           BlockRegisters registers) {
  ReplaceEachBlock replace;
  return WholeLinesWith(codes, text, size, limits, scratch, registers, replace, CopyInPieces{});
}

#if defined(QUILMAR_HAVE_AVX2_PATH)
// The same where the processor has the wide scan: with single instructions
// for the lowest and highest set bit, clearing the lowest one and counting
// them, the replace loop takes one step a pair.
__attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt"))) WholeLines WholeLinesWithBitInstructions(
    const std::uint16_t* codes, char* text, std::size_t size, const LineLimits& limits,
    ConvertScratch& scratch, BlockRegisters registers) {
  ReplaceEachBlock replace;
  return WholeLinesWith(codes, text, size, limits, scratch, registers, replace, CopyInPieces{});
}

// The same with the pairs' places gathered in 64-byte registers and
// replaced in batches, where the processor has AVX-512.
__attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2,lzcnt,popcnt"))) WholeLines
WholeLinesInBatches(const std::uint16_t* codes, char* text, std::size_t size,
                    const LineLimits& limits, ConvertScratch& scratch,
                    BlockRegisters registers) {
  ReplaceInBatches replace;
  return WholeLinesWith(codes, text, size, limits, scratch, registers, replace, CopyInPieces{});
}
#endif

#if defined(QUILMAR_HAVE_EXPAND_PATH)
// The same with the copy made by the byte expand, where the processor has
// VBMI2 as well.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,bmi,bmi2,lzcnt,popcnt"))) WholeLines
WholeLinesExpanded(const std::uint16_t* codes, char* text, std::size_t size,
                   const LineLimits& limits, ConvertScratch& scratch, BlockRegisters registers) {
  ReplaceInBatches replace;
  return WholeLinesWith(codes, text, size, limits, scratch, registers, replace, CopyByExpand{});
}
#endif

}  // namespace

void ConvertScratch::Reserve(std::size_t size) {
  // The rings as ConvertWholeLines sizes them for the longest line a text of
  // `size` bytes can hold, reserved only: a text takes the part its longest
  // line needs, and touches no page of the rest.
  blockStarts.reserve(std::bit_ceil(size / kBlock + 4));
  blockLoneCrs.reserve(std::bit_ceil(size / kBlock + 4 + kCopyBlocks));
  written.reserve(WrittenCapacity(size));
}

WholeLines LineConverter::ConvertWholeLines(char* text, std::size_t size,
                                            const LineLimits& limits,
                                            ConvertScratch& scratch) const {
  BlockRegisters registers = BlockRegisters::Sse2;
#if !defined(__SSE2__)
  registers = BlockRegisters::Scalar;
#endif
  const bool expand = width_ == ScanWidth::Auto || width_ == ScanWidth::Widest;
  const bool widest = expand || width_ == ScanWidth::WidestNoExpand;
  if (width_ == ScanWidth::Scalar) {
    registers = BlockRegisters::Scalar;
  } else if (widest && WidestScanAvailable()) {
    registers = BlockRegisters::Avx512;
  } else if ((widest || width_ == ScanWidth::Wide) && WideScanAvailable()) {
    registers = BlockRegisters::Avx2;
  }
#if defined(QUILMAR_HAVE_AVX2_PATH)
#if defined(QUILMAR_HAVE_EXPAND_PATH)
  if (registers == BlockRegisters::Avx512 && expand && ExpandCopyAvailable()) {
    return WholeLinesExpanded(pairCodes_.get(), text, size, limits, scratch, registers);
  }
#endif
  if (registers == BlockRegisters::Avx512) {
    return WholeLinesInBatches(pairCodes_.get(), text, size, limits, scratch, registers);
  }
  if (registers == BlockRegisters::Avx2) {
    return WholeLinesWithBitInstructions(pairCodes_.get(), text, size, limits, scratch,
                                         registers);
  }
#endif
  return WholeLinesPlain(pairCodes_.get(), text, size, limits, scratch, registers);
}

}  // namespace run
