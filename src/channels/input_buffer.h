#ifndef QUILMAR_CHANNELS_INPUT_BUFFER_H_
#define QUILMAR_CHANNELS_INPUT_BUFFER_H_

// The bytes a reading channel has taken from its source and not yet given
// out: one block, owned here, with the text's end mark and the place in the
// source. The buffer reads nothing itself; its channel reads into the room
// it makes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace channels {

// Invariants, between any two calls:
//   position <= textEnd <= filled <= capacity;
//   textEnd == filled, or the byte at textEnd is the first 0x1A of the
//     filled bytes at or after the last refill's kept bytes (only with
//     stopAtEndMark), so Text() never holds an end mark that ends the text;
//   bytesRead >= filled, and Offset() == bytesRead - (filled - position) is
//     the place in the source of the next unread byte.
class InputBuffer {
 public:
  // A buffer that holds nothing and never takes bytes.
  InputBuffer() = default;
  // Owns `block` of `capacity` bytes. With `stopAtEndMark`, the text ends at
  // the first 0x1A byte.
  InputBuffer(std::unique_ptr<char[]> block, std::size_t capacity, bool stopAtEndMark)
      : block_(std::move(block)), capacity_(capacity), stopAtEndMark_(stopAtEndMark) {}
  InputBuffer(InputBuffer&&) = default;
  InputBuffer& operator=(InputBuffer&&) = default;

  std::size_t capacity() const { return capacity_; }
  std::size_t filled() const { return filled_; }
  std::size_t position() const { return position_; }
  std::uint64_t bytesRead() const { return bytesRead_; }  // taken from the source so far

  // The unread text; it may be changed in place by the reader that
  // consumes it.
  std::span<char> Text() { return {block_.get() + position_, textEnd_ - position_}; }
  bool HasText() const { return position_ < textEnd_; }
  // The next byte of the text, 0 to 255. REQUIRES: HasText().
  int TakeByte() { return static_cast<unsigned char>(block_[position_++]); }
  // Marks `count` bytes of Text() as read. REQUIRES: count <= Text().size().
  void Consume(std::size_t count) { position_ += count; }
  // Steps back over the byte read last. REQUIRES: a byte was read since the
  // last refill.
  void StepBack() { --position_; }

  // The text stops at an end mark that is in the buffer (unread).
  bool AtEndMark() const { return textEnd_ < filled_; }
  // The unread bytes fill the whole block: a refill can add nothing.
  bool Full() const { return filled_ - position_ == capacity_; }
  // No more text comes: an end mark or the source's end was met.
  bool ended() const { return ended_; }
  void EndText() { ended_ = true; }
  // A read of the source has given nothing (its end) since the last restart.
  bool sourceEnded() const { return sourceEnded_; }

  // Moves the unread bytes to the front of the block and returns the room
  // behind them, for a read of the source.
  std::span<char> MakeRoom();
  // Takes `count` bytes that a read put into MakeRoom()'s room; count 0
  // marks the source's end. True when new text came (no end mark right at
  // the kept bytes' end).
  bool Filled(std::size_t count);

  // The place in the source of the next unread byte.
  std::uint64_t Offset() const { return bytesRead_ - (filled_ - position_); }
  // Drops every byte: the source is read again from `offset` on, and the
  // text may go on.
  void RestartAt(std::uint64_t offset);

  // Gives the block away; the buffer then holds nothing.
  std::unique_ptr<char[]> TakeBlock();

 private:
  std::unique_ptr<char[]> block_;
  std::size_t capacity_ = 0;
  std::size_t filled_ = 0;     // valid bytes in the block
  std::size_t position_ = 0;   // next unread byte
  std::size_t textEnd_ = 0;    // the text stops here: filled_, or an end mark
  std::uint64_t bytesRead_ = 0;
  bool stopAtEndMark_ = false;
  bool ended_ = false;
  bool sourceEnded_ = false;
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_INPUT_BUFFER_H_
