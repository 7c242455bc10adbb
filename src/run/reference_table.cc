#include "run/reference_table.h"

#include <cstdint>
#include <memory>

#include "base/runtime_error.h"
#include "channels/item_reader.h"

namespace run {

using base::RaiseError;
namespace error = base::error;

namespace {

// The longest string of codes: the TableString, blank included, stays
// within 32,767 bytes, so at most 16,383 codes.
constexpr std::size_t kMaxCodeBytes = 32766;

// The value of every byte as a hex digit, -1 for a byte that is none; a
// table, since digits and letters come mixed and branches would mispredict.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int b = 0; b < 256; ++b) value[b] = -1;
    for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
      value['A' + d] = static_cast<signed char>(10 + d);
      value['a' + d] = static_cast<signed char>(10 + d);
    }
  }
};
constexpr HexDigits kHexDigits;

int HexDigitValue(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

}  // namespace

CodeBytes CodeOfItem(std::string_view item) {
  // The last two characters joined in front of the first two: at most four.
  char joined[4];
  std::size_t size = 0;
  const std::string_view right = item.size() <= 2 ? item : item.substr(item.size() - 2);
  const std::string_view left = item.substr(0, 2);
  for (char c : right) joined[size++] = c;
  for (char c : left) joined[size++] = c;

  std::size_t at = 0;
  bool negative = false;
  bool hasSign = false;
  if (size > 0 && (joined[0] == '+' || joined[0] == '-')) {
    negative = joined[0] == '-';
    hasSign = true;
    at = 1;
  }
  unsigned value = 0;
  std::size_t digits = 0;
  for (; at < size; ++at, ++digits) {
    const int digit = HexDigitValue(joined[at]);
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  if (at < size && joined[at] == '@') RaiseError(error::kTypeMismatch);
  // A sign with no digit behind it reads as no number at all: the code 0x00 0x00.
  if (hasSign && digits == 0) return {'\0', '\0'};
  const auto v = static_cast<std::uint16_t>(negative ? 0x10000u - value : value);
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

namespace {

// The code of the common item: four hex digits and CR LF, as the item reader
// and CodeOfItem would give it for those six bytes. False for any other shape.
bool PlainCodeItem(const char* at, CodeBytes& code) {
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    digits[i] = HexDigitValue(at[i]);
    if (digits[i] < 0) return false;
  }
  if (at[4] != '\r' || at[5] != '\n') return false;
  // The last two characters joined in front of the first two.
  code.low = static_cast<char>(digits[0] << 4 | digits[1]);
  code.high = static_cast<char>(digits[2] << 4 | digits[3]);
  return true;
}

}  // namespace

void ReferenceTable::Load(channels::ChannelTable& channels, int channel) {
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
      while (end - at >= 6 && PlainCodeItem(at, code)) {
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
  tableString_.assign(codes.get(), size);
}

std::string_view ReferenceTable::Lookup(int k) const {
  if (k <= 0) RaiseError(error::kIllegalFunctionCall);
  // Positions 2k and 2k + 1, counted from 1.
  const std::size_t at = 2 * static_cast<std::size_t>(k) - 1;
  if (at + 2 > tableString_.size()) return {};
  return std::string_view(tableString_).substr(at, 2);
}

}  // namespace run
