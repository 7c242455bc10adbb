#include "run/block_classifier.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/processor.h"

namespace run {
namespace {

// The four classes, byte by byte, as the rule states them.
BlockBits ModelBits(const unsigned char* bytes, std::size_t size) {
  BlockBits bits;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (bytes[i] == '\r') bits.cr |= bit;
    if (bytes[i] == '\n') bits.lf |= bit;
    if (bytes[i] == 0) bits.nul |= bit;
    if (bytes[i] >= 0xA1) bits.lead |= bit;
  }
  return bits;
}

std::string Shown(const BlockBits& bits) {
  char text[96];
  std::snprintf(text, sizeof text, "cr %016llx lf %016llx nul %016llx lead %016llx",
                static_cast<unsigned long long>(bits.cr), static_cast<unsigned long long>(bits.lf),
                static_cast<unsigned long long>(bits.nul),
                static_cast<unsigned long long>(bits.lead));
  return text;
}

// Bytes drawn mostly from the edges of the classes (0x80 and 0xA0 are no lead
// bytes, 0xA1 and 0xFF are; 0x8D and 0x8A have the low bits of CR and LF),
// so that a compare of the wrong sign or width shows.
std::vector<unsigned char> EdgeBytes(std::size_t size, unsigned seed) {
  static constexpr unsigned char kEdges[] = {0x00, '\r', '\n', 0x0B, 0x7F, 0x80, 0x8A,
                                             0x8D, 0xA0, 0xA1, 0xA2, 0xFE, 0xFF, 'x'};
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& b : bytes) {
    b = random() % 4 == 0 ? static_cast<unsigned char>(random())
                          : kEdges[random() % sizeof kEdges];
  }
  return bytes;
}

struct Width {
  BlockRegisters registers;
  const char* name;
};
constexpr Width kWidths[] = {{BlockRegisters::Scalar, "scalar"},
                             {BlockRegisters::Sse2, "sse2"},
                             {BlockRegisters::Avx2, "avx2"},
                             {BlockRegisters::Avx512, "avx512"}};

// Every width gives its scalar twin's bits, and the twin gives the rule's, for
// whole runs of blocks at every alignment and for runs of 0 to 300 blocks
// (more than the whole-line scan asks for at a time). A width the processor
// lacks is served by a narrower one; which ones ran as themselves is noted.
TEST(BlockClassifierTest, EveryWidthGivesTheScalarTwinsBits) {
  RecordProperty("avx2", host::ProcessorHasAvx2() ? "yes" : "no");
  RecordProperty("avx512", host::ProcessorHasAvx512() ? "yes" : "no");
  const std::vector<unsigned char> bytes = EdgeBytes(301 * kClassifiedBlock + 64, 7);
  for (const std::size_t count : {0u, 1u, 2u, 3u, 5u, 17u, 64u, 300u}) {
    for (std::size_t offset = 0; offset < 64; offset += count > 5 ? 13 : 1) {
      const unsigned char* data = bytes.data() + offset;
      std::vector<BlockBits> twin(count + 1);
      ClassifyBlocks(data, count, BlockRegisters::Scalar, twin.data());
      for (std::size_t b = 0; b < count; ++b) {
        ASSERT_EQ(twin[b], ModelBits(data + b * kClassifiedBlock, kClassifiedBlock))
            << "scalar, block " << b << " of " << count << ", offset " << offset;
      }
      for (const Width& width : kWidths) {
        std::vector<BlockBits> bits(count + 1);
        const BlockBits untouched{1, 2, 3, 4};
        bits[count] = untouched;
        ClassifyBlocks(data, count, width.registers, bits.data());
        for (std::size_t b = 0; b < count; ++b) {
          ASSERT_EQ(bits[b], twin[b]) << width.name << ", block " << b << " of " << count
                                      << ", offset " << offset << ": " << Shown(bits[b])
                                      << " against " << Shown(twin[b]);
        }
        EXPECT_EQ(bits[count], untouched) << width.name << " writes past its " << count;
      }
    }
  }
}

// Every byte value at every place of a block: a block of one value with one
// other value at place i, for all values, in every width.
TEST(BlockClassifierTest, EveryByteValueAtEveryPlace) {
  for (const Width& width : kWidths) {
    for (int value = 0; value < 256; ++value) {
      std::vector<unsigned char> blocks(64 * kClassifiedBlock, 'x');
      for (std::size_t i = 0; i < 64; ++i) {
        blocks[i * kClassifiedBlock + i] = static_cast<unsigned char>(value);
      }
      std::vector<BlockBits> bits(64);
      ClassifyBlocks(blocks.data(), 64, width.registers, bits.data());
      for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(bits[i], ModelBits(blocks.data() + i * kClassifiedBlock, kClassifiedBlock))
            << width.name << ", byte " << value << " at " << i;
      }
    }
  }
}

// The last bytes of a text, shorter than a block: only they have bits, and
// nothing behind them is read (each lies at the end of storage of its size).
TEST(BlockClassifierTest, PartOfABlockHasTheBitsOfItsBytesAlone) {
  const std::vector<unsigned char> bytes = EdgeBytes(64, 11);
  for (std::size_t size = 0; size < kClassifiedBlock; ++size) {
    const std::vector<unsigned char> part(bytes.begin(), bytes.begin() + size);
    const BlockBits bits = ClassifyPart(part.data(), size);
    EXPECT_EQ(bits, ModelBits(part.data(), size)) << "size " << size << ": " << Shown(bits);
  }
}

}  // namespace
}  // namespace run
