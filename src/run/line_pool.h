#ifndef QUILMAR_RUN_LINE_POOL_H_
#define QUILMAR_RUN_LINE_POOL_H_

// The conversion of a large source by a pool of threads, as many as the
// process has CPUs (up to a limit). The source is taken in the blocks that
// the caller's own reading would take (from a line start, a source block's
// bytes, up to the last line end in them), and each block is cut into
// chunks of about equal shares of its bytes. Each thread takes the next
// chunk, reads it at its own place in the file, finds for itself where its
// first line starts and where its last line ends, and converts its whole
// lines in place. The chunks are written in the file's order by whichever
// thread finds the next one ready: a thread whose chunk must wait for an
// earlier one leaves it in its lane and goes on with another lane, so no
// thread sleeps on its turn to write. When every lane holds a chunk, one
// thread at a time watches awake for a free lane (only where the process
// has a CPU beyond the pool's threads) and the rest sleep, so the writer
// frees lanes without waking a thread. Since every chunk is large (or its
// block's only one) and the held-back bytes are handed on after each block,
// as the caller's reading does, a file-size limit, a write failure or a disk
// that takes what fits in a text of whole lines is met at the byte and the
// call where one thread meets it. A block's chunks are one run of the line
// sink: what one thread's write of the block would certainly write out goes
// ahead as the chunks come, as far as the host takes it (up to a multiple
// of its request size), and the rest with the block's last chunk; so the
// host meets the requests of one thread, offset for offset and length for
// length, and a file system whose room depends on the requests (one that
// allocates late, in large folios) takes the same bytes. The run's own
// thread is one of the threads and the only one that takes signals. A fixed
// number of lanes is in use, so the memory it takes does not grow with the
// file.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "channels/file_channel.h"
#include "channels/line_sink.h"
#include "channels/line_source.h"
#include "run/line_converter.h"

namespace run {

// The lanes of the pool, allocated as a pool first needs them and kept for
// every later job of the run.
class PoolStorage {
 public:
  static constexpr std::size_t kDefaultChunkSize = 160 * 1024;
  // The most threads a pool has, the run's own thread among them.
  static constexpr int kMaxThreads = 8;
  // Lanes beyond one a thread: chunks that wait for their turn to be
  // written while their threads go on.
  static constexpr int kSpareLanes = 3;
  static constexpr int kMaxLanes = kMaxThreads + kSpareLanes;
  // How far past its share a chunk reads to find where its last line ends:
  // the longest line the line rules give, with its CR LF. A line longer than
  // that is for the line rules anyway.
  static constexpr std::size_t kReadPast = channels::LineSource::kLongestLine + 2;

  // Chunks of at least `chunkSize` bytes of the file and under twice that,
  // unless a block is smaller (smaller ones for tests).
  explicit PoolStorage(std::size_t chunkSize = kDefaultChunkSize) : chunkSize_(chunkSize) {}

  // What one chunk in flight is read into and converted in.
  struct Lane {
    std::unique_ptr<char[]> block;  // BlockSize() bytes
    ConvertScratch scratch;
  };

  std::size_t chunkSize() const { return chunkSize_; }
  // The bytes a lane's block holds: two bytes in front of the chunk's share
  // (to tell whether a line starts at its first byte), the share, kReadPast
  // and the byte after the last line end.
  std::size_t BlockSize() const { return 2 * chunkSize_ + kReadPast + 3; }

  // Makes the first `count` lanes (up to kMaxLanes) where they are missing,
  // as far as the memory lets; returns how many lanes there are from the
  // first on. Running out of memory here is no stop of the run: the memory
  // the run holds back for such a stop is not touched.
  int LanesIfMemory(int count);
  // REQUIRES: index below what LanesIfMemory returned.
  Lane& LaneOf(int index) { return *lanes_[index]; }

  // Makes the room in which the last bytes of a block are looked at (where
  // it is missing), on the same terms as LanesIfMemory.
  bool TailIfMemory();
  // kReadPast + 1 bytes. REQUIRES: TailIfMemory() was true.
  char* Tail() { return tail_.get(); }

 private:
  std::size_t chunkSize_;
  std::unique_ptr<Lane> lanes_[kMaxLanes];
  std::unique_ptr<char[]> tail_;
};

// Sources from this size on are worth the threads (below it, starting them
// costs more than they save).
inline constexpr std::uint64_t kPoolThreshold = 4 * 1024 * 1024;

// How many threads a pool of the run has: one per CPU the process may use,
// up to PoolStorage::kMaxThreads. One means no pool.
int PoolThreadsForThisProcess();

// How ConvertInPool came back.
enum class PoolEnd {
  Stopped,        // the source stands at the first byte not written
  EndingSignal,   // the same, and an ending signal waits: the caller ends the run
};

// Converts the source's text from its next unread byte on, for as long as
// its blocks are all whole lines that ConvertWholeLines takes, with up to
// `threads` threads (the calling one among them; fewer when the system
// cannot start more or the memory for their lanes cannot be had, down to
// the calling thread alone), and writes them to the target in order, as
// ConvertSource would. The first chunk that is not all whole lines (a line
// for the line rules, a 0x1A, the end of the file, a read error, a chunk
// that does not start where the one before it ended) is not written, nor
// any after it; the source then stands at its start, for the caller to go
// on from there. At every
// moment the target holds a prefix of the converted text.
//
// The calling thread serves noted terminal events at least every 50 ms and
// after each chunk it writes; a held-back ending signal stops the handing
// out of chunks, the chunks handed out land in order, every thread is
// joined, and EndingSignal comes back. What a write raises (and running out
// of memory on any thread) is raised on the calling thread once every
// thread has been joined. Nothing here ends the run.
// REQUIRES: `from` and `to` are the source and target channels' own; neither
// is used by anything else meanwhile.
[[nodiscard]] PoolEnd ConvertInPool(channels::LineSource& from, channels::LineSink& to,
                                    const LineConverter& converter, const LineLimits& limits,
                                    PoolStorage& storage, int threads);

}  // namespace run

#endif  // QUILMAR_RUN_LINE_POOL_H_
