#ifndef QUILMAR_RUN_LINE_CONVERTER_H_
#define QUILMAR_RUN_LINE_CONVERTER_H_

// Converts one GB line into its Big5 line of the same length, byte pair by
// byte pair, through the reference table.

#include <string>
#include <string_view>

#include "run/reference_table.h"

namespace run {

// Bytes from this value up are lead bytes; 0x80 to 0xA0 are single bytes.
inline constexpr unsigned char kLeadThreshold = 0xA1;

// What a pair becomes when the table holds no code for it.
inline constexpr std::string_view kNoCode = "??";

class LineConverter {
 public:
  // `table` must outlive the converter; it is read, never changed.
  explicit LineConverter(const ReferenceTable& table) : table_(table) {}

  // Fills `output` with the converted `line`, of exactly the same length:
  // bytes below 0xA1 are copied; a byte of 0xA1 or above and the byte after
  // it, whatever that is, are replaced by the table's code for their GbIndex,
  // or by "??" when the GbIndex lies beyond the table's last code.
  // Raises 5 for a lead byte at the end of the line (before any lookup) and
  // for a pair whose GbIndex is 0 or less; `output` is then not a complete
  // line. `output` keeps its storage from call to call, so once it has grown
  // to the longest line no call allocates.
  // REQUIRES: `line` and `output` do not overlap.
  void Convert(std::string_view line, std::string& output) const;

 private:
  const ReferenceTable& table_;
};

}  // namespace run

#endif  // QUILMAR_RUN_LINE_CONVERTER_H_
