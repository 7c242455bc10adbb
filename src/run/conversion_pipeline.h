#ifndef QUILMAR_RUN_CONVERSION_PIPELINE_H_
#define QUILMAR_RUN_CONVERSION_PIPELINE_H_

// The conversion of a large source on several threads at once: one thread
// reads the file in chunks cut at line ends, two convert the chunks' whole
// lines in place, and the calling thread writes them to the target in their
// order. A fixed number of chunk blocks is in use, so the memory it takes
// does not grow with the file.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "channels/file_channel.h"
#include "channels/line_sink.h"
#include "channels/line_source.h"
#include "run/line_converter.h"

namespace run {

// The blocks and working storage of the pipeline, allocated at its first use
// and kept for every later job of the run.
class PipelineStorage {
 public:
  static constexpr std::size_t kDefaultBlockSize = 256 * 1024;
  static constexpr std::size_t kBlocks = 6;
  static constexpr int kWorkers = 2;

  // Chunks of up to `blockSize` bytes (smaller ones for tests).
  explicit PipelineStorage(std::size_t blockSize = kDefaultBlockSize) : blockSize_(blockSize) {}

  std::size_t blockSize() const { return blockSize_; }
  char* Block(std::size_t index);
  ConvertScratch& Scratch(int worker) { return scratch_[worker]; }

 private:
  std::size_t blockSize_;
  std::unique_ptr<char[]> blocks_;
  ConvertScratch scratch_[kWorkers];
};

// Sources from this size on are worth the threads (below it, starting them
// costs more than they save).
inline constexpr std::uint64_t kPipelineThreshold = 4 * 1024 * 1024;

// Converts the source's text from its next unread byte on, for as long as
// its lines are whole lines that ConvertWholeLines takes (see there), and
// hands them to the target in order, as ConvertSource would. Stops at the end
// of the file, at the first line of another shape (the line rules take it),
// at a 0x1A byte, or where the file cannot be read; the source then stands at
// the first byte that was not written, for the caller to go on from there.
// A held-back terminating signal is handled as ConvertSource handles it,
// once the threads have ended. Raises what the target's writes raise, after
// the threads have ended.
// REQUIRES: `from` is a disk file's Input channel, `to` a disk file's Output
// channel with a 512-byte buffer; both stay open.
void ConvertInPipeline(channels::ChannelTable& channels, channels::LineSource& from,
                       channels::LineSink& to, const LineConverter& converter,
                       const LineLimits& limits, PipelineStorage& storage);

}  // namespace run

#endif  // QUILMAR_RUN_CONVERSION_PIPELINE_H_
