#include "channels/file_channel.h"

#include <cerrno>
#include <iterator>
#include <utility>

#include "base/runtime_error.h"
#include "channels/file_names.h"
#include "channels/host_errors.h"

namespace channels {

namespace {

constexpr std::size_t kDefaultBufferSize = 512;
constexpr std::size_t kDefaultRandomBufferSize = 128;
constexpr int kMaxRecordLength = 32767;
constexpr std::size_t kAppendSearch = 128;

// The directory part of a host path, "." for a bare name.
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A missing file is reported by the host as ENOENT also when a directory of
// its path is missing; this tells the two apart.
bool DirectoryMissing(host::FileSystem& fileSystem, const std::string& path) {
  host::Status status = fileSystem.Stat(DirectoryOf(path));
  return status.error != 0 || !status.isDirectory;
}


}  // namespace


base::OpenMode ModeFromText(std::string_view modeText) {
  if (modeText.empty()) base::RaiseError(base::error::kBadFileMode);
  switch (modeText[0]) {
    case 'I': case 'i': return base::OpenMode::Input;
    case 'O': case 'o': return base::OpenMode::Output;
    case 'R': case 'r': return base::OpenMode::Random;
    case 'A': case 'a': return base::OpenMode::Append;
    case 'B': case 'b': return base::OpenMode::Binary;
    default: base::RaiseError(base::error::kBadFileMode);
  }
}

// ---------------------------------------------------------------- FileChannel

FileChannel::FileChannel(int number, base::OpenMode mode, std::size_t bufferSize)
    : number(number), mode(mode), bufferSize(bufferSize), buffer(bufferSize) {}

FileChannel::~FileChannel() {
  if (file_) file_->Abandon();
}

int FileChannel::ReadByteSlow() {
  if (!FillText()) return base::kEndOfText;
  return static_cast<unsigned char>(buffer[position++]);
}

bool FileChannel::FillText() {
  if (!moreData) return false;
  if (device != nullptr) {
    int byte = device->ReadByte();
    if (byte < 0) {
      moreData = false;
      position = textEnd = filled = 0;
      return false;
    }
    buffer[0] = static_cast<char>(byte);
    filled = textEnd = 1;
    position = 0;
    return true;
  }
  if (position < filled) {
    // Standing on the end mark: the text ends here, and the mark stays unread.
    moreData = false;
    textEnd = position;
    return false;
  }
  host::Transfer got = file_->Read(buffer.data(), bufferSize);
  if (got.error != 0) base::RaiseError(ErrorCodeFor(HostStep::Read, got.error));
  if (got.count == 0) {
    moreData = false;
    position = filled = textEnd = 0;
    return false;
  }
  filled = got.count;
  position = 0;
  textEnd = filled;
  if (stopAtEndMark) {
    const void* mark = std::memchr(buffer.data(), base::kEndMark, filled);
    if (mark != nullptr) textEnd = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer.data());
    if (textEnd == 0) {
      moreData = false;
      return false;
    }
  }
  return true;
}

void FileChannel::WriteBytesSlow(std::string_view bytes) {
  if (device != nullptr) {
    device->Write(bytes);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (position == bufferSize) {
      FlushChannel();
      if (bytes.size() - done >= bufferSize) {
        WriteOut(bytes.data() + done, bytes.size() - done);
        return;
      }
    }
    std::size_t take = std::min(bufferSize - position, bytes.size() - done);
    std::memcpy(buffer.data() + position, bytes.data() + done, take);
    position += take;
    done += take;
  }
}

void FileChannel::FlushChannel() {
  if (mode != base::OpenMode::Output && mode != base::OpenMode::Append) return;
  if (device != nullptr) return;
  if (truncatePending) {
    truncatePending = false;
    int err = file_->Truncate();
    if (err != 0) base::RaiseError(ErrorCodeFor(HostStep::Write, err));
  }
  if (position > 0) {
    std::size_t waiting = position;
    position = 0;
    WriteOut(buffer.data(), waiting);
  }
}

