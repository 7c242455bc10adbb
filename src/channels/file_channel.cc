#include "channels/file_channel.h"

#include <utility>

namespace channels {

using base::OpenMode;

FileChannel::FileChannel(Parts parts)
    : number_(parts.number),
      mode_(parts.mode),
      name_(std::move(parts.name)),
      bufferSize_(parts.bufferSize),
      backend_(std::move(parts.backend)),
      hostPath_(std::move(parts.hostPath)) {
  const bool reads = !base::WritesText(mode_);
  if (parts.inputBlock) {
    input_ = InputBuffer(std::move(parts.inputBlock), parts.inputBlockSize, parts.stopAtEndMark);
    tableBlock_ = true;
  } else if (reads) {
    input_ = InputBuffer(std::unique_ptr<char[]>(new char[bufferSize_]), bufferSize_,
                         parts.stopAtEndMark);
  }
  // A backend that takes every write at once gets an output buffer of no room.
  if (mode_ != OpenMode::Input && backend_->buffersWrites()) {
    output_ = OutputBuffer(bufferSize_);
  }
}

FileChannel::~FileChannel() = default;

int FileChannel::ReadByteSlow() {
  if (!Refill()) return base::kEndOfText;
  return input_.TakeByte();
}

bool FileChannel::Refill() {
  if (input_.ended()) return false;
  if (input_.AtEndMark()) {
    // Standing on the end mark: the text ends here, and the mark stays unread.
    input_.EndText();
    return false;
  }
  return backend_->Refill(input_);
}

void FileChannel::FlushChannel() {
  if (!base::WritesText(mode_)) return;
  backend_->WriteOut(output_);
}

std::uint64_t FileChannel::Length() {
  return backend_->Length(output_, base::WritesText(mode_));
}

int FileChannel::Close() { return backend_->Close(output_, base::WritesText(mode_)); }

std::unique_ptr<char[]> FileChannel::TakeInputBlock(std::size_t blockSize) {
  if (!tableBlock_ || input_.capacity() != blockSize) return nullptr;
  tableBlock_ = false;
  return input_.TakeBlock();
}

}  // namespace channels
