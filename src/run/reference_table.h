#ifndef QUILMAR_RUN_REFERENCE_TABLE_H_
#define QUILMAR_RUN_REFERENCE_TABLE_H_

// The reference table: the Big5 code of every GB double-byte code, held as
// the TableString (one blank, then 2 bytes per code in GB order).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace run {

// The 1-based number of a GB pair in GB row and column order.
constexpr int GbIndex(int lead, int trail) { return (lead - 161) * 94 + (trail - 160); }

// The 2 bytes that one code item stands for, in the order they are stored.
struct CodeBytes {
  char low;   // stored first
  char high;  // stored second
};

// Turns a code item into its 2 bytes: the item's last two characters joined
// in front of its first two are read as a hex number (an optional sign first,
// up to the first non-hex character; no blank is skipped), and the 16-bit
// value gives its low byte, then its high byte. "-" takes the two's
// complement. Raises 13 when the reading stops at "@".
CodeBytes CodeOfItem(std::string_view item);

// The longest string of codes: the TableString, blank included, stays
// within 32,767 bytes, so at most 16,383 codes.
inline constexpr std::size_t kMaxCodeBytes = 32766;

// The code of the common item, four hex digits and CR LF, as the item reader
// and CodeOfItem would give it for the six bytes from `at` on. False, with
// `code` unspecified, for any other shape.
bool CodeOfPlainItem(const char* at, CodeBytes& code);

// The codes of the items of the common shape at the front of [at, end), at
// most `most` of them, each as its 2 bytes into `out` (low, then high), as
// CodeOfPlainItem gives them; stops at the first item of any other shape and
// at an item cut by `end`. Returns how many it took: they fill 6 bytes each
// of the text and 2 of `out`.
std::size_t CodesOfPlainItems(const char* at, const char* end, std::size_t most, char* out);

class ReferenceTable {
 public:
  ReferenceTable() = default;
  // A table over a ready TableString (a blank, then 2 bytes per code).
  explicit ReferenceTable(std::string tableString) : tableString_(std::move(tableString)) {}

  // The 2 bytes for GbIndex `k`, or empty when the table holds no code for it.
  // Raises 5 for k of 0 or less.
  std::string_view Lookup(int k) const;

  const std::string& tableString() const { return tableString_; }
  int codeCount() const { return static_cast<int>(tableString_.size() / 2); }

 private:
  std::string tableString_;
};

}  // namespace run

#endif  // QUILMAR_RUN_REFERENCE_TABLE_H_
