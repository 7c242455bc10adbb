#ifndef QUILMAR_CHANNELS_LINE_IO_H_
#define QUILMAR_CHANNELS_LINE_IO_H_

// Whole lines of text files: the line reader and the line writer. Both are
// called once per line of every job, so the common case of each (a line that
// lies whole in the channel buffer, a line that fits into it) is done here,
// inline; everything else goes through the full steps in line_io.cc.

#include <string>
#include <string_view>

#include "channels/byte_scan.h"
#include "channels/file_channel.h"

namespace channels {

// The full steps of ReadLine and PutLine, for the cases that the inline
// parts below leave to them. Same contracts as those.
void ReadLineSlow(ChannelTable& channels, int channel, std::string& line);
void PutLineSlow(ChannelTable& channels, int channel, std::string_view line);

// Reads the next line of `channel` into `line` (its storage is reused),
// without its line end: a CR, with an LF right after it. LFs, and a single CR
// right after a run of LFs, stay in the line; NUL bytes are dropped; every
// other byte is kept as it is. Raises 52, 54 or 62 as BeginInput says, 62 at
// the end of the text, and 5 for a line of 32,767 bytes or more.
inline void ReadLine(ChannelTable& channels, int channel, std::string& line) {
  // A disk file's Input channel whose buffer holds the whole line and the
  // byte after its CR: no LF or NUL comes before the CR, so the line is the
  // bytes in front of it, taken at once (at most a buffer, far below the
  // 32,767 limit). Nothing is consumed unless the line is taken here.
  FileChannel* open = channels.Find(channel);
  if (open != nullptr && open->mode == base::OpenMode::Input && open->device == nullptr &&
      !open->characterDevice) {
    const std::string_view run = open->Available();
    const std::size_t stop = FindLineStop(run.data(), run.size());
    if (stop + 1 < run.size() && run[stop] == '\r') {
      line.assign(run.data(), stop);
      open->Consume(stop + (run[stop + 1] == '\n' ? 2 : 1));
      return;
    }
  }
  ReadLineSlow(channels, channel, line);
}

// Writes `line` and the channel's line end. On a device with a line width,
// a line that does not fit in the rest of a row that is not empty is moved
// to a new row first. Raises 52 (not open), 54 (an Input channel) and the
// write errors of the channel.
inline void PutLine(ChannelTable& channels, int channel, std::string_view line) {
  // A disk file's Output channel: the width is unlimited, so the line and
  // CR LF go into the buffer as they are, when they fit without a write-out.
  FileChannel* open = channels.Find(channel);
  if (open != nullptr && open->mode == base::OpenMode::Output && open->BufferLineIfRoom(line)) return;
  PutLineSlow(channels, channel, line);
}

// Whole lines for a fast copy: the bytes at the front of channel `input`'s
// buffer that hold whole lines each ended by CR LF, with no other CR or LF
// and no NUL among them, up to and including the last such CR LF. ReadLine
// would give these lines exactly as they stand, and PutLine would write them
// back, line end included, byte for byte, so a caller may take them at once:
// SkipPlainLines and PutPlainLines do what ReadLine and PutLine would do for
// each of them. Empty when the next line is not of that shape, or when
// `input` is no Input channel on a disk file or `output` no Output channel
// without a line width; then the next line is for ReadLine and PutLine.
inline std::string_view PlainLines(ChannelTable& channels, int input, int output) {
  FileChannel* from = channels.Find(input);
  FileChannel* to = channels.Find(output);
  if (from == nullptr || to == nullptr || from->mode != base::OpenMode::Input ||
      from->device != nullptr || from->characterDevice || to->mode != base::OpenMode::Output ||
      to->device != nullptr) {
    return {};
  }
  const std::string_view run = from->Available();
  return run.substr(0, PlainLinesLength(run.data(), run.size()));
}

// Marks `count` bytes of what PlainLines gave as read.
inline void SkipPlainLines(ChannelTable& channels, int input, std::size_t count) {
  channels.Find(input)->Consume(count);
}

// Writes lines that hold their own CR LF ends, from PlainLines or converted
// from them, to the channel that PlainLines accepted as `output`.
inline void PutPlainLines(ChannelTable& channels, int output, std::string_view lines) {
  channels.Find(output)->WriteBytes(lines);
}

}  // namespace channels

#endif  // QUILMAR_CHANNELS_LINE_IO_H_
