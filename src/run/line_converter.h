#ifndef QUILMAR_RUN_LINE_CONVERTER_H_
#define QUILMAR_RUN_LINE_CONVERTER_H_

// Converts one GB line into its Big5 line of the same length.

#include <string>
#include <string_view>

#include "run/reference_table.h"

namespace run {

class LineConverter {
 public:
  // `table` must outlive the converter.
  explicit LineConverter(const ReferenceTable& table) : table_(table) {}

  // Fills `output` with the converted `line`, of the same length. Bytes below
  // 0xA1 are copied; a byte of 0xA1 or above and the byte after it are
  // replaced by the table's code, or "??". Raises 5 for a lead byte at the end
  // of the line and for a pair whose GbIndex is 0 or less; `output` is then
  // not a complete line.
  void Convert(std::string_view line, std::string& output) const;

 private:
  const ReferenceTable& table_;
};

}  // namespace run

#endif  // QUILMAR_RUN_LINE_CONVERTER_H_