// Hands bytes to the host. A short write releases the channel, and with it
// this object, before the run stops.
void FileChannel::WriteOut(const char* data, std::size_t size) {
  host::Transfer put = file_->Write(data, size);
  if (put.shortWrite) {
    int code = characterDevice ? base::error::kDeviceIoError : base::error::kDiskFull;
    file_->Abandon();
    owner_->Release(number);
    base::RaiseError(code);
  }
  if (put.error != 0) {
    base::RaiseError(characterDevice ? base::error::kDeviceIoError : ErrorCodeFor(HostStep::Write, put.error));
  }
}

int FileChannel::CloseHandle() {
  if (device != nullptr) return device->Close();
  if (!file_) return 0;
  int code = 0;
  if (mode == base::OpenMode::Output || mode == base::OpenMode::Append) {
    if (truncatePending) {
      truncatePending = false;
      int err = file_->Truncate();
      if (err != 0) code = ErrorCodeFor(HostStep::Write, err);
    }
    // A character device's one-byte buffer is written out too: its last byte
    // would be lost otherwise.
    if (code == 0 && position > 0) {
      host::Transfer put = file_->Write(buffer.data(), position);
      position = 0;
      if (put.shortWrite || put.error != 0) {
        code = characterDevice  ? base::error::kDeviceIoError
               : put.shortWrite ? base::error::kDiskFull
                                : ErrorCodeFor(HostStep::Write, put.error);
      }
    }
  }
  if (code != 0) {
    file_->Abandon();
    file_.reset();
    return code;
  }
  host::Transfer closed = file_->Close();
  file_.reset();
  if (closed.shortWrite) return characterDevice ? base::error::kDeviceIoError : base::error::kDiskFull;
  if (closed.error != 0) {
    return characterDevice ? base::error::kDeviceIoError : ErrorCodeFor(HostStep::Write, closed.error);
  }
  return 0;
}

int FileChannel::Width() const { return device != nullptr ? device->Width() : base::kUnlimitedWidth; }

int FileChannel::Column() const { return device != nullptr ? device->Column() : 0; }

std::string_view FileChannel::LineEnd() const {
  return device != nullptr ? device->LineEnd() : std::string_view("\r\n");
}

// --------------------------------------------------------------- ChannelTable

ChannelTable::ChannelTable(host::FileSystem& fileSystem, DeviceContext devices)
    : fileSystem_(fileSystem), devices_(devices) {}

ChannelTable::~ChannelTable() = default;

void ChannelTable::OpenChannel(std::string_view name, int number, std::string_view modeText,
                               std::optional<int> recordLength) {
  if (number > kMaxChannelNumber || number < 0) base::RaiseError(base::error::kBadFileNameOrNumber);
  OpenChannel(name, number, ModeFromText(modeText), recordLength);
}

void ChannelTable::OpenChannel(std::string_view name, int number, base::OpenMode mode,
                               std::optional<int> recordLength) {
  if (number > kMaxChannelNumber || number < 0) base::RaiseError(base::error::kBadFileNameOrNumber);
  if (name.empty()) base::RaiseError(base::error::kBadFileNameOrNumber);

  std::optional<DeviceWord> word = DeviceNameOf(name);
  HostName resolved;
  if (!word) {
    resolved = CanonicalName(name, fileSystem_);
    if (resolved.wildcard) base::RaiseError(base::error::kBadFileName);
  }
  if (number == 0) base::RaiseError(base::error::kBadFileNameOrNumber);
  if (channels_[number]) base::RaiseError(base::error::kFileAlreadyOpen);
  if (recordLength && (*recordLength < 1 || *recordLength > kMaxRecordLength)) {
    base::RaiseError(base::error::kIllegalFunctionCall);
  }

  std::size_t bufferSize = recordLength ? static_cast<std::size_t>(*recordLength)
                           : mode == base::OpenMode::Random ? kDefaultRandomBufferSize
                                                      : kDefaultBufferSize;
  if (mode == base::OpenMode::Binary) bufferSize = 1;

  if (word) {
    std::unique_ptr<Device> device = OpenDevice(*word, name.substr(5), mode, devices_);
    auto channel = std::unique_ptr<FileChannel>(new FileChannel(number, device->Mode(), 1));
    channel->owner_ = this;
    channel->device = std::move(device);
    channels_[number] = std::move(channel);
    return;
  }
  OpenFile(resolved.canonical, resolved.hostPath, number, mode, bufferSize);
}

