#include "channels/item_reader.h"

#include "base/item_text.h"
#include "base/runtime_error.h"
#include "channels/byte_scan.h"

namespace channels {

using base::OpenMode;
using base::RaiseError;
namespace error = base::error;

namespace {

using base::kBlank;
using base::kCarriageReturn;
using base::kComma;
using base::kLineFeed;
using base::kQuote;

constexpr char kNul = '\0';

constexpr StopBytes kPlainItemStops = {{kCarriageReturn, kLineFeed, kNul, kComma}};
constexpr StopBytes kQuotedItemStops = {{kQuote, kNul, kNul, kNul}};

// Joins `piece` to the collected text; a text of 32,767 bytes or more raises 5.
void Join(std::string& text, const char* piece, std::size_t size) {
  if (size > kMaxCollectedText - text.size()) RaiseError(error::kIllegalFunctionCall);
  text.append(piece, size);
}

// After the CR that ended an item or a line of a disk file: an LF right
// behind it belongs to the line end; any other byte stays unread for the next
// read. A device is not read ahead: that would wait for its next byte.
void FinishLineEnd(FileChannel& channel) {
  if (channel.kind() != ChannelKind::DiskFile) return;
  std::string_view next = channel.Available();
  if (!next.empty() && next.front() == kLineFeed) channel.Consume(1);
}

// Collects plain bytes (a line, or an unquoted item) up to the byte that ends
// them. CR ends both forms; in the item form a comma ends the item and is
// consumed. An LF, and a single CR right after a run of LFs, end nothing: the
// line form keeps them, the item form drops them. NUL bytes are dropped.
// Returns true when a CR ended the text.
template <CollectForm form>
bool CollectPlain(FileChannel& channel, std::string& text) {
  constexpr bool lineForm = form == CollectForm::Line;
  constexpr const StopBytes& stops = lineForm ? kLineStopBytes : kPlainItemStops;
  bool afterLineFeed = false;  // the last byte taken was an LF: a CR now is data
  for (;;) {
    std::string_view run = channel.Available();
    if (run.empty()) return false;
    if (afterLineFeed) {
      afterLineFeed = false;
      if (run.front() == kCarriageReturn) {
        if (lineForm) Join(text, run.data(), 1);
        channel.Consume(1);
        continue;
      }
    }
    const std::size_t stop = FindStop(run.data(), run.size(), stops);
    Join(text, run.data(), stop);
    if (stop == run.size()) {
      channel.Consume(stop);
      continue;
    }
    const char byte = run[stop];
    channel.Consume(stop + 1);
    switch (byte) {
      case kCarriageReturn:
        return true;
      case kLineFeed:
        if (lineForm) Join(text, &byte, 1);
        afterLineFeed = true;
        break;
      case kComma:
        return false;
      default:  // NUL
        break;
    }
  }
}

// Collects the bytes of a quoted item behind its opening quote, up to the
// closing quote (consumed, not kept) or the end. NUL bytes are dropped; CR,
// LF, comma and blank are kept.
void CollectQuoted(FileChannel& channel, std::string& text) {
  for (;;) {
    std::string_view run = channel.Available();
    if (run.empty()) return;
    const std::size_t stop = FindStop(run.data(), run.size(), kQuotedItemStops);
    Join(text, run.data(), stop);
    if (stop == run.size()) {
      channel.Consume(stop);
      continue;
    }
    channel.Consume(stop + 1);
    if (run[stop] == kQuote) return;
  }
}

// Behind a closing quote: blanks are passed over; a comma, or a CR with its
// LF, is consumed; any other byte begins the next item and stays unread.
void FinishQuoted(FileChannel& channel) {
  for (;;) {
    std::string_view next = channel.Available();
    if (next.empty()) return;
    switch (next.front()) {
      case kBlank:
        channel.Consume(1);
        break;
      case kComma:
        channel.Consume(1);
        return;
      case kCarriageReturn:
        channel.Consume(1);
        FinishLineEnd(channel);
        return;
      default:
        return;
    }
  }
}

}  // namespace

FileChannel& BeginInput(ChannelTable& channels, int channel) {
  FileChannel* open = channels.Find(channel);
  if (open == nullptr) RaiseError(error::kBadFileNameOrNumber);
  if (base::WritesText(open->mode())) {
    RaiseError(error::kInputPastEnd);
  }
  if (open->mode() == OpenMode::Binary) RaiseError(error::kBadFileMode);
  return *open;
}

void CollectText(FileChannel& channel, CollectForm form, std::string& text) {
  text.clear();
  if (form == CollectForm::Line) {
    // A line takes every byte; it only needs one before the end.
    if (channel.Available().empty()) RaiseError(error::kInputPastEnd);
    if (CollectPlain<CollectForm::Line>(channel, text)) FinishLineEnd(channel);
    return;
  }
  int first = channel.ReadByte();
  while (first == kBlank) first = channel.ReadByte();
  if (first == base::kEndOfText) RaiseError(error::kInputPastEnd);
  if (first == kQuote) {
    text.push_back(kQuote);
    CollectQuoted(channel, text);
    FinishQuoted(channel);
    return;
  }
  channel.UnreadByte();
  if (CollectPlain<CollectForm::Item>(channel, text)) FinishLineEnd(channel);
}

void ReadItem(ChannelTable& channels, int channel, std::string& value) {
  CollectText(BeginInput(channels, channel), CollectForm::Item, value);
  const base::ExtractedItem item = base::ExtractItem(value);
  const auto start = static_cast<std::size_t>(item.value.data() - value.data());
  const std::size_t size = item.value.size();
  // Cut the value out in place, so the caller's storage is reused.
  value.resize(start + size);
  if (start != 0) value.erase(0, start);
}

std::string ReadItem(ChannelTable& channels, int channel) {
  std::string value;
  ReadItem(channels, channel, value);
  return value;
}

}  // namespace channels
