#ifndef QUILMAR_CHANNELS_LINE_SOURCE_H_
#define QUILMAR_CHANNELS_LINE_SOURCE_H_

// The text of an Input disk file channel as runs of bytes that begin at a
// line start, for a reader that takes whole lines at a time. The source works
// on the channel's input buffer: the part of a line that a block's end cuts
// is carried to the front by ReadMore, the text stops at the 0x1A end mark,
// and the longest line the line rules give is known here. A reader of its
// own may take the file's reading over for a while (Lend), and give it back
// at any place up to where it has read (Resume).

#include <cstddef>
#include <cstdint>
#include <span>

#include "channels/file_channel.h"
#include "channels/item_reader.h"

namespace channels {

class LineSource {
 public:
  // The longest line the line rules give; one byte more stops the run.
  static constexpr std::size_t kLongestLine = kMaxCollectedText;

  // Whether `channel` is one a source serves: an Input disk file channel.
  static bool Serves(const FileChannel* channel) {
    return channel != nullptr && channel->mode() == base::OpenMode::Input &&
           channel->kind() == ChannelKind::DiskFile;
  }

  // REQUIRES: Serves(&channel); the channel stays open while the source is used.
  explicit LineSource(FileChannel& channel) : channel_(channel) {}

  // The unread text, refilling the block first when it is used up; empty at
  // the end of the text. It never holds the 0x1A that ends the text, and it
  // may be changed in place by the reader that consumes it.
  std::span<char> Text();
  // Marks `count` bytes of Text() as read.
  void Consume(std::size_t count) { channel_.input().Consume(count); }

  // Moves the unread bytes to the front of the block and reads more of the
  // file behind them. False, with nothing changed, when no more text can
  // come (the file's end or a 0x1A has been met) and when the unread bytes
  // fill the block. Raises the read errors of the host.
  bool ReadMore();

  // The place in the file of the next unread byte.
  std::uint64_t Offset() const { return channel_.input().Offset(); }

  // The bytes of `text` in front of the first 0x1A, which ends the text.
  static std::size_t TextBeforeEndMark(std::span<const char> text);

  // The file's own reading, from a place on, for one reader at a time on
  // any thread. While it is lent the source and its channel are not read.
  class Reader {
   public:
    explicit Reader(host::File& file) : file_(&file) {}
    // Up to `size` bytes of the file from where the last read ended; count
    // 0 at its end. The 0x1A end mark is not looked for.
    host::Transfer Read(char* into, std::size_t size) { return file_->Read(into, size); }
    // Up to `size` bytes of the file from `offset`, leaving the place Read
    // reads from as it is; from several threads at once.
    host::Transfer ReadAt(std::uint64_t offset, char* into, std::size_t size) const {
      return file_->ReadAt(offset, into, size);
    }

   private:
    host::File* file_;
  };

  // Lends the file's reading from Offset() on: the block is dropped. Raises
  // the host's error when the file cannot be read from there.
  Reader Lend();
  // Takes the reading back: `offset` becomes the place of the next unread
  // byte, as on a freshly opened channel. Raises the host's error when the
  // file cannot be read from there.
  // REQUIRES: `offset` is no further than the lent reader read, and not
  // behind a 0x1A.
  void Resume(std::uint64_t offset) { RestartAt(offset); }

 private:
  void RestartAt(std::uint64_t offset);

  FileChannel& channel_;
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_LINE_SOURCE_H_
