#include "channels/line_sink.h"

#include <algorithm>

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

namespace {

// The first `count` bytes of `pieces`, as pieces, in `into`; returns how
// many pieces they take.
std::size_t FirstBytes(std::span<const std::string_view> pieces, std::size_t count,
                       std::string_view* into) {
  std::size_t used = 0;
  for (const std::string_view piece : pieces) {
    if (count == 0 || used == LineSink::kMostPieces) break;
    into[used++] = piece.substr(0, count);
    count -= into[used - 1].size();
  }
  return used;
}

}  // namespace

std::size_t LineSink::WriteAhead(std::span<const std::string_view> pending) {
  // What WriteLines of the run so far would write out stays written out
  // whatever follows: the buffer's model never takes bytes back. It begins
  // with the bytes waiting in front of the run, when it is anything.
  const std::size_t certain = run_.handed - run_.waiting - run_.sent;
  if (certain == 0) return 0;
  OutputBuffer& out = channel_.output();
  const std::size_t head = out.waiting();
  std::string_view more[kMostPieces];
  const std::size_t used = FirstBytes(pending, certain - head, more);
  const std::size_t went = channel_.WriteOutAhead({more, used});
  run_.sent += head - out.waiting() + went;
  return went;
}

void LineSink::EndRun(std::span<const std::string_view> pending) {
  OutputBuffer& out = channel_.output();
  const std::size_t written = run_.handed - run_.waiting;
  if (written == 0) {
    // The whole run fits the buffer's room, as WriteLines finds it.
    for (const std::string_view piece : pending) out.Fill(piece);
    run_ = Run{};
    return;
  }
  const std::size_t head = out.waiting();
  const std::size_t rest = written - run_.sent;
  if (rest > 0) {
    std::string_view more[kMostPieces];
    const std::size_t used = FirstBytes(pending, rest - head, more);
    channel_.WriteOutWithPieces({more, used}, run_.sent > 0);
  }
  // The waiting bytes are the run's last ones, all behind the written ones.
  std::size_t skip = rest - head;
  for (const std::string_view piece : pending) {
    const std::size_t from = std::min(skip, piece.size());
    skip -= from;
    out.Fill(piece.substr(from));
  }
  run_ = Run{};
}

}  // namespace channels
