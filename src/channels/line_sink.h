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

  // A run of whole lines handed a piece at a time (a pool's chunks, as they
  // come ready), whose bytes reach the host request for request as one
  // WriteLines of the pieces joined would hand them: what that call would
  // certainly write out can go ahead as the host takes it, the rest goes at
  // the run's end, and the buffer then holds what WriteLines leaves in it.
  //   StartRun();
  //   for each piece, in order: AddToRun(its size, its long lines), then
  //     WriteAhead(the run's bytes not yet written) as often as wanted;
  //   EndRun(the run's bytes not yet written).
  // The bytes not yet written are the pieces' from the first byte that no
  // WriteAhead took on, in order, at most kMostPieces of them. A raised
  // failure ends the run (the channel's buffer gave up what it held). No
  // other write to the channel comes between StartRun and EndRun.
  static constexpr std::size_t kMostPieces = ChannelBackend::kMostPieces;

  // Begins a run: the bytes waiting in the buffer come in front of it.
  void StartRun() {
    const std::size_t head = channel_.output().waiting();
    run_ = Run{head, head, 0};
  }
  // Adds the next `size` bytes of whole lines to the run; `longLines` lists
  // those of LongLineFrom() bytes or more, by their place in the piece.
  void AddToRun(std::size_t size, std::span<const LineSpan> longLines) {
    run_.waiting = OutputBuffer::WaitingAfter(run_.waiting, channel_.output().size(), size,
                                              longLines);
    run_.handed += size;
  }
  // Writes ahead of `pending` those bytes that WriteLines of the run would
  // write out whatever comes after them, as far as the host takes them
  // ahead; returns how many of `pending`'s bytes went (possibly 0). Raises
  // as WriteLines does.
  std::size_t WriteAhead(std::span<const std::string_view> pending);
  // Writes the rest of the run as WriteLines of the whole run would, and
  // leaves in the buffer what that call leaves there. Raises as WriteLines
  // does.
  void EndRun(std::span<const std::string_view> pending);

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
  // The run in hand, counted from its first byte (the waiting bytes in
  // front of it among them): `handed` bytes so far, the buffer's waiting
  // bytes had WriteLines taken them all, and the bytes that went ahead.
  struct Run {
    std::size_t handed = 0;
    std::size_t waiting = 0;
    std::size_t sent = 0;
  };

  FileChannel& channel_;
  Run run_;
};

}  // namespace channels

#endif  // QUILMAR_CHANNELS_LINE_SINK_H_
