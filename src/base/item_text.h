#ifndef QUILMAR_BASE_ITEM_TEXT_H_
#define QUILMAR_BASE_ITEM_TEXT_H_

// Items of comma-separated text: the bytes that separate and quote them, and
// cutting one item's value out of its collected text. Shared by the item
// reader of files and by keyboard entry, which cuts its answers the same way.

#include <string_view>

namespace base {

inline constexpr char kQuote = '"';
inline constexpr char kComma = ',';
inline constexpr char kBlank = ' ';
inline constexpr char kTab = '\t';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCarriageReturn = '\r';

// The value of a collected item and what stands behind it.
struct ExtractedItem {
  std::string_view value;  // a view into the text handed to ExtractItem
  bool atEnd;              // nothing but blanks, tabs and LFs follow the value
  char followingByte;      // the byte reached behind the value; 0 when atEnd
};

// Cuts the value out of `text`: leading blanks, tabs and LFs skipped; a
// quoted value runs to the next double quote (or the end); a plain value runs
// to the first comma (or the end) and loses its trailing blanks (0x20 only).
// Behind the closing quote or at the comma, blanks, tabs and LFs are skipped
// to reach the following byte. The result views `text`, which must outlive it.
ExtractedItem ExtractItem(std::string_view text);

}  // namespace base

#endif  // QUILMAR_BASE_ITEM_TEXT_H_
