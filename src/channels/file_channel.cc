#include "channels/file_channel.h"

#include <cerrno>
#include <iterator>
#include <utility>
#include <vector>

#include "base/runtime_error.h"
#include "channels/file_names.h"
#include "channels/host_errors.h"

namespace channels {

using base::OpenMode;
using base::RaiseError;
namespace error = base::error;

namespace {

constexpr std::size_t kDefaultBufferSize = 512;
constexpr std::size_t kDefaultRandomBufferSize = 128;
constexpr int kMaxRecordLength = 32767;
constexpr std::size_t kAppendSearch = 128;

// A missing file is reported by the host as ENOENT also when a directory of
// its path is missing; this tells the two apart.
bool DirectoryMissing(host::FileSystem& fileSystem, const std::string& path) {
  host::Status status = fileSystem.Stat(DirectoryOf(path));
  return status.error != 0 || !status.isDirectory;
}

}  // namespace

OpenMode ModeFromText(std::string_view modeText) {
  if (modeText.empty()) RaiseError(error::kBadFileMode);
  switch (modeText[0]) {
    case 'I': case 'i': return OpenMode::Input;
    case 'O': case 'o': return OpenMode::Output;
    case 'R': case 'r': return OpenMode::Random;
    case 'A': case 'a': return OpenMode::Append;
    case 'B': case 'b': return OpenMode::Binary;
    default: RaiseError(error::kBadFileMode);
  }
}

// ---------------------------------------------------------------- FileChannel

FileChannel::FileChannel(int number, OpenMode mode, std::size_t bufferSize)
    : number(number),
      mode(mode),
      bufferSize(bufferSize),
      buffer_(new char[bufferSize]),
      capacity_(bufferSize) {}

FileChannel::~FileChannel() {
  if (file_) file_->Abandon();
}

int FileChannel::ReadByteSlow() {
  if (!FillText()) return base::kEndOfText;
  return static_cast<unsigned char>(buffer_[position_++]);
}

std::size_t FileChannel::EndOfTextFrom(std::size_t from) const {
  if (!stopAtEndMark_ || from >= filled_) return filled_;
  const void* mark = std::memchr(buffer_.get() + from, base::kEndMark, filled_ - from);
  return mark == nullptr ? filled_
                         : static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.get());
}

