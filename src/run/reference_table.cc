#include "run/reference_table.h"

#include "textio/runtime_error.h"

namespace run {

void ReferenceTable::Load(textio::ChannelTable& channels, int channel) {
  (void)channels;
  (void)channel;
  tableString_ = " ";
}

std::string_view ReferenceTable::Lookup(int k) const {
  if (k <= 0) textio::RaiseError(textio::error::kIllegalFunctionCall);
  std::size_t at = 2 * static_cast<std::size_t>(k) - 1;
  if (at + 2 > tableString_.size()) return {};
  return std::string_view(tableString_).substr(at, 2);
}

}  // namespace run
