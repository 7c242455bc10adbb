/*
 * Moves bytes between the program and one open channel, either a device object or a host file,
 * through a single buffer. On an Input channel position_ is the read cursor, with textEnd_ marking
 * where the text stops and filled_ where the block stops; on Output and Append channels the same
 * position_ counts the bytes waiting to be written. Reads refill the buffer through FillText,
 * while file writes collect in it and reach the host through WriteOut. A pending truncation has to
 * run before the first write, so FlushChannel and Close both settle it first.
 */
#include "channels/file_channel.h"

#include <utility>

#include "base/runtime_error.h"
#include "channels/host_errors.h"
#include "host/signals.h"

namespace channels {

using base::OpenMode;
using base::RaiseError;
namespace error = base::error;

// ---------------------------------------------------------------- FileChannel

FileChannel::FileChannel(Parts parts)
    : number_(parts.number),
      mode_(parts.mode),
      kind_(parts.kind),
      name_(std::move(parts.name)),
      bufferSize_(parts.bufferSize),
      truncatePending_(parts.truncatePending),
      device_(std::move(parts.device)),
      release_(std::move(parts.release)),
      file_(std::move(parts.file)),
      stopAtEndMark_(parts.stopAtEndMark),
      readable_(parts.readable),
      hostPath_(std::move(parts.hostPath)) {
  if (file_) id_ = file_->Id();
  if (parts.inputBlock) {
    // A lent block may be larger than the record length, so capacity_ rather than bufferSize_
    // limits each read.
    buffer_ = std::move(parts.inputBlock);
    capacity_ = parts.inputBlockSize;
  } else {
    buffer_.reset(new char[bufferSize_]);
    capacity_ = bufferSize_;
  }
}

FileChannel::~FileChannel() {
  // Waiting bytes are not written here; only Close or a flush before destruction saves them.
  if (file_) file_->Abandon();
}

int FileChannel::ReadByteSlow() {
  if (!FillText()) return base::kEndOfText;
  // The cast keeps byte 0xFF at 255; as a signed char it would come out as -1.
  return static_cast<unsigned char>(buffer_[position_++]);
}

std::size_t FileChannel::EndOfTextFrom(std::size_t from) const {
  // With `from` at or past filled_, the subtraction below would wrap round to a huge length.
  if (!stopAtEndMark_ || from >= filled_) return filled_;
  const void* mark = std::memchr(buffer_.get() + from, base::kEndMark, filled_ - from);
  return mark == nullptr ? filled_
                         : static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.get());
}

bool FileChannel::FillText() {
  if (!moreData_) return false;
  if (kind_ == ChannelKind::Device) {
    int byte = device_->ReadByte();
    if (byte < 0) {
      moreData_ = false;
      position_ = textEnd_ = filled_ = 0;
      return false;
    }
    buffer_[0] = static_cast<char>(byte);
    filled_ = textEnd_ = 1;
    position_ = 0;
    return true;
  }
  if (position_ < filled_) {
    // Standing on the end mark: the text ends here, and the mark stays unread.
    moreData_ = false;
    textEnd_ = position_;
    return false;
  }
  // A stretch of text with no line end (a line of NUL bytes, which are
  // dropped as they come, can be gigabytes long) gives no whole line to end
  // at: an ending signal that came meanwhile ends the run here, where every
  // line before this one has gone to its target.
  host::EndForPendingSignal();
  host::Transfer got = fileEnded_ ? host::Transfer{} : file_->Read(buffer_.get(), capacity_);
  // moreData_ is still true when this raises, so a later call tries the read again.
  if (got.error != 0) RaiseError(ErrorCodeFor(HostStep::Read, got.error));
  readTotal_ += got.count;
  if (got.count == 0) {
    moreData_ = false;
    position_ = filled_ = textEnd_ = 0;
    return false;
  }
  filled_ = got.count;
  position_ = 0;
  textEnd_ = EndOfTextFrom(0);
  // The block starts with the end mark: there is no text to give, although filled_ is not 0.
  if (textEnd_ == 0) {
    moreData_ = false;
    return false;
  }
  return true;
}

void FileChannel::WriteBytesSlow(std::string_view bytes) {
  if (kind_ == ChannelKind::Device) {
    device_->Write(bytes);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (position_ == bufferSize_) {
      FlushChannel();
      // With a 512-byte buffer holding 500 bytes, a write of 1000 copies 12, flushes, and sends
      // the other 988 straight to the host. A write of 100 would leave 88 in the buffer instead.
      if (bytes.size() - done >= bufferSize_) {
        WriteOut(nullptr, 0, bytes.data() + done, bytes.size() - done);
        return;
      }
    }
    std::size_t take = std::min(bufferSize_ - position_, bytes.size() - done);
    std::memcpy(buffer_.get() + position_, bytes.data() + done, take);
    position_ += take;
    done += take;
  }
}

