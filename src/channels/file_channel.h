#ifndef QUILMAR_CHANNELS_FILE_CHANNEL_H_
#define QUILMAR_CHANNELS_FILE_CHANNEL_H_

// Numbered file channels: opening in the run's modes, the presence probe,
// byte reading and writing through a channel buffer, closing and deleting.
// Every failure is raised as a RuntimeError.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/line_span.h"
#include "base/open_mode.h"
#include "base/source_location.h"
#include "channels/devices.h"
#include "channels/file_names.h"
#include "host/file_system.h"

namespace channels {

inline constexpr int kMaxChannelNumber = 255;  // channels are numbered 1 to 255

// What a channel reaches: a disk file; a file that the host reports as a
// character device (one byte at a time, no end mark, no line-end look-ahead);
// or one of the devices that a device word selects.
enum class ChannelKind { DiskFile, CharacterDevice, Device };

// The bytes that the reader of an Input disk file channel takes from the host
// at a time. The table lends one such block to the channels in turn, so a run
// allocates it once.
inline constexpr std::size_t kInputBlockSize = 1024 * 1024;

using base::LineSpan;

// One open channel. Owned by the ChannelTable; a reference stays valid until
// the channel is closed.
class FileChannel {
 public:
  // The whole-line reading of an Input disk file channel and the whole-line
  // writing of an Output one (channels/line_source.h, channels/line_sink.h).
  class LineSource;
  class LineSink;

  // What the table hands a new channel.
  struct Parts {
    int number = 0;
    base::OpenMode mode = base::OpenMode::Input;
    ChannelKind kind = ChannelKind::DiskFile;
    std::size_t bufferSize = 1;  // the record length
    std::string name;            // the CanonicalName; empty for a device
    std::unique_ptr<host::File> file;  // for files
    std::unique_ptr<Device> device;    // for a device
    // The read block of an Input disk file, else none (a buffer of
    // `bufferSize` bytes is made).
    std::unique_ptr<char[]> inputBlock;
    std::size_t inputBlockSize = 0;
    bool truncatePending = false;  // the file is cut before the first write
    bool stopAtEndMark = false;    // 0x1A ends the text
    bool readable = false;         // the host file was opened with read access
    std::string hostPath;          // the name the host opened, for files
    // Takes the channel out of its table (and so destroys it): the end of a
    // channel whose file was lost by a short write.
    std::function<void()> release;
  };
  explicit FileChannel(Parts parts);
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;
  ~FileChannel();

  int number() const { return number_; }
  base::OpenMode mode() const { return mode_; }
  ChannelKind kind() const { return kind_; }
  const std::string& name() const { return name_; }   // empty for a device
  const std::optional<host::FileId>& id() const { return id_; }  // files only
  std::size_t recordLength() const { return bufferSize_; }
  bool truncatePending() const { return truncatePending_; }
  // False once the text has ended (or a device has no more bytes).
  bool moreData() const { return moreData_; }
  Device* device() { return device_.get(); }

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
  // REQUIRES: an Input channel.
  std::string_view Available() {
    if (position_ >= textEnd_ && !FillText()) return {};
    return {buffer_.get() + position_, textEnd_ - position_};
  }
  // Marks `count` bytes of Available() as read.
  void Consume(std::size_t count) { position_ += count; }

  // True when an Input channel has unread text in its buffer (so its next
  // byte is no 0x1A and no end).
  bool HasUnreadText() const { return mode_ == base::OpenMode::Input && position_ < textEnd_; }

  // Writes the bytes through the channel buffer, unchanged; a full buffer is
  // written out only when a further byte comes. Raises 61, 57, 70 or 75.
  // REQUIRES: an Output or Append channel.
  void WriteBytes(std::string_view bytes) {
    if (bytes.size() <= bufferSize_ - position_ && kind_ != ChannelKind::Device) {
      std::memcpy(buffer_.get() + position_, bytes.data(), bytes.size());
      position_ += bytes.size();
      return;
    }
    WriteBytesSlow(bytes);
  }

  // Writes out the waiting bytes (cutting the file first while a cut is
  // pending). Only Output and Append channels write anything.
  void FlushChannel();

  // The file's length in bytes (a device's own answer); an Output or Append
  // channel writes its waiting bytes out first. Raises the host's errors; a
  // full disk releases the channel first.
  std::uint64_t Length();

  // Writes out what waits and closes the host file: 0, or the error code of
  // what failed (the file is then abandoned).
  int Close();

  // The read block of an Input disk file channel of `blockSize` bytes, taken
  // from it for the next such channel; none for any other channel.
  std::unique_ptr<char[]> TakeInputBlock(std::size_t blockSize);

  // The host file of a disk file's channel (with `forReading`, only one
  // opened with read access), taken out of the channel, which then closes
  // without it; null on other channels. The presence probe keeps it for the
  // read that follows, or for as long as it deletes the empty file.
  std::unique_ptr<host::File> TakeHostFile(bool forReading) {
    if (kind_ != ChannelKind::DiskFile || (forReading && !readable_)) return nullptr;
    return std::move(file_);
  }
  // The name under which the host opened the file; empty for a device.
  const std::string& HostPath() const { return hostPath_; }

  // The line width of the line writer: 255 (unlimited) for disk files.
  int Width() const;
  // Bytes written since the last line end (device channels; 0 for files).
  int Column() const;
  // The line end that the line writer writes.
  std::string_view LineEnd() const;

 private:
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

  int number_;
  base::OpenMode mode_;
  ChannelKind kind_;
  std::string name_;
  std::optional<host::FileId> id_;
  std::size_t bufferSize_;
  bool moreData_ = true;
  bool truncatePending_ = false;
  std::unique_ptr<Device> device_;
  std::function<void()> release_;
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
  bool lent_ = false;     // a LineSource has the file's reading to itself
  bool readable_ = false;  // the host file was opened with read access
  std::string hostPath_;   // the name the host opened, for files
};

}  // namespace channels

// The table that owns the channels comes with them: a user of either needs
// both.
#include "channels/channel_table.h"  // IWYU pragma: export

#endif  // QUILMAR_CHANNELS_FILE_CHANNEL_H_
