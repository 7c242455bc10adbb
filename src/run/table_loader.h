#ifndef QUILMAR_RUN_TABLE_LOADER_H_
#define QUILMAR_RUN_TABLE_LOADER_H_

// The reference table read from a channel: the one place where the table
// meets channels/, kept apart so that what converts with a table needs
// nothing of them.

#include "channels/file_channel.h"
#include "run/reference_table.h"

namespace run {

// Reads code items from `channel` of `channels` until its end of file and
// builds the table, one code per item, empty items included.
// REQUIRES: the channel is open for Input.
// Raises 5 (the 16,384th code: the table would pass 32,767 bytes), 13 (an
// item's number ends at "@") and the item reader's errors.
ReferenceTable LoadReferenceTable(channels::ChannelTable& channels, int channel);

}  // namespace run

#endif  // QUILMAR_RUN_TABLE_LOADER_H_
