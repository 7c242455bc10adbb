/*
 * Reads and writes whole lines on numbered channels, breaking a partly filled row first when the
 * new line would not fit.
 */
#include "textio/line_io.h"

#include "textio/item_reader.h"
#include "textio/runtime_error.h"

namespace textio {

void ReadLine(ChannelTable& channels, int channel, std::string& line) {
  CollectText(BeginInput(channels, channel), CollectForm::Line, line);
}

void PutLine(ChannelTable& channels, int channel, std::string_view line) {
  FileChannel* open = channel >= 1 && channel <= 255 ? channels.Find(channel) : nullptr;
  if (open == nullptr) RaiseError(error::kBadFileNameOrNumber);
  if (open->mode == OpenMode::Input) RaiseError(error::kBadFileMode);
  const int width = open->Width();
  if (width != kUnlimitedWidth) {
    const int column = open->Column();
    // With width 80 and column 70, 10 bytes fit but 11 force a line end first. At column 0 no
    // break is made, however long the line.
    if (column > 0 && static_cast<long long>(column) + static_cast<long long>(line.size()) > width) {
      open->WriteBytes(open->LineEnd());
    }
  }
  open->WriteBytes(line);
  open->WriteBytes(open->LineEnd());
}

}  // namespace textio