void FileChannel::Truncate() {
  // Cleared before the attempt, so a failed cut is not tried again by the next flush.
  truncatePending_ = false;
  int err = file_->Truncate();
  if (err != 0) {
    // None of this run's bytes may reach a file whose old content stays.
    position_ = 0;
    refused_ = true;
    RaiseError(ErrorCodeFor(HostStep::Write, err));
  }
}

void FileChannel::FlushChannel() {
  // On an Input channel position_ is the read cursor, and going on would write text just read back
  // to the file.
  if (mode_ != OpenMode::Output && mode_ != OpenMode::Append) return;
  if (kind_ == ChannelKind::Device) return;
  if (truncatePending_) Truncate();
  if (refused_) {
    position_ = 0;
    return;
  }
  if (position_ > 0) {
    std::size_t waiting = position_;
    // Reset before the write, because a failure raises out of WriteOut and the same bytes must not
    // go out twice.
    position_ = 0;
    WriteOut(nullptr, 0, buffer_.get(), waiting);
  }
}

// Hands bytes to the host.
void FileChannel::WriteOut(const char* head, std::size_t headSize, const char* data,
                           std::size_t size) {
  if (refused_) return;
  RaiseWriteFailure(headSize == 0 ? file_->Write(data, size)
                                  : file_->WriteJoined(head, headSize, data, size));
}

// A character device's failure is a device error, a full medium "Disk full",
// any other failure what its errno says.
int FileChannel::WriteFailureCode(const host::Transfer& put) const {
  // A short write counts as a failure even when its error is 0.
  if (!put.shortWrite && put.error == 0) return 0;
  if (kind_ == ChannelKind::CharacterDevice) return error::kDeviceIoError;
  return put.shortWrite ? error::kDiskFull : ErrorCodeFor(HostStep::Write, put.error);
}

void FileChannel::RaiseWriteFailure(const host::Transfer& put, base::SourceLocation where) {
  const int code = WriteFailureCode(put);
  if (code == 0) return;
  // The code is worked out beforehand, and no member is used once release_ has run.
  if (put.shortWrite) {
    file_->Abandon();
    release_();
  }
  RaiseError(code, where);
}

int FileChannel::Close() {
  if (kind_ == ChannelKind::Device) return device_->Close();
  if (!file_) return 0;
  int code = 0;
  if (mode_ == OpenMode::Output || mode_ == OpenMode::Append) {
    // Truncate is not called here because it raises, while Close reports failures by its return
    // value.
    if (truncatePending_) {
      truncatePending_ = false;
      int err = file_->Truncate();
      if (err != 0) code = ErrorCodeFor(HostStep::Write, err);
    }
    // A character device's one-byte buffer is written out too: its last byte
    // would be lost otherwise.
    if (code == 0 && position_ > 0 && !refused_) {
      code = WriteFailureCode(file_->Write(buffer_.get(), position_));
      position_ = 0;
    }
  }
  // The first failure is the one returned. With file_ reset, a second Close returns 0 and the
  // destructor has nothing to abandon.
  if (code != 0) {
    file_->Abandon();
    file_.reset();
    return code;
  }
  code = WriteFailureCode(file_->Close());
  file_.reset();
  return code;
}

std::uint64_t FileChannel::Length() {
  if (kind_ == ChannelKind::Device) return static_cast<std::uint64_t>(device_->Length());
  // Bytes still in the buffer would otherwise be missing from the length.
  if (mode_ == OpenMode::Output || mode_ == OpenMode::Append) FlushChannel();
  host::FileLength length = file_->Length();
  if (length.shortWrite) {
    release_();
    RaiseError(error::kDiskFull);
  }
  if (length.error != 0) RaiseError(ErrorCodeFor(HostStep::Write, length.error));
  return length.bytes;
}

std::unique_ptr<char[]> FileChannel::TakeInputBlock(std::size_t blockSize) {
  if (mode_ != OpenMode::Input || kind_ != ChannelKind::DiskFile || capacity_ != blockSize) {
    return nullptr;
  }
  // The counts go to 0 with the block, so none describes memory the channel has given up.
  capacity_ = filled_ = position_ = textEnd_ = 0;
  return std::move(buffer_);
}

int FileChannel::Width() const {
  return kind_ == ChannelKind::Device ? device_->Width() : base::kUnlimitedWidth;
}

int FileChannel::Column() const { return kind_ == ChannelKind::Device ? device_->Column() : 0; }

std::string_view FileChannel::LineEnd() const {
  return kind_ == ChannelKind::Device ? device_->LineEnd() : std::string_view("\r\n");
}

}  // namespace channels
