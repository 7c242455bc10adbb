#ifndef QUILMAR_CHANNELS_FILE_CHANNEL_H_
#define QUILMAR_CHANNELS_FILE_CHANNEL_H_

// Numbered file channels: opening in the run's modes, the presence probe,
// byte reading and writing through a channel buffer, closing and deleting.
// Every failure is raised as a RuntimeError.

#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_mode.h"
#include "channels/devices.h"
#include "host/file_system.h"

namespace channels {

class ChannelTable;

// The mode a mode text names by its first letter (I, O, R, A, B, any case).
// Raises 54 "Bad file mode" for an empty text or another first letter.
base::OpenMode ModeFromText(std::string_view modeText);

inline constexpr int kMaxChannelNumber = 255;  // channels are numbered 1 to 255

// One open channel. Owned by the ChannelTable; a reference stays valid until
// the channel is closed.
class FileChannel {
 public:
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;
  ~FileChannel();

  // The next byte of the text (0 to 255), or kEndOfText at the end of the
  // file or at a 0x1A byte, after which every read reports the end.
  // REQUIRES: an Input channel.
  int ReadByte() {
    if (position < textEnd) return static_cast<unsigned char>(buffer[position++]);
    return ReadByteSlow();
  }

  // Steps back over the byte that the last ReadByte returned.
  void UnreadByte() { --position; }

  // The unread bytes of the buffer, refilling it first when it is used up;
  // empty at the end of the text. Never holds a 0x1A byte of a disk file.
  // REQUIRES: an Input channel.
  std::string_view Available() {
    if (position >= textEnd && !FillText()) return {};
    return {buffer.data() + position, textEnd - position};
  }
  // Marks `count` bytes of Available() as read.
  void Consume(std::size_t count) { position += count; }

  // Writes the bytes through the channel buffer, unchanged; a full buffer is
  // written out only when a further byte comes. Raises 61, 57, 70 or 75.
  // REQUIRES: an Output or Append channel.
  void WriteBytes(std::string_view bytes) {
    if (bytes.size() <= bufferSize - position && device == nullptr) {
      std::memcpy(buffer.data() + position, bytes.data(), bytes.size());
      position += bytes.size();
      return;
    }
    WriteBytesSlow(bytes);
  }

  // Puts `bytes` and CR LF, the line end of disk files, into the buffer of
  // a disk file channel and returns true, when they fit into the rest of the
  // buffer, so that WriteBytes of the bytes and then of CR LF would write
  // nothing out. Otherwise changes nothing and returns false.
  // REQUIRES: an Output or Append channel.
  bool BufferLineIfRoom(std::string_view bytes) {
    if (device != nullptr || bytes.size() + 2 > bufferSize - position) return false;
    char* at = buffer.data() + position;
    std::memcpy(at, bytes.data(), bytes.size());
    at[bytes.size()] = '\r';
    at[bytes.size() + 1] = '\n';
    position += bytes.size() + 2;
    return true;
  }

  // Writes out the waiting bytes (cutting the file first while
  // truncatePending is set). Only Output and Append channels write anything.
  void FlushChannel();

  // The line width of the line writer: 255 (unlimited) for disk files.
  int Width() const;
  // Bytes written since the last line end (device channels; 0 for files).
  int Column() const;
  // The line end that the line writer writes.
  std::string_view LineEnd() const;

  int number;
  base::OpenMode mode;
  std::string name;             // the CanonicalName; empty for a device
  std::optional<host::FileId> id;  // the host file, for files
  std::size_t bufferSize;
  bool moreData = true;
  bool truncatePending = false;
  bool characterDevice = false;
  std::unique_ptr<Device> device;  // set for a device channel

 private:
  friend class ChannelTable;
  FileChannel(int number, base::OpenMode mode, std::size_t bufferSize);

  int ReadByteSlow();
  bool FillText();  // true when text bytes are available afterwards
  void WriteBytesSlow(std::string_view bytes);
  void WriteOut(const char* data, std::size_t size);
  int CloseHandle();  // 0 or the error code of a failed close

  ChannelTable* owner_ = nullptr;
  std::unique_ptr<host::File> file_;
  std::vector<char> buffer;
  std::size_t filled = 0;    // valid bytes in the buffer, for reading
  std::size_t position = 0;  // next unread byte, or bytes waiting to be written
  std::size_t textEnd = 0;   // reading stops here: `filled`, or a 0x1A byte before it
  bool stopAtEndMark = false;  // 0x1A ends the text on this channel
};

// The open channels, by number (1 to 255).
class ChannelTable {
 public:
  explicit ChannelTable(host::FileSystem& fileSystem, DeviceContext devices = {});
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

  // The file's length in bytes. Raises 52 when no such channel is open.
  long ChannelLength(int number);

  // True when the next byte would be the end of the file or a 0x1A byte.
  // Raises 52 (not open) and 54 (an Output or Append channel).
  bool AtEndOfFile(int number) {
    // An Input channel with unread text in its buffer has a next byte, and
    // it is no 0x1A (the text of a buffer ends before the first one).
    const FileChannel* open = Find(number);
    if (open != nullptr && open->mode == base::OpenMode::Input && open->position < open->textEnd) {
      return false;
    }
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

  // The open channel `number`, or nullptr.
  FileChannel* Find(int number) {
    if (number < 1 || number > kMaxChannelNumber) return nullptr;
    return channels_[number].get();
  }

  host::FileSystem& fileSystem() { return fileSystem_; }

 private:
  friend class FileChannel;
  void OpenFile(const std::string& canonical, const std::string& hostPath, int number,
                base::OpenMode mode, std::size_t bufferSize);
  bool AtEndOfFileSlow(int number);
  void Release(int number);
  int CloseChannel(int number);  // 0 or an error code; the channel is released

  host::FileSystem& fileSystem_;
  DeviceContext devices_;
  std::unique_ptr<FileChannel> channels_[kMaxChannelNumber + 1];
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_FILE_CHANNEL_H_
