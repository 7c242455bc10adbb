#include "run/table_loader.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/runtime_error.h"
#include "channels/item_reader.h"

namespace run {

using base::RaiseError;
namespace error = base::error;

ReferenceTable LoadReferenceTable(channels::ChannelTable& channels, int channel) {
  // One blank, then the codes, built in the string the table keeps: room
  // for the longest table is taken at once and only the pages in use are
  // ever touched.
  std::string codes;
  codes.reserve(1 + kMaxCodeBytes);
  codes.push_back(' ');
  std::string item;  // reused for every item
  while (!channels.AtEndOfFile(channel)) {
    // Items of the common shape straight from a disk file's buffer, their
    // codes gathered a few kilobytes at a time.
    channels::FileChannel* open = channels.Find(channel);
    if (open != nullptr && open->mode() == base::OpenMode::Input &&
        open->kind() == channels::ChannelKind::DiskFile) {
      const std::string_view text = open->Available();
      const char* at = text.data();
      const char* const end = at + text.size();
      constexpr std::size_t kPiece = 1024;  // codes gathered at a time
      char piece[2 * kPiece];
      std::size_t taken = 0;
      for (;;) {
        // The codes that still fit: the item after them stops the run.
        const std::size_t room = (1 + kMaxCodeBytes - codes.size()) / 2;
        const std::size_t most = room < kPiece ? room : kPiece;
        const std::size_t got = CodesOfPlainItems(at, end, most, piece);
        codes.append(piece, 2 * got);
        taken += got;
        at += 6 * got;
        CodeBytes code;
        if (got == room && end - at >= 6 && CodeOfPlainItem(at, code)) {
          open->Consume(6 * taken + 6);
          RaiseError(error::kIllegalFunctionCall);
        }
        if (got < most || got == room) break;
      }
      open->Consume(6 * taken);
      if (taken != 0) continue;
    }
    channels::ReadItem(channels, channel, item);
    const CodeBytes code = CodeOfItem(item);
    if (codes.size() + 2 > 1 + kMaxCodeBytes) RaiseError(error::kIllegalFunctionCall);
    codes.push_back(code.low);
    codes.push_back(code.high);
  }
  return ReferenceTable(std::move(codes));
}

}  // namespace run
