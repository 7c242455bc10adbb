#ifndef QUILMAR_CHANNELS_FILE_CHANNEL_H_
#define QUILMAR_CHANNELS_FILE_CHANNEL_H_

// Numbered file channels: opening in the run's modes, the presence probe,
// byte reading and writing through a channel buffer, closing and deleting.
// Every failure is raised as a RuntimeError.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/open_mode.h"
#include "base/source_location.h"
#include "channels/devices.h"
#include "host/file_system.h"

namespace channels {

class ChannelTable;

// The mode a mode text names by its first letter (I, O, R, A, B, any case).
// Raises 54 "Bad file mode" for an empty text or another first letter.
base::OpenMode ModeFromText(std::string_view modeText);

inline constexpr int kMaxChannelNumber = 255;  // channels are numbered 1 to 255

// What a channel reaches: a disk file; a file that the host reports as a
// character device (one byte at a time, no end mark, no line-end look-ahead);
// or one of the devices that a device word selects.
enum class ChannelKind { DiskFile, CharacterDevice, Device };

// The bytes that the reader of an Input disk file channel takes from the host
// at a time. The table lends one such block to the channels in turn, so a run
// allocates it once.
inline constexpr std::size_t kInputBlockSize = 1024 * 1024;

// A line of `size` bytes that starts `offset` bytes into a run of lines.
struct LineSpan {
  std::size_t offset;
  std::size_t size;
};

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
    if (position_ < textEnd_) return static_cast<unsigned char>(buffer_[position_++]);
    return ReadByteSlow();
  }

  // Steps back over the byte that the last ReadByte returned.
  void UnreadByte() { --position_; }

  // The unread bytes of the buffer, refilling it first when it is used up;
  // empty at the end of the text. Never holds a 0x1A byte of a disk file.
  // The bytes may be changed in place by a reader that consumes them.
  // REQUIRES: an Input channel.
  std::span<char> AvailableText() {
    if (position_ >= textEnd_ && !FillText()) return {};
    return {buffer_.get() + position_, textEnd_ - position_};
  }
  std::string_view Available() {
    const std::span<char> text = AvailableText();
    return {text.data(), text.size()};
  }
  // Marks `count` bytes of Available() as read.
  void Consume(std::size_t count) { position_ += count; }

  // Adds more of the file behind the unread bytes of a disk file, which stay
  // as they are and move to the front of the buffer. False, with nothing
  // changed, when no more text can come (the end of the file or a 0x1A byte
  // has been met), on other kinds of channel, and when the unread bytes fill
  // the buffer. Raises the read errors of the host.
  // REQUIRES: an Input channel.
  bool ReadMore();

  // The place in the file of the next unread byte of a disk file's Input
  // channel (the bytes are read in order from the start).
  std::uint64_t TextOffset() const { return readTotal_ - (filled_ - position_); }

  // Reads up to `size` bytes of a disk file's Input channel into `into`,
  // straight from the host, past the channel buffer and with no regard to
  // 0x1A; count 0 at the end of the file. Meant for a reader of its own that
  // takes over the file (on any thread, one at a time); RestartAt then gives
  // the file back to the channel.
  host::Transfer ReadFromHost(char* into, std::size_t size) {
    host::Transfer got = file_->Read(into, size);
    readTotal_ += got.count;
    return got;
  }

  // Makes `offset` the place of the next unread byte: the buffer is dropped,
  // and reading goes on there as on a freshly opened channel. Raises the
  // host's error when it cannot move there.
  // REQUIRES: a disk file's Input channel; `offset` not behind a 0x1A byte.
  void RestartAt(std::uint64_t offset);

  // Writes the bytes through the channel buffer, unchanged; a full buffer is
  // written out only when a further byte comes. Raises 61, 57, 70 or 75.
  // REQUIRES: an Output or Append channel.
  void WriteBytes(std::string_view bytes) {
    if (bytes.size() <= bufferSize - position_ && kind != ChannelKind::Device) {
      std::memcpy(buffer_.get() + position_, bytes.data(), bytes.size());
      position_ += bytes.size();
      return;
    }
    WriteBytesSlow(bytes);
  }

  // Writes whole lines that carry their own CR LF ends, as WriteBytes of each
  // line and then of its CR LF would: what the channel buffer would have
  // written out reaches the host at once, in one request, and the rest waits
  // in the buffer as it would. `longLines` lists, in order, every line of
  // `bufferSize` bytes or more among them (those alone can pass the buffer).
  // Raises what WriteBytes raises.
  // REQUIRES: an Output channel on a disk file.
  void WriteLines(std::string_view lines, std::span<const LineSpan> longLines);

  // Writes out the waiting bytes (cutting the file first while
  // truncatePending is set). Only Output and Append channels write anything.
  void FlushChannel();

  // Hands the bytes that the host holds back for this channel (its
  // write-behind) to the file now, so that a full disk is reported here
  // rather than after a later error. The channel buffer is not written out.
  // Raises 61 (the channel is then released) and the write errors.
  void WriteOutHeldBytes();

  // The line width of the line writer: 255 (unlimited) for disk files.
  int Width() const;
  // Bytes written since the last line end (device channels; 0 for files).
  int Column() const;
  // The line end that the line writer writes.
  std::string_view LineEnd() const;

  int number;
  base::OpenMode mode;
  ChannelKind kind = ChannelKind::DiskFile;
  std::string name;             // the CanonicalName; empty for a device
  std::optional<host::FileId> id;  // the host file, for files
  std::size_t bufferSize;       // the record length
  bool moreData = true;
  bool truncatePending = false;
  std::unique_ptr<Device> device;  // set for a device channel

 private:
  friend class ChannelTable;
  FileChannel(int number, base::OpenMode mode, std::size_t bufferSize);

  int ReadByteSlow();
  bool FillText();  // true when text bytes are available afterwards
  std::size_t EndOfTextFrom(std::size_t from) const;  // first 0x1A at or after `from`, or filled_
  void WriteBytesSlow(std::string_view bytes);
  void Truncate();  // the pending cut; raises when the host refuses it
  void WriteOut(const char* head, std::size_t headSize, const char* data, std::size_t size);
  // The code of the failed write `put`, or 0 when it did not fail.
  int WriteFailureCode(const host::Transfer& put) const;
  // Stops the run, at `where`, when `put` failed; a short write releases the
  // channel, and with it this object, first.
  void RaiseWriteFailure(const host::Transfer& put,
                         base::SourceLocation where = base::SourceLocation::current());
  int CloseHandle();  // 0 or the error code of a failed close

  ChannelTable* owner_ = nullptr;
  std::unique_ptr<host::File> file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;   // bytes in buffer_
  std::size_t filled_ = 0;     // valid bytes in the buffer, for reading
  std::size_t position_ = 0;   // next unread byte, or bytes waiting to be written
  std::size_t textEnd_ = 0;    // reading stops here: `filled_`, or a 0x1A byte before it
  std::uint64_t readTotal_ = 0;  // bytes taken from the host so far
  bool fileEnded_ = false;  // a read of a disk file has met its end
  bool stopAtEndMark_ = false;  // 0x1A ends the text on this channel
  bool refused_ = false;  // the file could not be cut: nothing of this run reaches it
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

  // The file's length in bytes, 64 bits on every host. Raises 52 when no
  // such channel is open.
  std::uint64_t ChannelLength(int number);

  // True when the next byte would be the end of the file or a 0x1A byte.
  // Raises 52 (not open) and 54 (an Output or Append channel).
  bool AtEndOfFile(int number) {
    // An Input channel with unread text in its buffer has a next byte, and
    // it is no 0x1A (the text of a buffer ends before the first one).
    const FileChannel* open = Find(number);
    if (open != nullptr && open->mode == base::OpenMode::Input &&
        open->position_ < open->textEnd_) {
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

  // The size of the block that Input disk channels opened from now on read
  // into (kInputBlockSize unless set). For tests that cross block ends.
  void SetInputBlockSize(std::size_t size) {
    inputBlockSize_ = size;
    spareInputBlock_.reset();
  }

 private:
  friend class FileChannel;
  void OpenFile(const std::string& canonical, const std::string& hostPath, int number,
                base::OpenMode mode, std::size_t bufferSize);
  bool AtEndOfFileSlow(int number);
  void Release(int number);
  // The input block for a new Input disk channel: the one the table keeps,
  // when no channel holds it, else a new one.
  std::unique_ptr<char[]> TakeInputBlock();
  int CloseChannel(int number);  // 0 or an error code; the channel is released

  host::FileSystem& fileSystem_;
  DeviceContext devices_;
  std::unique_ptr<FileChannel> channels_[kMaxChannelNumber + 1];
  std::size_t inputBlockSize_ = kInputBlockSize;
  std::unique_ptr<char[]> spareInputBlock_;  // inputBlockSize_ bytes, or none
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_FILE_CHANNEL_H_
