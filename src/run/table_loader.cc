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
      // The codes that still fit: the item after them stops the run.
      const std::size_t room = (1 + kMaxCodeBytes - size) / 2;
      const std::size_t taken = CodesOfPlainItems(begin, end, room, codes.get() + size);
      size += 2 * taken;
      const char* const at = begin + 6 * taken;
      CodeBytes code;
      if (taken == room && end - at >= 6 && CodeOfPlainItem(at, code)) {
        open->Consume(6 * taken + 6);
        RaiseError(error::kIllegalFunctionCall);
      }
      open->Consume(6 * taken);
      if (taken != 0) continue;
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