void ChannelTable::OpenFile(const std::string& canonical, const std::string& hostPath, int number,
                            base::OpenMode mode, std::size_t bufferSize) {
  // The already-open rule, by canonical name and by the file the name reaches.
  host::Status status = fileSystem_.Stat(hostPath);
  bool writing = mode == base::OpenMode::Output || mode == base::OpenMode::Append;
  for (const auto& open : channels_) {
    if (!open || open->device != nullptr) continue;
    bool sameFile = open->name == canonical || (status.error == 0 && open->id == status.id);
    if (!sameFile) continue;
    bool openWriting = open->mode == base::OpenMode::Output || open->mode == base::OpenMode::Append;
    if (writing || openWriting) base::RaiseError(base::error::kFileAlreadyOpen);
  }

  host::Access access = mode == base::OpenMode::Input    ? host::Access::Read
                        : mode == base::OpenMode::Output ? host::Access::Write
                                                   : host::Access::ReadWrite;
  std::unique_ptr<host::File> file;
  int err = fileSystem_.Open(hostPath, access, file);
  if (err == ENOENT && DirectoryMissing(fileSystem_, hostPath)) err = ENOTDIR;
  if (err != 0 && mode == base::OpenMode::Input) base::RaiseError(ErrorCodeFor(HostStep::OpenInput, err));
  if (err == ENOENT) {
    int created = fileSystem_.Create(hostPath);
    if (created != 0) {
      if (created == ENOENT && DirectoryMissing(fileSystem_, hostPath)) created = ENOTDIR;
      base::RaiseError(ErrorCodeFor(
          mode == base::OpenMode::Output ? HostStep::CreateOutput : HostStep::CreateOther, created));
    }
    err = fileSystem_.Open(hostPath, access, file);
  }
  if (err != 0 && IsRefusal(err)) {
    if (mode == base::OpenMode::Random || mode == base::OpenMode::Binary) {
      err = fileSystem_.Open(hostPath, host::Access::Write, file);
      if (err != 0 && IsRefusal(err)) err = fileSystem_.Open(hostPath, host::Access::Read, file);
    } else if (mode == base::OpenMode::Append) {
      if (fileSystem_.Open(hostPath, host::Access::Write, file) == 0) {
        file->Abandon();
        base::RaiseError(base::error::kPathFileAccessError);
      }
    }
  }
  if (err != 0) {
    HostStep step = mode == base::OpenMode::Output ? HostStep::OpenOutput : HostStep::OpenOther;
    if (step == HostStep::OpenOther && IsRefusal(err) && err != EROFS && err != ETXTBSY) {
      base::RaiseError(base::error::kPathFileAccessError);
    }
    base::RaiseError(ErrorCodeFor(step, err));
  }

  auto channel = std::unique_ptr<FileChannel>(new FileChannel(number, mode, bufferSize));
  channel->owner_ = this;
  channel->name = canonical;
  channel->id = file->Id();
  channel->characterDevice = file->IsCharacterDevice();
  channel->file_ = std::move(file);
  if (channel->characterDevice) {
    if (channel->file_->SetRawTransfer() != 0) base::RaiseError(base::error::kDeviceIoError);
    if (mode != base::OpenMode::Random && mode != base::OpenMode::Binary) {
      channel->bufferSize = 1;
      channel->buffer.resize(1);
    }
    if (mode == base::OpenMode::Append) channel->mode = base::OpenMode::Output;
  }
  channel->stopAtEndMark = mode != base::OpenMode::Random && !channel->characterDevice;
  if (channel->mode == base::OpenMode::Output && !channel->characterDevice) {
    channel->truncatePending = true;
  }
  if (channel->mode == base::OpenMode::Append) {
    // Writing goes on at the first 0x1A among the last 128 bytes, or at the end.
    host::Transfer length = channel->file_->Length();
    std::uint64_t at = length.count;
    std::uint64_t from = at > kAppendSearch ? at - kAppendSearch : 0;
    char tail[kAppendSearch];
    if (length.error == 0 && channel->file_->Seek(from) == 0) {
      host::Transfer got = channel->file_->Read(tail, static_cast<std::size_t>(at - from));
      const void* mark = got.error == 0 ? std::memchr(tail, base::kEndMark, got.count) : nullptr;
      if (mark != nullptr) at = from + static_cast<std::uint64_t>(static_cast<const char*>(mark) - tail);
    }
    if (channel->file_->Seek(at) != 0) base::RaiseError(base::error::kPathFileAccessError);
  }
  channels_[number] = std::move(channel);
}

