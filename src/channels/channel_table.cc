#include "channels/channel_table.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "base/runtime_error.h"
#include "channels/file_names.h"
#include "channels/host_errors.h"
#include "host/posix_terminal.h"

namespace channels {

using base::OpenMode;
using base::RaiseError;
namespace error = base::error;

namespace {

constexpr std::size_t kDefaultBufferSize = 512;
constexpr std::size_t kDefaultRandomBufferSize = 128;
constexpr int kMaxRecordLength = 32767;
constexpr std::size_t kAppendSearch = 128;
// How often an open makes a missing file again that vanished before it
// could be opened.
constexpr int kCreateTries = 8;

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

ChannelTable::ChannelTable(host::FileSystem& fileSystem, DeviceContext devices,
                           FolderListings* listings)
    : fileSystem_(fileSystem), listings_(listings), devices_(devices) {}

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

  Resolved resolved = Resolve(name, mode);
  if (number == 0) RaiseError(error::kBadFileNameOrNumber);
  if (channels_[number] && channels_[number]->lost()) CloseChannel(number);
  if (channels_[number]) RaiseError(error::kFileAlreadyOpen);
  if (recordLength && (*recordLength < 1 || *recordLength > kMaxRecordLength)) {
    RaiseError(error::kIllegalFunctionCall);
  }

  std::size_t bufferSize = recordLength ? static_cast<std::size_t>(*recordLength)
                           : mode == OpenMode::Random ? kDefaultRandomBufferSize
                                                      : kDefaultBufferSize;
  if (mode == OpenMode::Binary) bufferSize = 1;

