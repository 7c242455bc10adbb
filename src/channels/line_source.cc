/*
 * Hands out a disk file's text straight from the channel's block, moving the channel's own
 * position and counts. A caller alternates Text and Consume, and calls ReadMore when the block's
 * end cuts a line; Lend and Resume bracket a spell in which another reader moves the file's place.
 */
#include "channels/line_source.h"

#include <cstring>

#include "base/runtime_error.h"
#include "channels/host_errors.h"

namespace channels {

std::span<char> FileChannel::LineSource::Text() {
  FileChannel& c = channel_;
  if (c.position_ >= c.textEnd_ && !c.FillText()) return {};
  return {c.buffer_.get() + c.position_, c.textEnd_ - c.position_};
}

bool FileChannel::LineSource::ReadMore() {
  FileChannel& c = channel_;
  if (!c.moreData_ || c.textEnd_ < c.filled_) return false;
  const std::size_t keep = c.filled_ - c.position_;
  if (keep == c.capacity_) return false;
  std::memmove(c.buffer_.get(), c.buffer_.get() + c.position_, keep);
  c.position_ = 0;
  // Set before the read, so that a read error leaves the block describing just the kept bytes.
  c.filled_ = c.textEnd_ = keep;
  host::Transfer got = c.file_->Read(c.buffer_.get() + keep, c.capacity_ - keep);
  if (got.error != 0) base::RaiseError(ErrorCodeFor(HostStep::Read, got.error));
  c.readTotal_ += got.count;
  if (got.count == 0) {
    c.fileEnded_ = true;  // a regular file gives nothing more
    return false;
  }
  c.filled_ += got.count;
  c.textEnd_ = c.EndOfTextFrom(keep);
  return c.textEnd_ > keep;
}

std::size_t FileChannel::LineSource::TextBeforeEndMark(std::span<const char> text) {
  const void* mark = std::memchr(text.data(), base::kEndMark, text.size());
  return mark == nullptr ? text.size()
                         : static_cast<std::size_t>(static_cast<const char*>(mark) - text.data());
}

FileChannel::LineSource::Reader FileChannel::LineSource::Lend() {
  // The block may hold bytes read ahead, so the file goes back to the first unread one: with 4096
  // read and 1000 unread, to 3096.
  RestartAt(Offset());
  channel_.lent_ = true;
  return Reader(*channel_.file_);
}

void FileChannel::LineSource::Resume(std::uint64_t offset) {
  channel_.lent_ = false;
  RestartAt(offset);
}

void FileChannel::LineSource::RestartAt(std::uint64_t offset) {
  FileChannel& c = channel_;
  int err = c.file_->Seek(offset);
  if (err != 0) base::RaiseError(ErrorCodeFor(HostStep::Read, err));
  // With the block emptied below, Offset() equals readTotal_, so this must be the place sought.
  c.readTotal_ = offset;
  c.fileEnded_ = false;
  c.position_ = c.filled_ = c.textEnd_ = 0;
  c.moreData_ = true;
}

}  // namespace channels
