#ifndef QUILMAR_CHANNELS_CHANNEL_TABLE_H_
#define QUILMAR_CHANNELS_CHANNEL_TABLE_H_

// The channel table: the open channels by number, and the rules of their
// opening, the presence probe, closing and deleting files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/open_mode.h"
#include "channels/devices.h"
#include "channels/file_channel.h"
#include "channels/file_names.h"
#include "host/file_system.h"

namespace channels {

// The mode a mode text names by its first letter (I, O, R, A, B, any case).
// Raises 54 "Bad file mode" for an empty text or another first letter.
base::OpenMode ModeFromText(std::string_view modeText);

// The open channels, by number (1 to 255). Only the run's thread uses the
// table; a channel whose write failed short on any thread is only marked
// lost, and its slot is let go by the next close or open of its number.
class ChannelTable {
 public:
  // Names are looked up through `fileSystem`, and the entries of folders
  // taken from `listings` when it is given (the run's ListingCache).
  explicit ChannelTable(host::FileSystem& fileSystem, DeviceContext devices = {},
                        FolderListings* listings = nullptr);
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;
  ~ChannelTable();

  // Opens `name` on channel `number`. `recordLength` absent gives 512 (128
  // for Random; Binary always uses 1). Raises 5, 52, 53, 54, 55, 57, 64, 67,
  // 68, 70, 75, 76 or 80 as the open rules say.
  void OpenChannel(std::string_view name, int number, base::OpenMode mode,
                   std::optional<int> recordLength = std::nullopt);
  void OpenChannel(std::string_view name, int number, std::string_view modeText,
                   std::optional<int> recordLength = std::nullopt);

  // Present when the file exists with a length above 0. An empty file is
  // deleted; a missing one leaves nothing behind. The channel ends closed.
  bool PresenceProbe(std::string_view name, int number);

  // The file's length in bytes, 64 bits on every host. Raises 52 when no
  // such channel is open.
  std::uint64_t ChannelLength(int number);

  // True when the next byte would be the end of the file or a 0x1A byte.
  // Raises 52 (not open) and 54 (an Output or Append channel).
  bool AtEndOfFile(int number) {
    // An Input channel with unread text in its buffer has a next byte, and
    // it is no 0x1A (the text of a buffer ends before the first one).
    const FileChannel* open = Find(number);
    if (open != nullptr && open->HasUnreadText()) return false;
    return AtEndOfFileSlow(number);
  }

  // Closes the listed channels, last to first; numbers not open are passed over.
  void CloseChannels(std::initializer_list<int> numbers);

  // Closes every open channel; the first failure is raised once its channel
  // has been released.
  void CloseAllChannels();
  // Closes every open channel, reporting each failure to `onFailure` with its
  // error code and going on with the rest.
  void CloseAllChannels(const std::function<void(int code)>& onFailure);

  // Deletes the file `name` (every ordinary file that matches when it holds
  // wildcards). Raises 53, 55, 64, 68 or 75.
  void DeleteFile(std::string_view name);

  // The open channel `number`, or nullptr (also for a lost channel, which
  // stays in the table only until it is closed).
  FileChannel* Find(int number) {
    if (number < 1 || number > kMaxChannelNumber) return nullptr;
    FileChannel* channel = channels_[number].get();
    return channel != nullptr && !channel->lost() ? channel : nullptr;
  }

  host::FileSystem& fileSystem() { return fileSystem_; }

  // The size of the block that Input disk channels opened from now on read
  // into (kInputBlockSize unless set). For tests that cross block ends.
  void SetInputBlockSize(std::size_t size) {
    inputBlockSize_ = size;
    spareInputBlock_.reset();
  }

 private:
  // What an open's name reaches: a device word, or a file by its resolved
  // name, with the host file still open when a probe of the same name has
  // just found it (handed over for an Input open).
  struct Resolved {
    std::optional<DeviceWord> word;
    HostName name;
    std::unique_ptr<host::File> file;
  };
  // Resolves `name` for an open in `mode`, taking over the probe's file when
  // it serves. Raises what CanonicalName raises, and 64 for a wildcard.
  Resolved Resolve(std::string_view name, base::OpenMode mode);

  // A host file opened for a channel, and the access it was opened with.
  struct OpenedFile {
    std::unique_ptr<host::File> file;
    host::Access access = host::Access::Read;
  };
  // Opens (making it where the mode does) the file `resolved` names in
  // `mode`; `file`, when given, is the host file already open for it.
  // Raises the open rules' errors, the already-open rule's 55 included.
  OpenedFile OpenHostFile(const HostName& resolved, base::OpenMode mode,
                          std::unique_ptr<host::File> file);

  // `file` (just opened on `hostPath` with `access` for a mode that writes)
  // with the writer's claim that runs of the program share; opened anew
  // when another run's probe removed it meanwhile. Raises 70 when another
  // run writes the file.
  std::unique_ptr<host::File> ClaimForWriting(const std::string& hostPath, base::OpenMode mode,
                                              host::Access access,
                                              std::unique_ptr<host::File> file);

  // Makes the channel `number` over the host file `opened`: the character
  // device's raw transfer, the read block, the pending cut, the place
  // where an Append writes on.
  void SetUpFileChannel(const HostName& resolved, int number, base::OpenMode mode,
                        std::size_t bufferSize, OpenedFile opened);

  // Raises 55 when a channel that is not a device has the file open by its
  // canonical name or by `id`, and either it or the new open (`writing`)
  // writes.
  void RefuseIfOpen(const std::string& canonical, const std::optional<host::FileId>& id,
                    bool writing) const;
  // Deletes the file (the files, for a wildcard) `resolved` names. With
  // `probed`, the file that a probe has just found empty: a file that is no
  // longer there counts as deleted, and another file in its place is left.
  void DeleteResolved(const HostName& resolved, const std::optional<host::FileId>& probed);
  bool AtEndOfFileSlow(int number);
  void Release(int number);
  // The input block for a new Input disk channel: the one the table keeps,
  // when no channel holds it, else a new one.
  std::unique_ptr<char[]> TakeInputBlock();
  int CloseChannel(int number);  // 0 or an error code; the channel is released

  host::FileSystem& fileSystem_;
  FolderListings* listings_;
  DeviceContext devices_;
  std::unique_ptr<FileChannel> channels_[kMaxChannelNumber + 1];
  std::size_t inputBlockSize_ = kInputBlockSize;
  std::unique_ptr<char[]> spareInputBlock_;  // inputBlockSize_ bytes, or none

  // What a presence probe that answered present learnt: the name as given,
  // what it resolved to, and the file still open, for the Input open of the
  // same name that follows it, so that a source is looked up and opened once.
  // Any other open, a delete or a close of all channels lets it go.
  struct ProbedFile {
    std::string name;
    HostName resolved;
    std::unique_ptr<host::File> file;
  };
  std::optional<ProbedFile> probed_;
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_CHANNEL_TABLE_H_
