#ifndef QUILMAR_CHANNELS_FILE_CHANNEL_H_
#define QUILMAR_CHANNELS_FILE_CHANNEL_H_

// Numbered file channels: byte reading and writing through the channel's
// buffers, to a disk file, a character device or a device behind one
// backend. Every failure is raised as a RuntimeError.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/line_span.h"
#include "base/open_mode.h"
#include "channels/channel_backend.h"
#include "channels/devices.h"
#include "channels/input_buffer.h"
#include "channels/output_buffer.h"
#include "host/file_system.h"

namespace channels {

inline constexpr int kMaxChannelNumber = 255;  // channels are numbered 1 to 255

// The bytes that the reader of an Input disk file channel takes from the host
// at a time. The table lends one such block to the channels in turn, so a run
// allocates it once.
inline constexpr std::size_t kInputBlockSize = 1024 * 1024;

using base::LineSpan;

// One open channel: its backend, the input buffer of a channel that reads
// and the output buffer of one that writes. Owned by the ChannelTable; a
// reference stays valid until the channel is closed. Used by one thread at
// a time.
class FileChannel {
 public:
  // What the table hands a new channel.
  struct Parts {
    int number = 0;
    base::OpenMode mode = base::OpenMode::Input;
    std::size_t bufferSize = 1;  // the record length
    std::string name;            // the CanonicalName; empty for a device
    std::unique_ptr<ChannelBackend> backend;
    // The read block of an Input disk file, lent by the table, else none (a
    // buffer of `bufferSize` bytes is made for a channel that reads).
    std::unique_ptr<char[]> inputBlock;
    std::size_t inputBlockSize = 0;
    bool stopAtEndMark = false;  // 0x1A ends the text
    std::string hostPath;        // the name the host opened, for files
  };
  explicit FileChannel(Parts parts);
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;
  ~FileChannel();

  int number() const { return number_; }
  base::OpenMode mode() const { return mode_; }
  ChannelKind kind() const { return backend_->kind(); }
  const std::string& name() const { return name_; }   // empty for a device
  std::optional<host::FileId> id() const { return backend_->id(); }  // files only
  std::size_t recordLength() const { return bufferSize_; }
  bool truncatePending() const { return backend_->truncatePending(); }
  // False once the text has ended (or a device has no more bytes).
  bool moreData() const { return !input_.ended(); }
  Device* device() { return backend_->device(); }
  // A write failed short: the channel writes nothing more and closes as a
  // closed one; its table treats it as closed already.
  bool lost() const { return backend_->lost(); }

  // The next byte of the text (0 to 255), or kEndOfText at the end of the
  // file or at a 0x1A byte, after which every read reports the end.
  // REQUIRES: an Input channel.
  int ReadByte() {
    if (input_.HasText()) return input_.TakeByte();
    return ReadByteSlow();
  }

  // Steps back over the byte that the last ReadByte returned.
  void UnreadByte() { input_.StepBack(); }

  // The unread bytes of the buffer, refilling it first when it is used up;
  // empty at the end of the text. Never holds a 0x1A byte of a disk file.
  // REQUIRES: an Input channel.
  std::string_view Available() {
    if (!input_.HasText() && !Refill()) return {};
    const std::span<char> text = input_.Text();
    return {text.data(), text.size()};
  }
  // Marks `count` bytes of Available() as read.
  void Consume(std::size_t count) { input_.Consume(count); }

  // Refills the input buffer, whose text is used up: false when the text
  // has ended. Raises the host's read errors.
  bool Refill();

  // True when an Input channel has unread text in its buffer (so its next
  // byte is no 0x1A and no end).
  bool HasUnreadText() const { return mode_ == base::OpenMode::Input && input_.HasText(); }

  // Writes the bytes through the channel buffer, unchanged; a full buffer is
  // written out only when a further byte comes. Raises 61, 57, 70 or 75.
  // REQUIRES: an Output or Append channel.
  void WriteBytes(std::string_view bytes) {
    if (output_.TryAppend(bytes)) return;
    backend_->WriteThrough(output_, bytes);
  }

  // Writes out the waiting bytes (cutting the file first while a cut is
  // pending). Only Output and Append channels write anything.
  void FlushChannel();

  // Writes out the waiting bytes followed by `more`, straight to the host,
  // in one request where it can; the buffer is empty afterwards. Raises as
  // WriteBytes does. REQUIRES: an Output or Append channel.
  void WriteOutWith(std::string_view more) { backend_->WriteOutWith(output_, more); }
  // The first bytes of the waiting ones and `more` that the host takes
  // ahead of one large write (ChannelBackend::WriteOutAhead); returns the
  // count of `more`'s bytes that went.
  std::size_t WriteOutAhead(std::span<const std::string_view> more) {
    return backend_->WriteOutAhead(output_, more);
  }
  // The waiting bytes and then the pieces of `more` as WriteOutWith of them
  // joined; with `restOfAhead`, as the rest of the write WriteOutAhead began.
  void WriteOutWithPieces(std::span<const std::string_view> more, bool restOfAhead) {
    backend_->WriteOutWithPieces(output_, more, restOfAhead);
  }
  // Hands the bytes that the host holds back for the file (its write-behind)
  // to it now; the channel buffer is not written out. Raises 61 and the
  // write errors.
  void HandOverHeldBytes() { backend_->HandOverHeldBytes(); }

  // The file's length in bytes (a device's own answer); an Output or Append
  // channel writes its waiting bytes out first. Raises the host's errors; a
  // full disk loses the channel first.
  std::uint64_t Length();

  // Writes out what waits and closes the host file: 0, or the error code of
  // what failed (the file is then abandoned). A lost channel closes with 0.
  int Close();

  // The read block that the table lent this channel, of `blockSize` bytes,
  // taken back; none when the channel holds no such block of the table's.
  std::unique_ptr<char[]> TakeInputBlock(std::size_t blockSize);

  // The host file of a disk file's channel (with `forReading`, only one
  // opened with read access), taken out of the channel, which then closes
  // without it; null on other channels. The presence probe keeps it for the
  // read that follows, or for as long as it deletes the empty file.
  std::unique_ptr<host::File> TakeHostFile(bool forReading) {
    return backend_->TakeFile(forReading);
  }
  // The host file of a file's channel, still owned by it; null for a device.
  host::File* hostFile() { return backend_->file(); }
  // The name under which the host opened the file; empty for a device.
  const std::string& HostPath() const { return hostPath_; }

  // The input buffer (empty unless the channel reads) and the output buffer
  // (of size 0 unless it writes through a buffer).
  InputBuffer& input() { return input_; }
  OutputBuffer& output() { return output_; }

  // The line width of the line writer: 255 (unlimited) for disk files.
  int Width() const { return backend_->Width(); }
  // Bytes written since the last line end (device channels; 0 for files).
  int Column() const { return backend_->Column(); }
  // The line end that the line writer writes.
  std::string_view LineEnd() const { return backend_->LineEnd(); }

 private:
  int ReadByteSlow();

  int number_;
  base::OpenMode mode_;
  std::string name_;
  std::size_t bufferSize_;
  std::unique_ptr<ChannelBackend> backend_;
  InputBuffer input_;
  OutputBuffer output_;
  bool tableBlock_ = false;  // input_ holds the table's read block
  std::string hostPath_;     // the name the host opened, for files
};

}  // namespace channels

// The table that owns the channels comes with them: a user of either needs
// both.
#include "channels/channel_table.h"  // IWYU pragma: export

#endif  // QUILMAR_CHANNELS_FILE_CHANNEL_H_