bool FileChannel::FillText() {
  if (!moreData) return false;
  if (kind == ChannelKind::Device) {
    int byte = device->ReadByte();
    if (byte < 0) {
      moreData = false;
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
    moreData = false;
    textEnd_ = position_;
    return false;
  }
  host::Transfer got = fileEnded_ ? host::Transfer{} : file_->Read(buffer_.get(), capacity_);
  if (got.error != 0) RaiseError(ErrorCodeFor(HostStep::Read, got.error));
  readTotal_ += got.count;
  if (got.count == 0) {
    moreData = false;
    position_ = filled_ = textEnd_ = 0;
    return false;
  }
  filled_ = got.count;
  position_ = 0;
  textEnd_ = EndOfTextFrom(0);
  if (textEnd_ == 0) {
    moreData = false;
    return false;
  }
  return true;
}

bool FileChannel::ReadMore() {
  if (kind != ChannelKind::DiskFile || !moreData || textEnd_ < filled_) return false;
  const std::size_t keep = filled_ - position_;
  if (keep == capacity_) return false;
  std::memmove(buffer_.get(), buffer_.get() + position_, keep);
  position_ = 0;
  filled_ = textEnd_ = keep;
  host::Transfer got = file_->Read(buffer_.get() + keep, capacity_ - keep);
  if (got.error != 0) RaiseError(ErrorCodeFor(HostStep::Read, got.error));
  readTotal_ += got.count;
  if (got.count == 0) {
    fileEnded_ = true;  // a regular file gives nothing more
    return false;
  }
  filled_ += got.count;
  textEnd_ = EndOfTextFrom(keep);
  return textEnd_ > keep;
}

void FileChannel::RestartAt(std::uint64_t offset) {
  int err = file_->Seek(offset);
  if (err != 0) RaiseError(ErrorCodeFor(HostStep::Read, err));
  readTotal_ = offset;
  fileEnded_ = false;
  position_ = filled_ = textEnd_ = 0;
  moreData = true;
}

void FileChannel::WriteBytesSlow(std::string_view bytes) {
  if (kind == ChannelKind::Device) {
    device->Write(bytes);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (position_ == bufferSize) {
      FlushChannel();
      if (bytes.size() - done >= bufferSize) {
        WriteOut(nullptr, 0, bytes.data() + done, bytes.size() - done);
        return;
      }
    }
    std::size_t take = std::min(bufferSize - position_, bytes.size() - done);
    std::memcpy(buffer_.get() + position_, bytes.data() + done, take);
    position_ += take;
    done += take;
  }
}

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

void FileChannel::WriteLines(std::string_view lines, std::span<const LineSpan> longLines) {
  std::size_t waiting = position_;
  std::size_t at = 0;
  for (const LineSpan& line : longLines) {
    waiting = WaitingAfterShortPieces(waiting, line.offset - at, bufferSize);
    waiting = WaitingAfterPiece(waiting, line.size, bufferSize);
    at = line.offset + line.size;
  }
  waiting = WaitingAfterShortPieces(waiting, lines.size() - at, bufferSize);

  const std::size_t total = position_ + lines.size();
  const std::size_t written = total - waiting;
  if (written == 0) {
    std::memcpy(buffer_.get() + position_, lines.data(), lines.size());
    position_ = waiting;
    return;
  }
  // Whatever is written out begins with the whole buffer, so the waiting
  // bytes afterwards are the last ones of `lines`.
  if (truncatePending) Truncate();
  const std::size_t head = position_;
  position_ = 0;
  WriteOut(buffer_.get(), head, lines.data(), written - head);
  std::memcpy(buffer_.get(), lines.data() + (lines.size() - waiting), waiting);
  position_ = waiting;
}

void FileChannel::Truncate() {
  truncatePending = false;
  int err = file_->Truncate();
  if (err != 0) {
    // None of this run's bytes may reach a file whose old content stays.
    position_ = 0;
    refused_ = true;
    RaiseError(ErrorCodeFor(HostStep::Write, err));
  }
}

void FileChannel::FlushChannel() {
  if (mode != OpenMode::Output && mode != OpenMode::Append) return;
  if (kind == ChannelKind::Device) return;
  if (truncatePending) Truncate();
  if (refused_) {
    position_ = 0;
    return;
  }
  if (position_ > 0) {
    std::size_t waiting = position_;
    position_ = 0;
    WriteOut(nullptr, 0, buffer_.get(), waiting);
  }
}

void FileChannel::WriteOutHeldBytes() {
  if (kind != ChannelKind::DiskFile || !file_) return;
  RaiseWriteFailure(file_->Flush());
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
  if (!put.shortWrite && put.error == 0) return 0;
  if (kind == ChannelKind::CharacterDevice) return error::kDeviceIoError;
  return put.shortWrite ? error::kDiskFull : ErrorCodeFor(HostStep::Write, put.error);
}

void FileChannel::RaiseWriteFailure(const host::Transfer& put, base::SourceLocation where) {
  const int code = WriteFailureCode(put);
  if (code == 0) return;
  if (put.shortWrite) {
    file_->Abandon();
    owner_->Release(number);
  }
  RaiseError(code, where);
}

int FileChannel::CloseHandle() {
  if (kind == ChannelKind::Device) return device->Close();
  if (!file_) return 0;
  int code = 0;
  if (mode == OpenMode::Output || mode == OpenMode::Append) {
    if (truncatePending) {
      truncatePending = false;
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
  if (code != 0) {
    file_->Abandon();
    file_.reset();
    return code;
  }
  code = WriteFailureCode(file_->Close());
  file_.reset();
  return code;
}

int FileChannel::Width() const {
  return kind == ChannelKind::Device ? device->Width() : base::kUnlimitedWidth;
}

int FileChannel::Column() const { return kind == ChannelKind::Device ? device->Column() : 0; }

std::string_view FileChannel::LineEnd() const {
  return kind == ChannelKind::Device ? device->LineEnd() : std::string_view("\r\n");
}

// --------------------------------------------------------------- ChannelTable

ChannelTable::ChannelTable(host::FileSystem& fileSystem, DeviceContext devices)
    : fileSystem_(fileSystem), devices_(devices) {}

ChannelTable::~ChannelTable() = default;

void ChannelTable::OpenChannel(std::string_view name, int number, std::string_view modeText,
                               std::optional<int> recordLength) {
  if (number > kMaxChannelNumber || number < 0) RaiseError(error::kBadFileNameOrNumber);
  OpenChannel(name, number, ModeFromText(modeText), recordLength);
}

void ChannelTable::OpenChannel(std::string_view name, int number, OpenMode mode,
                               std::optional<int> recordLength) {
  if (number > kMaxChannelNumber || number < 0) RaiseError(error::kBadFileNameOrNumber);
  if (name.empty()) RaiseError(error::kBadFileNameOrNumber);

  std::optional<DeviceWord> word = DeviceNameOf(name);
  HostName resolved;
  if (!word) {
    resolved = CanonicalName(name, fileSystem_);
    if (resolved.wildcard) RaiseError(error::kBadFileName);
  }
  if (number == 0) RaiseError(error::kBadFileNameOrNumber);
  if (channels_[number]) RaiseError(error::kFileAlreadyOpen);
  if (recordLength && (*recordLength < 1 || *recordLength > kMaxRecordLength)) {
    RaiseError(error::kIllegalFunctionCall);
  }

  std::size_t bufferSize = recordLength ? static_cast<std::size_t>(*recordLength)
                           : mode == OpenMode::Random ? kDefaultRandomBufferSize
                                                      : kDefaultBufferSize;
  if (mode == OpenMode::Binary) bufferSize = 1;

  if (word) {
    std::unique_ptr<Device> device = OpenDevice(*word, name.substr(5), mode, devices_);
    auto channel = std::unique_ptr<FileChannel>(new FileChannel(number, device->Mode(), 1));
    channel->owner_ = this;
    channel->kind = ChannelKind::Device;
    channel->device = std::move(device);
    channels_[number] = std::move(channel);
    return;
  }
  OpenFile(resolved.canonical, resolved.hostPath, number, mode, bufferSize);
}

void ChannelTable::OpenFile(const std::string& canonical, const std::string& hostPath, int number,
                            OpenMode mode, std::size_t bufferSize) {
  // The already-open rule, by canonical name and by the file the name reaches.
  host::Status status = fileSystem_.Stat(hostPath);
  bool writing = mode == OpenMode::Output || mode == OpenMode::Append;
  for (const auto& open : channels_) {
    if (!open || open->kind == ChannelKind::Device) continue;
    bool sameFile = open->name == canonical || (status.error == 0 && open->id == status.id);
    if (!sameFile) continue;
    bool openWriting = open->mode == OpenMode::Output || open->mode == OpenMode::Append;
    if (writing || openWriting) RaiseError(error::kFileAlreadyOpen);
  }

  host::Access access = mode == OpenMode::Input    ? host::Access::Read
                        : mode == OpenMode::Output ? host::Access::Write
                                                   : host::Access::ReadWrite;
  std::unique_ptr<host::File> file;
  int err = fileSystem_.Open(hostPath, access, file);
  if (err == ENOENT && DirectoryMissing(fileSystem_, hostPath)) err = ENOTDIR;
  if (err != 0 && mode == OpenMode::Input) RaiseError(ErrorCodeFor(HostStep::OpenInput, err));
  bool created = false;  // this open made the file: it is empty
  if (err == ENOENT) {
    int failed = fileSystem_.Create(hostPath);
    if (failed != 0) {
      if (failed == ENOENT && DirectoryMissing(fileSystem_, hostPath)) failed = ENOTDIR;
      RaiseError(ErrorCodeFor(
          mode == OpenMode::Output ? HostStep::CreateOutput : HostStep::CreateOther, failed));
    }
    err = fileSystem_.Open(hostPath, access, file);
    created = err == 0;
  }
  if (err != 0 && IsRefusal(err)) {
    if (mode == OpenMode::Random || mode == OpenMode::Binary) {
      err = fileSystem_.Open(hostPath, host::Access::Write, file);
      if (err != 0 && IsRefusal(err)) err = fileSystem_.Open(hostPath, host::Access::Read, file);
    } else if (mode == OpenMode::Append) {
      if (fileSystem_.Open(hostPath, host::Access::Write, file) == 0) {
        file->Abandon();
        RaiseError(error::kPathFileAccessError);
      }
    }
  }
  if (err != 0) {
    HostStep step = mode == OpenMode::Output ? HostStep::OpenOutput : HostStep::OpenOther;
    if (step == HostStep::OpenOther && IsRefusal(err) && err != EROFS && err != ETXTBSY) {
      RaiseError(error::kPathFileAccessError);
    }
    RaiseError(ErrorCodeFor(step, err));
  }

  auto channel = std::unique_ptr<FileChannel>(new FileChannel(number, mode, bufferSize));
  channel->owner_ = this;
  channel->name = canonical;
  channel->id = file->Id();
  if (file->IsCharacterDevice()) channel->kind = ChannelKind::CharacterDevice;
  channel->file_ = std::move(file);
  const bool characterDevice = channel->kind == ChannelKind::CharacterDevice;
  if (characterDevice) {
    if (channel->file_->SetRawTransfer() != 0) RaiseError(error::kDeviceIoError);
    if (mode != OpenMode::Random && mode != OpenMode::Binary) {
      channel->bufferSize = channel->capacity_ = 1;
    }
    if (mode == OpenMode::Append) channel->mode = OpenMode::Output;
  } else if (mode == OpenMode::Input) {
    // The reader takes large blocks from the host; the rules of the text do
    // not depend on the size of its buffer.
    channel->buffer_ = TakeInputBlock();
    channel->capacity_ = inputBlockSize_;
  }
  channel->stopAtEndMark_ = mode != OpenMode::Random && !characterDevice;
  if (channel->mode == OpenMode::Output && !characterDevice && !created) {
    // A file that is empty already needs no cut.
    host::FileLength length = channel->file_->Length();
    channel->truncatePending = length.error != 0 || length.bytes > 0;
  }
  if (channel->mode == OpenMode::Append) {
    // Writing goes on at the first 0x1A among the last 128 bytes, or at the end.
    host::FileLength length = channel->file_->Length();
    std::uint64_t at = length.bytes;
    std::uint64_t from = at > kAppendSearch ? at - kAppendSearch : 0;
    char tail[kAppendSearch];
    if (length.error == 0 && channel->file_->Seek(from) == 0) {
      host::Transfer got = channel->file_->Read(tail, static_cast<std::size_t>(at - from));
      const void* mark = got.error == 0 ? std::memchr(tail, base::kEndMark, got.count) : nullptr;
      if (mark != nullptr) {
        at = from + static_cast<std::uint64_t>(static_cast<const char*>(mark) - tail);
      }
    }
    if (channel->file_->Seek(at) != 0) RaiseError(error::kPathFileAccessError);
  }
  channels_[number] = std::move(channel);
}

bool ChannelTable::PresenceProbe(std::string_view name, int number) {
  OpenChannel(name, number, OpenMode::Random, 1);
  const std::uint64_t length = ChannelLength(number);
  CloseChannels({number});
  if (length == 0) {
    DeleteFile(name);
    return false;
  }
  return true;
}

std::uint64_t ChannelTable::ChannelLength(int number) {
  FileChannel* channel = Find(number);
  if (channel == nullptr) RaiseError(error::kBadFileNameOrNumber);
  if (channel->kind == ChannelKind::Device) return channel->device->Length();
  if (channel->mode == OpenMode::Output || channel->mode == OpenMode::Append) {
    channel->FlushChannel();
  }
  host::FileLength length = channel->file_->Length();
  if (length.shortWrite) {
    Release(number);
    RaiseError(error::kDiskFull);
  }
  if (length.error != 0) RaiseError(ErrorCodeFor(HostStep::Write, length.error));
  return length.bytes;
}

bool ChannelTable::AtEndOfFileSlow(int number) {
  FileChannel* channel = Find(number);
  if (channel == nullptr) RaiseError(error::kBadFileNameOrNumber);
  if (channel->mode == OpenMode::Output || channel->mode == OpenMode::Append) {
    RaiseError(error::kBadFileMode);
  }
  if (!channel->moreData) return true;
  if (channel->mode == OpenMode::Random || channel->mode == OpenMode::Binary) return false;
  if (channel->ReadByte() == base::kEndOfText) return true;
  channel->UnreadByte();
  return false;
}

std::unique_ptr<char[]> ChannelTable::TakeInputBlock() {
  if (spareInputBlock_) return std::move(spareInputBlock_);
  // Not value-initialised: the pages are touched only as the file fills them.
  return std::unique_ptr<char[]>(new char[inputBlockSize_]);
}

void ChannelTable::Release(int number) {
  FileChannel* channel = channels_[number].get();
  if (channel != nullptr && channel->mode == OpenMode::Input &&
      channel->kind == ChannelKind::DiskFile && channel->capacity_ == inputBlockSize_ &&
      !spareInputBlock_) {
    spareInputBlock_ = std::move(channel->buffer_);
  }
  channels_[number].reset();
}

int ChannelTable::CloseChannel(int number) {
  if (!channels_[number]) return 0;
  int code = channels_[number]->CloseHandle();
  Release(number);
  return code;
}

void ChannelTable::CloseChannels(std::initializer_list<int> numbers) {
  for (auto it = std::rbegin(numbers); it != std::rend(numbers); ++it) {
    if (*it < 1 || *it > kMaxChannelNumber) continue;
    int code = CloseChannel(*it);
    if (code != 0) RaiseError(code);
  }
}

void ChannelTable::CloseAllChannels() {
  for (int number = 1; number <= kMaxChannelNumber; ++number) {
    int code = CloseChannel(number);
    if (code != 0) RaiseError(code);
  }
}

void ChannelTable::CloseAllChannels(const std::function<void(int code)>& onFailure) {
  for (int number = 1; number <= kMaxChannelNumber; ++number) {
    int code = CloseChannel(number);
    if (code != 0) onFailure(code);
  }
}

void ChannelTable::DeleteFile(std::string_view name) {
  HostName resolved = CanonicalName(name, fileSystem_);
  std::vector<std::string> matches;
  if (resolved.wildcard) {
    matches = MatchingFiles(resolved, fileSystem_);
  } else {
    host::Status status = fileSystem_.Stat(resolved.hostPath);
    if (status.error == 0 && status.isRegular) matches.push_back(resolved.hostPath);
  }
  if (matches.empty()) RaiseError(error::kFileNotFound);
  for (const std::string& path : matches) {
    host::Status status = fileSystem_.Stat(path);
    for (const auto& open : channels_) {
      if (open && open->kind != ChannelKind::Device &&
          (open->name == resolved.canonical || (status.error == 0 && open->id == status.id))) {
        RaiseError(error::kFileAlreadyOpen);
      }
    }
    // A file that the user may not write counts as read-only.
    if (status.error == 0 && !fileSystem_.MayWrite(path)) RaiseError(error::kPathFileAccessError);
    int err = fileSystem_.Remove(path);
    if (err != 0) RaiseError(ErrorCodeFor(HostStep::Delete, err));
  }
}

}  // namespace channels
