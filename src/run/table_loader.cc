#include "run/table_loader.h"

#include <memory>
#include <string>
#include <string_view>

#include "base/runtime_error.h"
#include "channels/item_reader.h"

namespace run {

using base::RaiseError;
namespace error = base::error;

ReferenceTable LoadReferenceTable(channels::ChannelTable& channels, int channel) {
  // One blank, then the codes; room for the longest table is taken at once,
  // left unwritten so that only the pages in use are touched, and `size`
  // counts what is in use.
  const std::unique_ptr<char[]> codes(new char[1 + kMaxCodeBytes]);
  codes[0] = ' ';
  std::size_t size = 1;
  std::string item;  // reused for every item
  while (!channels.AtEndOfFile(channel)) {
    // Items of the common shape straight from a disk file's buffer.
    channels::FileChannel* open = channels.Find(channel);
    if (open != nullptr && open->mode() == base::OpenMode::Input &&
        open->kind() == channels::ChannelKind::DiskFile) {
      const std::string_view text = open->Available();
      const char* const begin = text.data();
      const char* const end = begin + text.size();
      const char* at = begin;
      char* out = codes.get() + size;
      CodeBytes code;
      while (end - at >= 6 && CodeOfPlainItem(at, code)) {
        if (size + 2 > 1 + kMaxCodeBytes) {
          open->Consume(static_cast<std::size_t>(at - begin) + 6);
          RaiseError(error::kIllegalFunctionCall);
        }
        out[0] = code.low;
        out[1] = code.high;
        out += 2;
        size += 2;
        at += 6;
      }
      open->Consume(static_cast<std::size_t>(at - begin));
      if (at != begin) continue;
    }
    channels::ReadItem(channels, channel, item);
    const CodeBytes code = CodeOfItem(item);
    if (size + 2 > 1 + kMaxCodeBytes) RaiseError(error::kIllegalFunctionCall);
    codes[size] = code.low;
    codes[size + 1] = code.high;
    size += 2;
  }
  return ReferenceTable(std::string(codes.get(), size));
}

}  // namespace run
