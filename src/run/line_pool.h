#ifndef QUILMAR_RUN_LINE_POOL_H_
#define QUILMAR_RUN_LINE_POOL_H_

// The conversion of a large source by a pool of threads, as many as the
// process has CPUs (up to a limit): each takes the next chunk of the source,
// cut at a line end, converts its whole lines in place and writes them to
// the target itself, a chunk only after the one before it. The run's own
// thread is one of them and the only one that takes signals. A fixed number
// of chunk blocks is in use, so the memory it takes does not grow with the
// file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "channels/file_channel.h"
#include "channels/line_sink.h"
#include "channels/line_source.h"
#include "run/line_converter.h"

namespace run {

// The blocks and working storage of the pool, allocated as its threads first
// need them and kept for every later job of the run.
class PoolStorage {
 public:
  static constexpr std::size_t kDefaultChunkSize = 192 * 1024;
  // The most threads a pool has, the run's own thread among them.
  static constexpr int kMaxThreads = 8;

  // Chunks of up to `chunkSize` bytes (smaller ones for tests).
  explicit PoolStorage(std::size_t chunkSize = kDefaultChunkSize) : chunkSize_(chunkSize) {}

  // What one thread of the pool works in.
  struct Lane {
    std::unique_ptr<char[]> block;  // chunkSize bytes
    ConvertScratch scratch;
  };

  std::size_t chunkSize() const { return chunkSize_; }
  // The lane of thread `index` (below kMaxThreads).
  Lane& LaneOf(int index);
  // chunkSize bytes: the start of a line that a chunk's cut leaves for the next.
  char* Carry();
  // The lane of thread `index`, or null when the memory for it cannot be had.
  Lane* LaneIfMemory(int index);
  // Makes the run's own lane and the carry; false when the memory for them
  // cannot be had (the job then goes on without the pool).
  bool Prepare();

 private:
  std::size_t chunkSize_;
  std::unique_ptr<Lane> lanes_[kMaxThreads];
  std::unique_ptr<char[]> carry_;
};

// Sources from this size on are worth the threads (below it, starting them
// costs more than they save).
inline constexpr std::uint64_t kPoolThreshold = 4 * 1024 * 1024;

// How many threads a pool of the run has: one per CPU the process may use,
// up to PoolStorage::kMaxThreads. One means no pool.
int PoolThreadsForThisProcess();

// Converts the source's text from its next unread byte on, for as long as
// its chunks are all whole lines that ConvertWholeLines takes, with up to
// `threads` threads (the calling one among them; fewer when the system
// cannot start more, down to the calling thread alone), and writes them to
// the target in order, as ConvertSource would. The first chunk that is not
// all whole lines (a line for the line rules, a 0x1A, the end of the file, a
// read error) is written up to its last whole line, and no chunk after it;
// the source then stands at the first byte not written, for the caller to go
// on from there. At every moment the target holds a prefix of the converted
// text.
//
// The calling thread serves noted terminal events at least every 50 ms and
// after each chunk it writes; a held-back ending signal stops the handing
// out of chunks, the chunks handed out land in order, every thread is
// joined, and the process ends as ConvertSource ends it. What a write raises
// (and running out of memory on any thread) is raised on the calling thread
// once every thread has been joined.
// REQUIRES: `from` and `to` are the source and target channels' own; neither
// is used by anything else meanwhile.
void ConvertInPool(channels::ChannelTable& channels, channels::LineSource& from,
                   channels::LineSink& to, const LineConverter& converter,
                   const LineLimits& limits, PoolStorage& storage, int threads);

}  // namespace run

#endif  // QUILMAR_RUN_LINE_POOL_H_
