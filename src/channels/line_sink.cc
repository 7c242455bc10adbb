#include "channels/line_sink.h"

namespace channels {

void LineSink::WriteLines(std::string_view lines, std::span<const LineSpan> longLines) {
  OutputBuffer& out = channel_.output();
  const std::size_t head = out.waiting();
  const std::size_t waiting = OutputBuffer::WaitingAfter(head, out.size(), lines.size(), longLines);
  const std::size_t written = head + lines.size() - waiting;
  if (written == 0) {
    out.Fill(lines);
    return;
  }
  // Whatever is written out begins with the whole buffer, so the waiting
  // bytes afterwards are the last ones of `lines`.
  channel_.WriteOutWith(lines.substr(0, written - head));
  out.Fill(lines.substr(lines.size() - waiting));
}

}  // namespace channels