  // A file that is the run's own terminal is written as the console device.
  std::unique_ptr<Device> device =
      resolved.word ? OpenDevice(*resolved.word, name.substr(5), mode, devices_)
                    : OpenTerminalTarget(resolved.name.hostPath, mode, devices_);
  if (device) {
    FileChannel::Parts parts;
    parts.number = number;
    parts.mode = device->Mode();
    parts.bufferSize = bufferSize;
    parts.backend = MakeDeviceBackend(std::move(device));
    channels_[number] = std::make_unique<FileChannel>(std::move(parts));
    return;
  }
  OpenedFile opened = OpenHostFile(resolved.name, mode, std::move(resolved.file));
  SetUpFileChannel(resolved.name, number, mode, bufferSize, std::move(opened));
}

ChannelTable::Resolved ChannelTable::Resolve(std::string_view name, OpenMode mode) {
  // The file a probe of this very name has just found serves an Input open;
  // any other open lets it go.
  std::optional<ProbedFile> probed = std::exchange(probed_, std::nullopt);
  if (probed && (probed->name != name || mode != OpenMode::Input)) probed.reset();

  Resolved resolved;
  resolved.word = DeviceNameOf(name);
  if (probed) {
    resolved.name = std::move(probed->resolved);
    resolved.file = std::move(probed->file);
  } else if (!resolved.word) {
    resolved.name = CanonicalName(name, fileSystem_, listings_);
    if (resolved.name.wildcard) RaiseError(error::kBadFileName);
  }
  return resolved;
}

void ChannelTable::RefuseIfOpen(const std::string& canonical,
                                const std::optional<host::FileId>& id, bool writing) const {
  for (const auto& open : channels_) {
    if (!open || open->lost() || open->kind() == ChannelKind::Device) continue;
    bool sameFile = open->name() == canonical || (id && open->id() == id);
    if (!sameFile) continue;
    bool openWriting = base::WritesText(open->mode());
    if (writing || openWriting) RaiseError(error::kFileAlreadyOpen);
  }
}

ChannelTable::OpenedFile ChannelTable::OpenHostFile(const HostName& resolved, OpenMode mode,
                                                    std::unique_ptr<host::File> file) {
  const std::string& canonical = resolved.canonical;
  const std::string& hostPath = resolved.hostPath;
  // The already-open rule: by canonical name now, by the file the name
  // reaches once it is open (or, when the open fails, before the failure is
  // told), so that the name is looked up only once.
  const bool writing = base::WritesText(mode);
  RefuseIfOpen(canonical, std::nullopt, writing);
  auto refuseIfOpenBeforeFailing = [&](int err) {
    if (err == ENOENT) return;  // a name that reaches no file reaches no open one
    host::Status status = fileSystem_.Stat(hostPath);
    if (status.error == 0) RefuseIfOpen(canonical, status.id, writing);
  };

  host::Access access = mode == OpenMode::Input    ? host::Access::Read
                        : mode == OpenMode::Output ? host::Access::Write
                                                   : host::Access::ReadWrite;
  // A name that its look-up found missing a moment ago is not opened
  // before it is made: the creation below tells whether it is there now.
  int err = 0;
  if (!file) {
    err = resolved.missing && mode != OpenMode::Input ? ENOENT
                                                      : fileSystem_.Open(hostPath, access, file);
  }
  if (err != 0 && mode == OpenMode::Input) {
    refuseIfOpenBeforeFailing(err);
    if (err == ENOENT && DirectoryMissing(fileSystem_, hostPath)) err = ENOTDIR;
    RaiseError(ErrorCodeFor(HostStep::OpenInput, err));
  }
  // Another run in the same folder may remove the file between its creation
  // and the open that follows (its presence probe deletes an empty file):
  // the file is then made again, a few times at most.
  for (int tries = 0; err == ENOENT && tries < kCreateTries; ++tries) {
    int failed = fileSystem_.Create(hostPath);
    if (failed != 0) {
      // A missing folder is told apart only now that the creation failed.
      if (DirectoryMissing(fileSystem_, hostPath)) failed = ENOTDIR;
      RaiseError(ErrorCodeFor(
          mode == OpenMode::Output ? HostStep::CreateOutput : HostStep::CreateOther, failed));
    }
    err = fileSystem_.Open(hostPath, access, file);
  }
  if (err != 0 && IsRefusal(err)) {
    if (mode == OpenMode::Random || mode == OpenMode::Binary) {
      access = host::Access::Write;
      err = fileSystem_.Open(hostPath, access, file);
      if (err != 0 && IsRefusal(err)) {
        access = host::Access::Read;
        err = fileSystem_.Open(hostPath, access, file);
      }
    } else if (mode == OpenMode::Append) {
      if (fileSystem_.Open(hostPath, host::Access::Write, file) == 0) {
        RefuseIfOpen(canonical, file->Id(), writing);
        file->Abandon();
        RaiseError(error::kPathFileAccessError);
      }
    }
  }
  if (err != 0) {
    refuseIfOpenBeforeFailing(err);
    HostStep step = mode == OpenMode::Output ? HostStep::OpenOutput : HostStep::OpenOther;
    if (step == HostStep::OpenOther && IsRefusal(err) && err != EROFS && err != ETXTBSY) {
      RaiseError(error::kPathFileAccessError);
    }
    RaiseError(ErrorCodeFor(step, err));
  }
  RefuseIfOpen(canonical, file->Id(), writing);  // the open file is let go as the stop unwinds
  if (writing) file = ClaimForWriting(hostPath, mode, access, std::move(file));
  return OpenedFile{std::move(file), access};
}

std::unique_ptr<host::File> ChannelTable::ClaimForWriting(const std::string& hostPath,
                                                          OpenMode mode, host::Access access,
                                                          std::unique_ptr<host::File> file) {
  // Another run's probe may have found the file empty and be removing it, or
  // have removed it between this run's open and its claim: the file is then
  // made and opened again, a few times at most. A file that another run
  // writes is refused as a sharing violation, before anything cuts it.
  for (int tries = 0;; ++tries) {
    const host::WriteClaim claim = file->ClaimForWriting();
    if (claim == host::WriteClaim::Held) return file;
    file->Abandon();
    if (claim == host::WriteClaim::Busy || tries == kCreateTries) {
      RaiseError(error::kPermissionDenied);
    }
    // A removal takes a moment of the other run's, longer when the machine
    // is busy: 1 ms, then twice as long at each try, 255 ms in all.
    if (claim == host::WriteClaim::Removing) host::Pause(1 << tries);
    int err = fileSystem_.Open(hostPath, access, file);
    if (err == ENOENT) {
      int failed = fileSystem_.Create(hostPath);
      if (failed != 0) {
        RaiseError(ErrorCodeFor(
            mode == OpenMode::Output ? HostStep::CreateOutput : HostStep::CreateOther, failed));
      }
      err = fileSystem_.Open(hostPath, access, file);
    }
    if (err != 0) {
      RaiseError(ErrorCodeFor(
          mode == OpenMode::Output ? HostStep::OpenOutput : HostStep::OpenOther, err));
    }
  }
}

void ChannelTable::SetUpFileChannel(const HostName& resolved, int number, OpenMode mode,
                                    std::size_t bufferSize, OpenedFile opened) {
  std::unique_ptr<host::File> file = std::move(opened.file);
  FileChannel::Parts parts;
  parts.number = number;
  parts.mode = mode;
  parts.bufferSize = bufferSize;
  parts.name = resolved.canonical;
  const bool characterDevice = file->IsCharacterDevice();
  if (characterDevice) {
    if (file->SetRawTransfer() != 0) RaiseError(error::kDeviceIoError);
    if (mode != OpenMode::Random && mode != OpenMode::Binary) parts.bufferSize = 1;
    if (mode == OpenMode::Append) parts.mode = OpenMode::Output;
  } else if (mode == OpenMode::Input) {
    // The reader takes large blocks from the host; the rules of the text do
    // not depend on the size of its buffer.
    parts.inputBlock = TakeInputBlock();
    parts.inputBlockSize = inputBlockSize_;
  }
  parts.stopAtEndMark = mode != OpenMode::Random && !characterDevice;
  parts.hostPath = resolved.hostPath;
  bool truncatePending = false;
  if (parts.mode == OpenMode::Output && !characterDevice) {
    // A file that is empty already needs no cut (its length is known from
    // the open). Another run may have made the file with content of its own
    // after this one's creation, so the length is asked also then.
    host::FileLength length = file->Length();
    truncatePending = length.error != 0 || length.bytes > 0;
  }
  if (parts.mode == OpenMode::Append) {
    // Writing goes on at the first 0x1A among the last 128 bytes, or at the end.
    host::FileLength length = file->Length();
    std::uint64_t at = length.bytes;
    std::uint64_t from = at > kAppendSearch ? at - kAppendSearch : 0;
    char tail[kAppendSearch];
    if (length.error == 0 && file->Seek(from) == 0) {
      host::Transfer got = file->Read(tail, static_cast<std::size_t>(at - from));
      const void* mark = got.error == 0 ? std::memchr(tail, base::kEndMark, got.count) : nullptr;
      if (mark != nullptr) {
        at = from + static_cast<std::uint64_t>(static_cast<const char*>(mark) - tail);
      }
    }
    if (file->Seek(at) != 0) RaiseError(error::kPathFileAccessError);
  }
  parts.backend = MakeHostFileBackend(std::move(file), characterDevice, truncatePending,
                                      opened.access != host::Access::Write);
  channels_[number] = std::make_unique<FileChannel>(std::move(parts));
}

bool ChannelTable::PresenceProbe(std::string_view name, int number) {
  OpenChannel(name, number, OpenMode::Random, 1);
  const std::uint64_t length = ChannelLength(number);
  FileChannel& channel = *Find(number);
  HostName resolved{channel.name(), channel.HostPath(), false};
  const std::optional<host::FileId> probedId = channel.id();
  // Kept open while the channel itself is closed: for the read that follows,
  // or while the empty file is deleted, so that no other file can take its
  // identity meanwhile.
  std::unique_ptr<host::File> file = channel.TakeHostFile(length > 0);
  CloseChannels({number});
  if (length == 0) {
    // An empty file that another run is writing (its target, before the
    // first bytes reach it) is absent to this run but not removed. The claim
    // of the removal is held until the file is let go, after the delete.
    if (file && !file->ClaimForRemoval()) return false;
    // Another run in the same folder may probe the same name at the same
    // time and delete the empty file first: that delete counts as done.
    DeleteResolved(resolved, probedId);
    return false;
  }
  std::optional<ProbedFile> found;
  if (file) found = ProbedFile{std::string(name), resolved, std::move(file)};
  probed_ = std::move(found);
  return true;
}

std::uint64_t ChannelTable::ChannelLength(int number) {
  FileChannel* channel = Find(number);
  if (channel == nullptr) RaiseError(error::kBadFileNameOrNumber);
  return channel->Length();
}

bool ChannelTable::AtEndOfFileSlow(int number) {
  FileChannel* channel = Find(number);
  if (channel == nullptr) RaiseError(error::kBadFileNameOrNumber);
  if (base::WritesText(channel->mode())) RaiseError(error::kBadFileMode);
  if (!channel->moreData()) return true;
  if (channel->mode() == OpenMode::Random || channel->mode() == OpenMode::Binary) return false;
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
  if (channel != nullptr && !spareInputBlock_) {
    spareInputBlock_ = channel->TakeInputBlock(inputBlockSize_);
  }
  channels_[number].reset();
}

int ChannelTable::CloseChannel(int number) {
  if (!channels_[number]) return 0;
  int code = channels_[number]->Close();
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
  probed_.reset();
  for (int number = 1; number <= kMaxChannelNumber; ++number) {
    int code = CloseChannel(number);
    if (code != 0) RaiseError(code);
  }
}

void ChannelTable::CloseAllChannels(const std::function<void(int code)>& onFailure) {
  probed_.reset();
  for (int number = 1; number <= kMaxChannelNumber; ++number) {
    int code = CloseChannel(number);
    if (code != 0) onFailure(code);
  }
}

void ChannelTable::DeleteFile(std::string_view name) {
  DeleteResolved(CanonicalName(name, fileSystem_, listings_), std::nullopt);
}

void ChannelTable::DeleteResolved(const HostName& resolved,
                                  const std::optional<host::FileId>& probed) {
  const bool goneIsDone = probed.has_value();
  probed_.reset();
  std::vector<std::string> matches;
  std::optional<host::Status> named;  // the look-up of a name without wildcards
  if (resolved.wildcard) {
    matches = MatchingFiles(resolved, fileSystem_);
  } else {
    named = fileSystem_.Stat(resolved.hostPath);
    if (named->error == ENOENT && goneIsDone) return;
    if (named->error == 0 && named->isRegular) matches.push_back(resolved.hostPath);
  }
  if (matches.empty()) RaiseError(error::kFileNotFound);
  // A file that took the place of the probed one meanwhile is another's.
  if (probed && named && named->id != *probed) return;
  for (const std::string& path : matches) {
    host::Status status = named ? *named : fileSystem_.Stat(path);
    for (const auto& open : channels_) {
      if (open && !open->lost() && open->kind() != ChannelKind::Device &&
          (open->name() == resolved.canonical || (status.error == 0 && open->id() == status.id))) {
        RaiseError(error::kFileAlreadyOpen);
      }
    }
    // A file that the user may not write counts as read-only; one that has
    // gone meanwhile is no such file.
    if (status.error == 0 && !fileSystem_.MayWrite(path)) {
      if (goneIsDone && fileSystem_.Stat(path).error == ENOENT) continue;
      RaiseError(error::kPathFileAccessError);
    }
    int err = fileSystem_.Remove(path);
    if (err == ENOENT && goneIsDone) continue;
    if (err != 0) RaiseError(ErrorCodeFor(HostStep::Delete, err));
  }
}

}  // namespace channels
