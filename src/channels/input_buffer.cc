/*
 * Keeps the unread bytes and the source offset in step while a channel calls MakeRoom, reads into
 * that room and passes the count to Filled.
 */
#include "channels/input_buffer.h"

#include <cstring>
#include <utility>

#include "base/open_mode.h"

namespace channels {

std::span<char> InputBuffer::MakeRoom() {
  const std::size_t keep = filled_ - position_;
  // The two ranges may overlap, which memmove allows.
  if (keep > 0 && position_ > 0) std::memmove(block_.get(), block_.get() + position_, keep);
  position_ = 0;
  filled_ = textEnd_ = keep;
  return {block_.get() + keep, capacity_ - keep};
}

bool InputBuffer::Filled(std::size_t count) {
  const std::size_t from = filled_;
  bytesRead_ += count;
  if (count == 0) {
    sourceEnded_ = true;
    return false;
  }
  filled_ += count;
  textEnd_ = filled_;
  if (stopAtEndMark_) {
    // Only the new bytes are searched: with 4 kept and 6 added, the scan covers indexes 4 to 9.
    const void* mark = std::memchr(block_.get() + from, base::kEndMark, count);
    if (mark != nullptr) {
      textEnd_ = static_cast<std::size_t>(static_cast<const char*>(mark) - block_.get());
    }
  }
  return textEnd_ > from;
}

void InputBuffer::RestartAt(std::uint64_t offset) {
  // With nothing filled, Offset() then returns exactly `offset`.
  bytesRead_ = offset;
  position_ = filled_ = textEnd_ = 0;
  ended_ = sourceEnded_ = false;
}

std::unique_ptr<char[]> InputBuffer::TakeBlock() {
  capacity_ = filled_ = position_ = textEnd_ = 0;
  return std::move(block_);
}

}  // namespace channels
