#include "channels/output_buffer.h"

#include <cstring>

namespace channels {

namespace {

// Where the waiting bytes of a buffer of `size` stand after `count` more
// bytes, none of them in a piece of `size` bytes or more, were written to it
// from `waiting`: each full buffer is written out when a further byte comes.
std::size_t WaitingAfterShortPieces(std::size_t waiting, std::size_t count, std::size_t size) {
  if (count == 0) return waiting;
  return (waiting + count - 1) % size + 1;
}

// The same for one piece of `count` bytes, which may pass the buffer: once a
// full buffer is written out, a rest of a buffer's length or more goes to the
// file directly.
std::size_t WaitingAfterPiece(std::size_t waiting, std::size_t count, std::size_t size) {
  if (count <= size - waiting) return waiting + count;
  const std::size_t rest = count - (size - waiting);
  return rest >= size ? 0 : rest;
}

}  // namespace

void OutputBuffer::Put(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(bytes_.get() + waiting_, bytes.data(), bytes.size());
  waiting_ += bytes.size();
}

void OutputBuffer::DropFront(std::size_t count) {
  if (count == 0) return;
  std::memmove(bytes_.get(), bytes_.get() + count, waiting_ - count);
  waiting_ -= count;
}

std::size_t OutputBuffer::WaitingAfter(std::size_t waiting, std::size_t size, std::size_t lines,
                                       std::span<const base::LineSpan> longLines) {
  std::size_t at = 0;
  for (const base::LineSpan& line : longLines) {
    waiting = WaitingAfterShortPieces(waiting, line.offset - at, size);
    waiting = WaitingAfterPiece(waiting, line.size, size);
    at = line.offset + line.size;
  }
  return WaitingAfterShortPieces(waiting, lines - at, size);
}

}  // namespace channels
