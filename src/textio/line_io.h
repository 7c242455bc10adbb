#ifndef QUILMAR_TEXTIO_LINE_IO_H_
#define QUILMAR_TEXTIO_LINE_IO_H_

// Whole lines of text files: the line reader and the line writer.

#include <string>
#include <string_view>

#include "textio/file_channel.h"

namespace textio {

// Reads the next line of `channel` into `line`, without its line end (a CR,
// with an LF right after it). Raises 52, 54 or 62 as the input check says, 62
// at the end of the text, and 5 for a line of 32,767 bytes or more.
void ReadLine(ChannelTable& channels, int channel, std::string& line);

// Writes `line` and the channel's line end. Raises 52 (not open), 54 (an
// Input channel) and the write errors of the channel.
void PutLine(ChannelTable& channels, int channel, std::string_view line);

}  // namespace textio

#endif  // QUILMAR_TEXTIO_LINE_IO_H_
