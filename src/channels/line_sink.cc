#include "channels/line_sink.h"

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

std::size_t FileChannel::LineSink::WaitingAfter(std::size_t waiting, std::size_t size,
                                                std::size_t lines,
                                                std::span<const LineSpan> longLines) {
  std::size_t at = 0;
  for (const LineSpan& line : longLines) {
    waiting = WaitingAfterShortPieces(waiting, line.offset - at, size);
    waiting = WaitingAfterPiece(waiting, line.size, size);
    at = line.offset + line.size;
  }
  return WaitingAfterShortPieces(waiting, lines - at, size);
}

void FileChannel::LineSink::WriteLines(std::string_view lines,
                                       std::span<const LineSpan> longLines) {
  FileChannel& c = channel_;
  const std::size_t waiting = WaitingAfter(c.position_, c.bufferSize_, lines.size(), longLines);
  const std::size_t total = c.position_ + lines.size();
  const std::size_t written = total - waiting;
  if (written == 0) {
    std::memcpy(c.buffer_.get() + c.position_, lines.data(), lines.size());
    c.position_ = waiting;
    return;
  }
  // Whatever is written out begins with the whole buffer, so the waiting
  // bytes afterwards are the last ones of `lines`.
  if (c.truncatePending_) c.Truncate();
  const std::size_t head = c.position_;
  c.position_ = 0;
  c.WriteOut(c.buffer_.get(), head, lines.data(), written - head);
  std::memcpy(c.buffer_.get(), lines.data() + (lines.size() - waiting), waiting);
  c.position_ = waiting;
}

void FileChannel::LineSink::WriteOutHeldBytes() {
  if (!channel_.file_) return;
  channel_.RaiseWriteFailure(channel_.file_->Flush());
}

}  // namespace channels
