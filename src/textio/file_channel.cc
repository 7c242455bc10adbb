/*
 * Keeps numbered channels to buffered files or devices and maps host failures to error codes.
 * ChannelTable checks a request, opens the file and stores a FileChannel under its number; reads
 * then refill through FillText, and writes pass through WriteBytesSlow, FlushChannel and WriteOut.
 * Both directions share `position`: the next byte to read, or the count of bytes waiting to be
 * written. Closing returns a code instead of raising, so that the table can free the number before
 * it reports the failure.
 */
#include "textio/file_channel.h"

#include <cerrno>
#include <iterator>
#include <utility>

#include "textio/file_names.h"
#include "textio/runtime_error.h"

namespace textio {

namespace {

constexpr std::size_t kDefaultBufferSize = 512;
constexpr std::size_t kDefaultRandomBufferSize = 128;
constexpr int kMaxRecordLength = 32767;
constexpr int kMaxChannel = 255;
constexpr char kEndMark = 0x1A;
constexpr std::size_t kAppendSearch = 128;

// Host failures and the error codes they stand for, step by step. A row with
// `anyStep` applies to every step. The first matching row wins.
struct ErrnoRow {
  bool anyStep;
  HostStep step;
  int err;
  int code;
};

// The rows for every step stand first, so ENOTDIR gives kPathNotFound at each of them. An error
// without a row falls to DefaultCodeFor: EACCES at CreateOther becomes kPathFileAccessError that
// way.
constexpr ErrnoRow kErrnoTable[] = {
    // A directory of the path is missing or is no directory; no free handle.
    {true, HostStep::OpenInput, ENOTDIR, error::kPathNotFound},
    {true, HostStep::OpenInput, ELOOP, error::kPathNotFound},
    {true, HostStep::OpenInput, ENAMETOOLONG, error::kPathNotFound},
    {true, HostStep::OpenInput, EMFILE, error::kTooManyFiles},
    {true, HostStep::OpenInput, ENFILE, error::kTooManyFiles},
    // Opening for reading.
    {false, HostStep::OpenInput, EACCES, error::kPathFileAccessError},
    {false, HostStep::OpenInput, EPERM, error::kPathFileAccessError},
    {false, HostStep::OpenInput, EISDIR, error::kPathFileAccessError},
    {false, HostStep::OpenInput, ENXIO, error::kPathFileAccessError},
    {false, HostStep::OpenInput, ETXTBSY, error::kPermissionDenied},
    {false, HostStep::OpenInput, EAGAIN, error::kPermissionDenied},
    {false, HostStep::OpenInput, EIO, error::kDeviceIoError},
    // Opening an existing file for writing (after every retry of its mode).
    {false, HostStep::OpenOutput, EROFS, error::kPermissionDenied},
    {false, HostStep::OpenOutput, ETXTBSY, error::kPermissionDenied},
    {false, HostStep::OpenOutput, EAGAIN, error::kPermissionDenied},
    {false, HostStep::OpenOutput, EACCES, error::kPathFileAccessError},
    {false, HostStep::OpenOutput, EPERM, error::kPathFileAccessError},
    {false, HostStep::OpenOutput, EISDIR, error::kPathFileAccessError},
    {false, HostStep::OpenOutput, ENXIO, error::kPathFileAccessError},
    {false, HostStep::OpenOutput, EIO, error::kDeviceIoError},
    {false, HostStep::OpenOther, EROFS, error::kPermissionDenied},
    {false, HostStep::OpenOther, ETXTBSY, error::kPermissionDenied},
    {false, HostStep::OpenOther, EAGAIN, error::kPermissionDenied},
    {false, HostStep::OpenOther, EIO, error::kDeviceIoError},
    // Creating a missing file.
    {false, HostStep::CreateOutput, ENOSPC, error::kTooManyFiles},
    {false, HostStep::CreateOutput, EDQUOT, error::kTooManyFiles},
    {false, HostStep::CreateOutput, EROFS, error::kPermissionDenied},
    {false, HostStep::CreateOutput, EACCES, error::kPathFileAccessError},
    {false, HostStep::CreateOutput, EPERM, error::kPathFileAccessError},
    {false, HostStep::CreateOutput, EISDIR, error::kPathFileAccessError},
    {false, HostStep::CreateOutput, ENOENT, error::kFileNotFound},
    {false, HostStep::CreateOther, ENOSPC, error::kTooManyFiles},
    {false, HostStep::CreateOther, EDQUOT, error::kTooManyFiles},
    {false, HostStep::CreateOther, EROFS, error::kPermissionDenied},
    {false, HostStep::CreateOther, ENOENT, error::kFileNotFound},
    // Writing out a buffer and closing a handle.
    // Reading a block.
    {false, HostStep::Read, EIO, error::kDeviceIoError},
    {false, HostStep::Read, EISDIR, error::kPathFileAccessError},
    {false, HostStep::Write, ENOSPC, error::kDiskFull},
    {false, HostStep::Write, EDQUOT, error::kDiskFull},
    {false, HostStep::Write, EFBIG, error::kDiskFull},
    {false, HostStep::Write, EIO, error::kDeviceIoError},
    {false, HostStep::Write, EROFS, error::kPermissionDenied},
    {false, HostStep::Write, EAGAIN, error::kPermissionDenied},
    // Deleting a file: a refusal is the read-only attribute's 75.
    {false, HostStep::Delete, EACCES, error::kPathFileAccessError},
    {false, HostStep::Delete, EPERM, error::kPathFileAccessError},
    {false, HostStep::Delete, EROFS, error::kPathFileAccessError},
    {false, HostStep::Delete, EBUSY, error::kPathFileAccessError},
};

// The code of a failure that no row names, by step.
int DefaultCodeFor(HostStep step) {
  switch (step) {
    case HostStep::OpenInput:
    case HostStep::Delete:
      return error::kFileNotFound;
    case HostStep::OpenOutput:
    case HostStep::CreateOutput:
      return error::kTooManyFiles;
    case HostStep::OpenOther:
    case HostStep::CreateOther:
    case HostStep::Read:
    case HostStep::Write:
      return error::kPathFileAccessError;
  }
  return error::kPathFileAccessError;
}

// The errors after which OpenFile tries a narrower access. ENOENT and EMFILE are left out, since
// asking for less would not help there.
bool IsRefusal(int err) {
  return err == EACCES || err == EPERM || err == EISDIR || err == EROFS || err == ETXTBSY ||
         err == ENXIO;
}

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

int ErrorCodeFor(HostStep step, int err) {
  for (const ErrnoRow& row : kErrnoTable) {
    if ((row.anyStep || row.step == step) && row.err == err) return row.code;
  }
  return DefaultCodeFor(step);
}

// Only the first byte counts, in either case: "Output" and "o" both give Output. An empty text is
// refused before that byte is read.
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
    : number(number), mode(mode), bufferSize(bufferSize), buffer(bufferSize) {}

// Drops a file that CloseHandle has not dealt with, as when a raise unwinds OpenFile; bytes still
// waiting in `buffer` are not written. After CloseHandle `file_` is empty and nothing is left to
// drop.
FileChannel::~FileChannel() {
  if (file_) file_->Abandon();
}

int FileChannel::ReadByteSlow() {
  if (!FillText()) return kEndOfText;
  // The cast makes byte 0xFF come out as 255, not as a negative number where char is signed.
  return static_cast<unsigned char>(buffer[position++]);
}

// Loads the next stretch of text once `position` has reached `textEnd`. `filled` counts the bytes
// in the buffer, `textEnd` those before an end mark. Once `moreData` is false, further calls
// return false without asking the file or device again.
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
  if (got.error != 0) RaiseError(ErrorCodeFor(HostStep::Read, got.error));
  if (got.count == 0) {
    moreData = false;
    position = filled = textEnd = 0;
    return false;
  }
  filled = got.count;
  position = 0;
  textEnd = filled;
  // With 10 bytes read and 0x1A at index 4, `textEnd` becomes 4 while `filled` stays 10: four
  // bytes are handed out, then the next call finds `position` 4 below 10 and ends the text. A mark
  // at index 0 leaves nothing to hand out, so the end is reported at once.
  if (stopAtEndMark) {
    const void* mark = std::memchr(buffer.data(), kEndMark, filled);
    if (mark != nullptr) textEnd = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer.data());
    if (textEnd == 0) {
      moreData = false;
      return false;
    }
  }
  return true;
}

