#include "textio/line_io.h"

#include "textio/runtime_error.h"

namespace textio {

void ReadLine(ChannelTable& channels, int channel, std::string& line) {
  FileChannel* open = channels.Find(channel);
  if (open == nullptr) RaiseError(error::kBadFileNameOrNumber);
  line.clear();
  int byte = open->ReadByte();
  if (byte == kEndOfText) RaiseError(error::kInputPastEnd);
  while (byte != kEndOfText && byte != '\r') {
    if (byte != 0) line += static_cast<char>(byte);
    byte = open->ReadByte();
  }
  if (byte == '\r') {
    byte = open->ReadByte();
    if (byte != '\n' && byte != kEndOfText) open->UnreadByte();
  }
}

void PutLine(ChannelTable& channels, int channel, std::string_view line) {
  FileChannel* open = channels.Find(channel);
  if (open == nullptr) RaiseError(error::kBadFileNameOrNumber);
  if (open->mode == OpenMode::Input) RaiseError(error::kBadFileMode);
  open->WriteBytes(line);
  open->WriteBytes(open->LineEnd());
}

}  // namespace textio
