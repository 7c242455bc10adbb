#ifndef QUILMAR_CHANNELS_LINE_IO_H_
#define QUILMAR_CHANNELS_LINE_IO_H_

// Whole lines of text files: the line reader and the line writer, with every
// rule of the line format. A job's conversion takes the common lines in large
// runs of its own (run/run_driver) and hands each other line to these two.

#include <string>
#include <string_view>

#include "channels/file_channel.h"

namespace channels {

// Reads the next line of `channel` into `line` (its storage is reused),
// without its line end: a CR, with an LF right after it. LFs, and a single CR
// right after a run of LFs, stay in the line; NUL bytes are dropped; every
// other byte is kept as it is. Raises 52, 54 or 62 as BeginInput says, 62 at
// the end of the text, and 5 for a line of 32,767 bytes or more.
void ReadLine(ChannelTable& channels, int channel, std::string& line);

// Writes `line` and the channel's line end. On a device with a line width,
// a line that does not fit in the rest of a row that is not empty is moved
// to a new row first. Raises 52 (not open), 54 (an Input channel) and the
// write errors of the channel.
void PutLine(ChannelTable& channels, int channel, std::string_view line);

}  // namespace channels

#endif  // QUILMAR_CHANNELS_LINE_IO_H_
