/*
 * Reads lines through the item reader's collector and writes them straight to the channel,
 * checking the channel's number and mode first.
 */
#include "channels/line_io.h"

#include "base/runtime_error.h"
#include "channels/item_reader.h"

namespace channels {

using base::RaiseError;
namespace error = base::error;

void ReadLine(ChannelTable& channels, int channel, std::string& line) {
  CollectText(BeginInput(channels, channel), CollectForm::Line, line);
}

void PutLine(ChannelTable& channels, int channel, std::string_view line) {
  FileChannel* open = channels.Find(channel);
  if (open == nullptr) RaiseError(error::kBadFileNameOrNumber);
  if (open->mode() == base::OpenMode::Input) RaiseError(error::kBadFileMode);
  // A file's width is unlimited, so its lines are never moved.
  const int width = open->Width();
  if (width != base::kUnlimitedWidth) {
    const int column = open->Column();
    // With width 80 and column 70, a line of 10 bytes stays and one of 11 moves; at column 0 even
    // an overlong line gets no line end in front.
    if (column > 0 &&
        static_cast<long long>(column) + static_cast<long long>(line.size()) > width) {
      open->WriteBytes(open->LineEnd());
    }
  }
  open->WriteBytes(line);
  open->WriteBytes(open->LineEnd());
}

}  // namespace channels
