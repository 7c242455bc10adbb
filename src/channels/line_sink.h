#ifndef QUILMAR_CHANNELS_LINE_SINK_H_
#define QUILMAR_CHANNELS_LINE_SINK_H_

// Whole lines written to an Output disk file channel in large runs, with the
// bytes and the moments of the channel's output buffer: what the buffer
// would have written out reaches the host at once, and the rest waits in the
// buffer as it would. So a full disk leaves the same target as line-by-line
// writing; and the bytes the host holds back are written out before more
// source is read.

#include <cstddef>
#include <span>
#include <string_view>

#include "channels/file_channel.h"

namespace channels {

class LineSink {
 public:
  // Whether `channel` is one a sink serves: an Output disk file channel.
  static bool Serves(const FileChannel* channel) {
    return channel != nullptr && channel->mode() == base::OpenMode::Output &&
           channel->kind() == ChannelKind::DiskFile;
  }

  // REQUIRES: Serves(&channel); the channel stays open while the sink is used.
  explicit LineSink(FileChannel& channel) : channel_(channel) {}

  // Lines from this length on can pass the channel buffer whole, so
  // WriteLines needs them listed.
  std::size_t LongLineFrom() const { return channel_.output().size(); }

  // Writes whole lines that carry their own CR LF or CR ends, as writing
  // each line and then its end through the buffer would. `longLines` lists,
  // in order, every line of LongLineFrom() bytes or more among them. Raises
  // what the channel's writes raise (a short write leaves the channel lost).
  // Not to be called at the same time as another call on the same sink.
  void WriteLines(std::string_view lines, std::span<const LineSpan> longLines);

  // Hands the bytes that the host holds back for the file (its write-behind)
  // to the file now; the channel buffer is not written out. Called before
  // each read of more source and before a line's error is raised, so that a
  // full disk is reported where the buffers alone would meet it. Raises 61
  // (the channel is then lost) and the write errors.
  void WriteOutHeldBytes() { channel_.HandOverHeldBytes(); }

  // How many of `waiting` bytes in a buffer of `size` bytes are still
  // waiting after `lines` went through it (see WriteLines).
  static std::size_t WaitingAfter(std::size_t waiting, std::size_t size, std::size_t lines,
                                  std::span<const LineSpan> longLines) {
    return OutputBuffer::WaitingAfter(waiting, size, lines, longLines);
  }

 private:
  FileChannel& channel_;
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_LINE_SINK_H_
