#ifndef QUILMAR_CHANNELS_OUTPUT_BUFFER_H_
#define QUILMAR_CHANNELS_OUTPUT_BUFFER_H_

// The bytes a writing channel holds back for its file: a buffer of the
// record length (512 bytes unless opened otherwise), owned here, and the
// arithmetic of its moments. A full buffer is written out only when a
// further byte comes, and once it is, a rest of a buffer's length or more
// goes to the file directly; so what a full disk leaves of a target is fixed
// by this arithmetic alone, however the bytes are handed in.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "base/line_span.h"

namespace channels {

// Invariant: waiting() <= size(). A buffer of size 0 takes nothing, not even
// an empty run: its channel writes every byte at once.
class OutputBuffer {
 public:
  OutputBuffer() = default;
  explicit OutputBuffer(std::size_t size) : bytes_(new char[size]), size_(size) {}
  OutputBuffer(OutputBuffer&&) = default;
  OutputBuffer& operator=(OutputBuffer&&) = default;

  std::size_t size() const { return size_; }
  std::size_t waiting() const { return waiting_; }
  bool full() const { return waiting_ == size_; }
  // The bytes waiting, oldest first; valid until the next change.
  std::string_view Waiting() const { return {bytes_.get(), waiting_}; }

  // Takes all of `bytes` when they fit the room left; otherwise takes
  // nothing and returns false.
  bool TryAppend(std::string_view bytes) {
    if (size_ == 0 || bytes.size() > size_ - waiting_) return false;
    Put(bytes);
    return true;
  }
  // Takes as many of `bytes` as fit; returns how many.
  std::size_t Fill(std::string_view bytes) {
    const std::size_t take = bytes.size() < size_ - waiting_ ? bytes.size() : size_ - waiting_;
    Put(bytes.substr(0, take));
    return take;
  }
  // Drops the waiting bytes (once they went out, or when they must not).
  void Clear() { waiting_ = 0; }
  // Drops the first `count` waiting bytes, which went out ahead of the
  // rest. REQUIRES: count <= waiting().
  void DropFront(std::size_t count);

  // How many of `waiting` bytes in a buffer of `size` bytes still wait
  // after `lines` more bytes went through it, written as runs of fewer than
  // `size` bytes except the pieces `longLines` lists (in order, by their
  // place in the `lines` bytes), which may pass the buffer whole.
  // REQUIRES: size > 0; the listed pieces lie within `lines` in order.
  static std::size_t WaitingAfter(std::size_t waiting, std::size_t size, std::size_t lines,
                                  std::span<const base::LineSpan> longLines);

 private:
  void Put(std::string_view bytes);

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_OUTPUT_BUFFER_H_