// Sends the buffer out only when another byte needs room, so a full buffer may stay waiting. With
// an empty buffer of 512 and 1300 bytes to write, 512 are copied and flushed and the other 788 go
// straight to WriteOut; of 600 bytes, the last 88 are copied and wait. The flush comes before the
// direct write to keep the bytes in order.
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
  if (mode != OpenMode::Output && mode != OpenMode::Append) return;
  if (device != nullptr) return;
  if (truncatePending) {
    // Cleared first, so that a failed truncation is not tried again at the close.
    truncatePending = false;
    int err = file_->Truncate();
    if (err != 0) RaiseError(ErrorCodeFor(HostStep::Write, err));
  }
  if (position > 0) {
    // The buffer is marked empty before the call, because WriteOut can raise or even destroy this
    // object. A close after a failed write then does not send the same bytes twice.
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
    // The code is picked while the members still exist: Release destroys this channel, so nothing
    // after it may touch one.
    int code = characterDevice ? error::kDeviceIoError : error::kDiskFull;
    file_->Abandon();
    owner_->Release(number);
    RaiseError(code);
  }
  if (put.error != 0) {
    RaiseError(characterDevice ? error::kDeviceIoError : ErrorCodeFor(HostStep::Write, put.error));
  }
}

// Repeats the steps of FlushChannel instead of calling it, since that one raises and may release
// the channel in mid-close. The first failure is kept in `code`, skips the remaining steps and has
// the file abandoned. A truncation still pending is done here, so an Output file closed without a
// write ends up empty too.
int FileChannel::CloseHandle() {
  if (device != nullptr) return device->Close();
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
    if (code == 0 && position > 0) {
      host::Transfer put = file_->Write(buffer.data(), position);
      position = 0;
      if (put.shortWrite || put.error != 0) {
        code = characterDevice  ? error::kDeviceIoError
               : put.shortWrite ? error::kDiskFull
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
  if (closed.shortWrite) return characterDevice ? error::kDeviceIoError : error::kDiskFull;
  if (closed.error != 0) {
    return characterDevice ? error::kDeviceIoError : ErrorCodeFor(HostStep::Write, closed.error);
  }
  return 0;
}

int FileChannel::Width() const { return device != nullptr ? device->Width() : kUnlimitedWidth; }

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
  if (number > kMaxChannel || number < 0) RaiseError(error::kBadFileNameOrNumber);
  OpenChannel(name, number, ModeFromText(modeText), recordLength);
}

void ChannelTable::OpenChannel(std::string_view name, int number, OpenMode mode,
                               std::optional<int> recordLength) {
  // The order of the checks decides which error is reported. Channel 0 passes this one and is
  // refused only after the name has been looked at, so a wildcard file name on channel 0 gives
  // kBadFileName.
  if (number > kMaxChannel || number < 0) RaiseError(error::kBadFileNameOrNumber);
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

  // A given length sets the buffer in the sequential modes as well as in Random, but Binary
  // overrides it: 40 means 40 bytes for Output and 1 for Binary.
  std::size_t bufferSize = recordLength ? static_cast<std::size_t>(*recordLength)
                           : mode == OpenMode::Random ? kDefaultRandomBufferSize
                                                      : kDefaultBufferSize;
  if (mode == OpenMode::Binary) bufferSize = 1;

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
                            OpenMode mode, std::size_t bufferSize) {
  // The already-open rule, by canonical name and by the file the name reaches.
  host::Status status = fileSystem_.Stat(hostPath);
  bool writing = mode == OpenMode::Output || mode == OpenMode::Append;
  // Two channels may share a file only if neither is Output or Append: two Input channels pass,
  // Input beside Output raises. Comparing ids also catches a second name for one file, such as a
  // link; a file that does not exist yet can match by name alone.
  for (const auto& open : channels_) {
    if (!open || open->device != nullptr) continue;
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
  // ENOTDIR has a row for every step, so a missing directory is reported as kPathNotFound. The
  // change also keeps the creation below from being tried.
  if (err == ENOENT && DirectoryMissing(fileSystem_, hostPath)) err = ENOTDIR;
  if (err != 0 && mode == OpenMode::Input) RaiseError(ErrorCodeFor(HostStep::OpenInput, err));
  if (err == ENOENT) {
    int created = fileSystem_.Create(hostPath);
    if (created != 0) {
      if (created == ENOENT && DirectoryMissing(fileSystem_, hostPath)) created = ENOTDIR;
      RaiseError(ErrorCodeFor(
          mode == OpenMode::Output ? HostStep::CreateOutput : HostStep::CreateOther, created));
    }
    err = fileSystem_.Open(hostPath, access, file);
  }
  if (err != 0 && IsRefusal(err)) {
    // Random and Binary settle for less, first writing alone and then reading alone, so a file
    // that may only be read still opens.
    if (mode == OpenMode::Random || mode == OpenMode::Binary) {
      err = fileSystem_.Open(hostPath, host::Access::Write, file);
      if (err != 0 && IsRefusal(err)) err = fileSystem_.Open(hostPath, host::Access::Read, file);
    } else if (mode == OpenMode::Append) {
      // Append has to read the file's tail, so writing alone is not enough: if that succeeds, the
      // file is dropped and the error raised. If it fails too, `err` keeps the first refusal.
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

  // From here on a raise destroys `channel`, and its destructor abandons the file. The channel
  // enters the table only after the last step has succeeded, so a failed open leaves the number
  // free.
  auto channel = std::unique_ptr<FileChannel>(new FileChannel(number, mode, bufferSize));
  channel->owner_ = this;
  channel->name = canonical;
  channel->id = file->Id();
  channel->characterDevice = file->IsCharacterDevice();
  channel->file_ = std::move(file);
  if (channel->characterDevice) {
    if (channel->file_->SetRawTransfer() != 0) RaiseError(error::kDeviceIoError);
    // With one byte of buffer, reads take a byte at a time and writes hardly wait: of "ABC", A is
    // copied and flushed and BC written directly.
    if (mode != OpenMode::Random && mode != OpenMode::Binary) {
      channel->bufferSize = 1;
      channel->buffer.resize(1);
    }
    // Appending to a character device is plain output; the new mode skips the tail search below.
    if (mode == OpenMode::Append) channel->mode = OpenMode::Output;
  }
  channel->stopAtEndMark = mode != OpenMode::Random && !channel->characterDevice;
  // The truncation is only noted here. The old contents stay until the first flush or the close.
  if (channel->mode == OpenMode::Output && !channel->characterDevice) {
    channel->truncatePending = true;
  }
  if (channel->mode == OpenMode::Append) {
    // Writing goes on at the first 0x1A among the last 128 bytes, or at the end.
    host::Transfer length = channel->file_->Length();
    // A file of 1000 bytes is searched from 872; a mark at index 100 of `tail` gives 972, and the
    // next write replaces it. A file of 128 bytes or fewer is searched from 0. Without a mark, or
    // when the seek or read fails, `at` stays at the reported length.
    std::uint64_t at = length.count;
    std::uint64_t from = at > kAppendSearch ? at - kAppendSearch : 0;
    char tail[kAppendSearch];
    if (length.error == 0 && channel->file_->Seek(from) == 0) {
      host::Transfer got = channel->file_->Read(tail, static_cast<std::size_t>(at - from));
      const void* mark = got.error == 0 ? std::memchr(tail, kEndMark, got.count) : nullptr;
      if (mark != nullptr) at = from + static_cast<std::uint64_t>(static_cast<const char*>(mark) - tail);
    }
    if (channel->file_->Seek(at) != 0) RaiseError(error::kPathFileAccessError);
  }
  channels_[number] = std::move(channel);
}

// Opening for Random creates a missing file, so a length of 0 is taken as absence and the file is
// deleted; one that was there but empty is treated the same. `number` must be free beforehand. The
// channel is closed before DeleteFile, which refuses an open file.
bool ChannelTable::PresenceProbe(std::string_view name, int number) {
  OpenChannel(name, number, OpenMode::Random, 1);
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
  if (channel == nullptr) RaiseError(error::kBadFileNameOrNumber);
  if (channel->device != nullptr) return channel->device->Length();
  if (channel->mode == OpenMode::Output || channel->mode == OpenMode::Append) {
    // Waiting bytes have to count: with 10 in the buffer and an empty file, the result is 10. A
    // short write in here releases `channel`, but it raises as well, so the pointer is not used
    // again.
    channel->FlushChannel();
  }
  host::Transfer length = channel->file_->Length();
  if (length.shortWrite) {
    Release(number);
    RaiseError(error::kDiskFull);
  }
  if (length.error != 0) RaiseError(ErrorCodeFor(HostStep::Write, length.error));
  return static_cast<long>(length.count);
}

bool ChannelTable::AtEndOfFileSlow(int number) {
  FileChannel* channel = Find(number);
  if (channel == nullptr) RaiseError(error::kBadFileNameOrNumber);
  if (channel->mode == OpenMode::Output || channel->mode == OpenMode::Append) {
    RaiseError(error::kBadFileMode);
  }
  if (!channel->moreData) return true;
  if (channel->mode == OpenMode::Random || channel->mode == OpenMode::Binary) return false;
  // Only an attempt to read shows whether text is left, so one byte is taken and put back; this
  // may load the next block. Random and Binary skip the attempt and report the end only after a
  // read has met it.
  if (channel->ReadByte() == kEndOfText) return true;
  channel->UnreadByte();
  return false;
}

void ChannelTable::Release(int number) { channels_[number].reset(); }

int ChannelTable::CloseChannel(int number) {
  if (!channels_[number]) return 0;
  // The number is freed even when the close fails, so it can be opened again and the same failure
  // is not met twice.
  int code = channels_[number]->CloseHandle();
  Release(number);
  return code;
}

// Closes from the last number to the first: {1, 2, 3} goes 3, 2, 1. If 2 fails, the raise leaves 1
// open. Numbers outside 1 to 255 are passed over.
void ChannelTable::CloseChannels(std::initializer_list<int> numbers) {
  for (auto it = std::rbegin(numbers); it != std::rend(numbers); ++it) {
    if (*it < 1 || *it > kMaxChannel) continue;
    int code = CloseChannel(*it);
    if (code != 0) RaiseError(code);
  }
}

// Stops at the first failure with the higher numbers still open. The failed channel is already
// released, so another call goes on with the rest.
void ChannelTable::CloseAllChannels() {
  for (int number = 1; number <= kMaxChannel; ++number) {
    int code = CloseChannel(number);
    if (code != 0) RaiseError(code);
  }
}

// Hands a failure to the callback and goes on, so one bad close does not keep the later channels
// open.
void ChannelTable::CloseAllChannels(const std::function<void(int code)>& onFailure) {
  for (int number = 1; number <= kMaxChannel; ++number) {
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
  // Each match is checked just before its own removal, so when a later one turns out to be open or
  // read-only, the earlier ones are already gone. The id finds an open file that was reached by
  // another name.
  for (const std::string& path : matches) {
    host::Status status = fileSystem_.Stat(path);
    for (const auto& open : channels_) {
      if (open && open->device == nullptr &&
          (open->name == resolved.canonical || (status.error == 0 && open->id == status.id))) {
        RaiseError(error::kFileAlreadyOpen);
      }
    }
    // A file that the user may not write counts as read-only.
    if (status.error == 0 && !status.userMayWrite) RaiseError(error::kPathFileAccessError);
    int err = fileSystem_.Remove(path);
    if (err != 0) RaiseError(ErrorCodeFor(HostStep::Delete, err));
  }
}

}  // namespace textio
