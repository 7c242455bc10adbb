/*
 * Serves a disk file's text out of the channel's own input buffer, and moves the host file's
 * position and that buffer together when reading is lent out or taken back.
 */
#include "channels/line_source.h"

#include <cstring>

#include "base/runtime_error.h"
#include "channels/host_errors.h"

namespace channels {

std::span<char> LineSource::Text() {
  InputBuffer& in = channel_.input();
  if (!in.HasText() && !channel_.Refill()) return {};
  return in.Text();
}

bool LineSource::ReadMore() {
  InputBuffer& in = channel_.input();
  if (in.ended() || in.AtEndMark() || in.Full()) return false;
  const std::span<char> room = in.MakeRoom();
  const host::Transfer got = channel_.hostFile()->Read(room.data(), room.size());
  if (got.error != 0) base::RaiseError(ErrorCodeFor(HostStep::Read, got.error));
  return in.Filled(got.count);
}

std::size_t LineSource::TextBeforeEndMark(std::span<const char> text) {
  const void* mark = std::memchr(text.data(), base::kEndMark, text.size());
  // For the four bytes 'a', 'b', 0x1A, 'c' this gives 2.
  return mark == nullptr ? text.size()
                         : static_cast<std::size_t>(static_cast<const char*>(mark) - text.data());
}

LineSource::Reader LineSource::Lend() {
  // The buffer may have read ahead, so the file goes back to the first unread byte; otherwise the
  // borrower would miss the buffered text.
  RestartAt(Offset());
  return Reader(*channel_.hostFile());
}

void LineSource::RestartAt(std::uint64_t offset) {
  const int err = channel_.hostFile()->Seek(offset);
  if (err != 0) base::RaiseError(ErrorCodeFor(HostStep::Read, err));
  channel_.input().RestartAt(offset);
}

}  // namespace channels
