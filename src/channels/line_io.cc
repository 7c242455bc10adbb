#include "channels/line_io.h"

#include "base/runtime_error.h"
#include "channels/item_reader.h"

namespace channels {
namespace {

// The line end of disk files. Kept as a constant here so that writing it
// costs two stores, not a copy routine; FileChannel::LineEnd gives the same
// bytes for every channel without a device.
constexpr std::string_view kDiskLineEnd = "\r\n";

}  // namespace

void ReadLineSlow(ChannelTable& channels, int channel, std::string& line) {
  CollectText(BeginInput(channels, channel), CollectForm::Line, line);
}

void PutLineSlow(ChannelTable& channels, int channel, std::string_view line) {
  FileChannel* open = channels.Find(channel);
  if (open == nullptr) base::RaiseError(base::error::kBadFileNameOrNumber);
  if (open->mode == base::OpenMode::Input) base::RaiseError(base::error::kBadFileMode);
  if (open->device == nullptr) {
    // Disk files: the width is unlimited, so a line is never moved.
    open->WriteBytes(line);
    open->WriteBytes(kDiskLineEnd);
    return;
  }
  const int width = open->Width();
  if (width != base::kUnlimitedWidth) {
    const int column = open->Column();
    if (column > 0 && static_cast<long long>(column) + static_cast<long long>(line.size()) > width) {
      open->WriteBytes(open->LineEnd());
    }
  }
  open->WriteBytes(line);
  open->WriteBytes(open->LineEnd());
}

}  // namespace channels
