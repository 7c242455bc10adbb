#include "channels/output_buffer.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace channels {
namespace {

using base::LineSpan;

// The plain model of a channel buffer of `size` bytes, one byte at a time:
// a byte that finds the buffer full writes it out first; a piece listed as
// long, once the buffer it filled has gone out, passes whole when its rest
// is a buffer's length or more.
class ModelBuffer {
 public:
  explicit ModelBuffer(std::size_t size) : size_(size) {}
  void Put(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Byte();
  }
  void PutLong(std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      if (waiting_ == size_) {
        written_ += waiting_;
        waiting_ = 0;
        if (count - done >= size_) {
          written_ += count - done;
          return;
        }
      }
      ++waiting_;
      ++done;
    }
  }
  std::size_t waiting() const { return waiting_; }
  std::size_t written() const { return written_; }
  void StartWith(std::size_t waiting) { waiting_ = waiting; }

 private:
  void Byte() {
    if (waiting_ == size_) {
      written_ += waiting_;
      waiting_ = 0;
    }
    ++waiting_;
  }
  std::size_t size_;
  std::size_t waiting_ = 0;
  std::size_t written_ = 0;
};

// Every split of a run into short runs and long pieces, from every filling
// of small buffers: the arithmetic agrees with the byte-by-byte model, so a
// full disk cuts a target at the same byte however its lines came.
TEST(OutputBufferTest, WaitingAfterAgreesWithTheByteModelAtEveryBoundary) {
  for (std::size_t size = 1; size <= 6; ++size) {
    for (std::size_t waiting = 0; waiting <= size; ++waiting) {
      // Pieces: a short run, then a long piece, then a short run, each of
      // every length up to three buffers; long pieces are size or more.
      for (std::size_t before = 0; before <= 3 * size; ++before) {
        for (std::size_t piece = 0; piece <= 3 * size; ++piece) {
          for (std::size_t after = 0; after <= 2 * size; ++after) {
            const bool isLong = piece >= size;
            ModelBuffer model(size);
            model.StartWith(waiting);
            std::vector<LineSpan> longLines;
            // Short runs go in as runs of fewer than `size` bytes.
            model.Put(before);
            if (isLong) {
              model.PutLong(piece);
              longLines.push_back({before, piece});
            } else {
              model.Put(piece);
            }
            model.Put(after);
            const std::size_t total = before + piece + after;
            EXPECT_EQ(OutputBuffer::WaitingAfter(waiting, size, total, longLines), model.waiting())
                << "size " << size << " waiting " << waiting << " runs " << before << "/"
                << piece << (isLong ? " (long)/" : "/") << after;
            EXPECT_EQ(waiting + total - model.waiting(), model.written());
          }
        }
      }
    }
  }
}

TEST(OutputBufferTest, TwoLongPiecesBackToBack) {
  // 512-byte buffer holding 500 bytes; a 600-byte and a 1024-byte piece.
  ModelBuffer model(512);
  model.StartWith(500);
  model.PutLong(600);
  model.PutLong(1024);
  const std::vector<LineSpan> longLines = {{0, 600}, {600, 1024}};
  EXPECT_EQ(OutputBuffer::WaitingAfter(500, 512, 1624, longLines), model.waiting());
}

TEST(OutputBufferTest, AppendTakesAllOrNothing) {
  OutputBuffer out(4);
  EXPECT_TRUE(out.TryAppend("abc"));
  EXPECT_FALSE(out.TryAppend("de"));
  EXPECT_EQ(out.Waiting(), "abc");
  EXPECT_TRUE(out.TryAppend("d"));
  EXPECT_TRUE(out.full());
  EXPECT_TRUE(out.TryAppend(""));
  EXPECT_EQ(out.Fill("xyz"), 0u);
  out.Clear();
  EXPECT_EQ(out.Fill("wxyz!"), 4u);
  EXPECT_EQ(out.Waiting(), "wxyz");
}

TEST(OutputBufferTest, BufferOfNoBytesTakesNothing) {
  OutputBuffer none;
  EXPECT_FALSE(none.TryAppend(""));
  EXPECT_FALSE(none.TryAppend("a"));
  EXPECT_EQ(none.waiting(), 0u);
}

}  // namespace
}  // namespace channels