bool ChannelTable::PresenceProbe(std::string_view name, int number) {
  OpenChannel(name, number, base::OpenMode::Random, 1);
  long length = ChannelLength(number);
  CloseChannels({number});
  if (length == 0) {
    DeleteFile(name);
    return false;
  }
  return true;
}

long ChannelTable::ChannelLength(int number) {
  FileChannel* channel = Find(number);
  if (channel == nullptr) base::RaiseError(base::error::kBadFileNameOrNumber);
  if (channel->device != nullptr) return channel->device->Length();
  if (channel->mode == base::OpenMode::Output || channel->mode == base::OpenMode::Append) {
    channel->FlushChannel();
  }
  host::Transfer length = channel->file_->Length();
  if (length.shortWrite) {
    Release(number);
    base::RaiseError(base::error::kDiskFull);
  }
  if (length.error != 0) base::RaiseError(ErrorCodeFor(HostStep::Write, length.error));
  return static_cast<long>(length.count);
}

bool ChannelTable::AtEndOfFileSlow(int number) {
  FileChannel* channel = Find(number);
  if (channel == nullptr) base::RaiseError(base::error::kBadFileNameOrNumber);
  if (channel->mode == base::OpenMode::Output || channel->mode == base::OpenMode::Append) {
    base::RaiseError(base::error::kBadFileMode);
  }
  if (!channel->moreData) return true;
  if (channel->mode == base::OpenMode::Random || channel->mode == base::OpenMode::Binary) return false;
  if (channel->ReadByte() == base::kEndOfText) return true;
  channel->UnreadByte();
  return false;
}

void ChannelTable::Release(int number) { channels_[number].reset(); }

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
    if (code != 0) base::RaiseError(code);
  }
}

void ChannelTable::CloseAllChannels() {
  for (int number = 1; number <= kMaxChannelNumber; ++number) {
    int code = CloseChannel(number);
    if (code != 0) base::RaiseError(code);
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
  if (matches.empty()) base::RaiseError(base::error::kFileNotFound);
  for (const std::string& path : matches) {
    host::Status status = fileSystem_.Stat(path);
    for (const auto& open : channels_) {
      if (open && open->device == nullptr &&
          (open->name == resolved.canonical || (status.error == 0 && open->id == status.id))) {
        base::RaiseError(base::error::kFileAlreadyOpen);
      }
    }
    // A file that the user may not write counts as read-only.
    if (status.error == 0 && !status.userMayWrite) base::RaiseError(base::error::kPathFileAccessError);
    int err = fileSystem_.Remove(path);
    if (err != 0) base::RaiseError(ErrorCodeFor(HostStep::Delete, err));
  }
}

}  // namespace channels
