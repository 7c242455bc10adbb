#ifndef QUILMAR_RUN_REFERENCE_TABLE_H_
#define QUILMAR_RUN_REFERENCE_TABLE_H_

// The reference table: the Big5 code of every GB double-byte code, held as
// the TableString (one blank, then 2 bytes per code in GB order).

#include <string>
#include <string_view>
#include <utility>

#include "textio/file_channel.h"

namespace run {

// The 1-based number of a GB pair in GB row and column order.
constexpr int GbIndex(int lead, int trail) { return (lead - 161) * 94 + (trail - 160); }

class ReferenceTable {
 public:
  ReferenceTable() = default;
  // A table over a ready TableString (a blank, then 2 bytes per code).
  explicit ReferenceTable(std::string tableString) : tableString_(std::move(tableString)) {}

  // Reads code items from `channel` of `channels` until its end of file and
  // builds the TableString. REQUIRES: the channel is open for Input.
  // Raises 5 (the table would pass 32,767 bytes), 13 (an item's number ends
  // at "@"), 14, and the item reader's errors.
  void Load(textio::ChannelTable& channels, int channel);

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
