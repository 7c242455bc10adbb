#ifndef QUILMAR_CHANNELS_ITEM_READER_H_
#define QUILMAR_CHANNELS_ITEM_READER_H_

// The item reader for comma-separated text: collecting the bytes of one item
// (or one line) from an Input channel, and cutting the value out of them.

#include <string>
#include <string_view>

#include "base/item_text.h"
#include "channels/file_channel.h"

namespace channels {

// The longest text a collection may build: 32,767 bytes or more raise 5.
inline constexpr std::size_t kMaxCollectedText = 32766;

// The open Input channel `channel`. Raises 52 for a number outside 1 to 255
// or a channel that is not open, 62 for an Output or Append channel and 54
// for a Binary one.
FileChannel& BeginInput(ChannelTable& channels, int channel);

// What CollectText gathers: one item, after the item rules, or one line,
// after the line rules.
enum class CollectForm { Item, Line };

// Collects the next item or line of `channel` into `text` (its old content is
// replaced; its storage is reused). Raises 62 when no byte (for an item: no
// byte other than a blank) comes before the end of the text, and 5 when the
// text would reach 32,767 bytes. Bytes behind the item or line stay unread.
void CollectText(FileChannel& channel, CollectForm form, std::string& text);

// Reads the next item of `channel` into `value` (BeginInput, CollectText in
// the item form, ExtractItem). Raises what BeginInput and CollectText raise.
void ReadItem(ChannelTable& channels, int channel, std::string& value);
// The same, returning the value.
std::string ReadItem(ChannelTable& channels, int channel);

}  // namespace channels

#endif  // QUILMAR_CHANNELS_ITEM_READER_H_
