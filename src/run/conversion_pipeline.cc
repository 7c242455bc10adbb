#include "run/conversion_pipeline.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/open_mode.h"
#include "host/signals.h"

namespace run {

char* PipelineStorage::Block(std::size_t index) {
  // Not value-initialised: pages are touched only as chunks fill them.
  if (!blocks_) blocks_.reset(new char[kBlocks * blockSize_]);
  return blocks_.get() + index * blockSize_;
}

namespace {

// The place of the last CR LF of data[0, size), just behind its LF, or 0.
std::size_t BehindLastLineEnd(const char* data, std::size_t size) {
  std::size_t end = size;
  while (end >= 2) {
    const void* lf = memrchr(data, '\n', end);
    if (lf == nullptr) return 0;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    if (at >= 1 && data[at - 1] == '\r') return at + 1;
    end = at;
  }
  return 0;
}

// One chunk on its way through the pipeline.
struct Chunk {
  enum class State { Free, Filled, Converting, Converted };
  State state = State::Free;
  char* data = nullptr;
  std::size_t size = 0;    // bytes of the chunk, beginning at a line start
  std::size_t filled = 0;  // bytes read into the block; those past `size` begin the next chunk
  std::uint64_t offset = 0;  // in the file, of data[0]
  bool last = false;       // the reader stops here: the end of the file, or a read error
  std::size_t whole = 0;   // bytes of whole lines at the front, converted
  bool allWhole = false;   // all `size` bytes are whole lines: the next chunk goes on from here
  std::vector<channels::LineSpan> longLines;
};

class Pipeline {
 public:
  Pipeline(channels::LineSource::Reader from, std::uint64_t start, const LineConverter& converter,
           const LineLimits& limits, PipelineStorage& storage)
      : from_(from), converter_(converter), limits_(limits), storage_(storage) {
    for (std::size_t i = 0; i < PipelineStorage::kBlocks; ++i) chunks_[i].data = storage.Block(i);
    startOffset_ = start;
    threads_.emplace_back([this] { Read(); });
    for (int worker = 0; worker < PipelineStorage::kWorkers; ++worker) {
      threads_.emplace_back([this, worker] { Convert(storage_.Scratch(worker)); });
    }
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() { Stop(); }

  // The next chunk in the file's order once it is converted, or nullptr when
  // the reader has ended before it.
  Chunk* NextConverted() {
    std::unique_lock lock(mutex_);
    Chunk& chunk = chunks_[written_ % PipelineStorage::kBlocks];
    changed_.wait(lock, [&] {
      return chunk.state == Chunk::State::Converted || (readerDone_ && written_ == read_);
    });
    if (chunk.state != Chunk::State::Converted) return nullptr;
    return &chunk;
  }

  // Gives the chunk that NextConverted returned back to the reader.
  void Written(Chunk& chunk) {
    std::lock_guard lock(mutex_);
    chunk.state = Chunk::State::Free;
    ++written_;
    changed_.notify_all();
  }

  // Ends the threads; what they had not done is dropped.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  void Read() {
    std::uint64_t offset = startOffset_;
    const Chunk* before = nullptr;  // its bytes past `size` begin the next chunk
    for (;;) {
      Chunk* chunk;
      {
        std::unique_lock lock(mutex_);
        chunk = &chunks_[read_ % PipelineStorage::kBlocks];
        changed_.wait(lock, [&] { return stop_ || chunk->state == Chunk::State::Free; });
        if (stop_) return;
      }
      // The chunk is the reader's alone until it is marked filled; so is the
      // tail of the chunk before, which no other thread looks at.
      std::size_t filled = 0;
      if (before != nullptr) {
        filled = before->filled - before->size;
        std::memcpy(chunk->data, before->data + before->size, filled);
      }
      bool last = false;
      const std::size_t blockSize = storage_.blockSize();
      while (filled < blockSize) {
        host::Transfer got = from_.Read(chunk->data + filled, blockSize - filled);
        if (got.error != 0 || got.count == 0) {
          // At a read error the writer stops here, and the caller's own read
          // meets the error again, in its place among the lines.
          last = true;
          break;
        }
        filled += got.count;
      }
      const std::size_t cut = last ? filled : BehindLastLineEnd(chunk->data, filled);
      chunk->filled = filled;
      chunk->size = cut == 0 ? filled : cut;
      chunk->offset = offset;
      chunk->last = last || cut == 0;
      offset += chunk->size;
      before = chunk;
      std::lock_guard lock(mutex_);
      chunk->state = Chunk::State::Filled;
      ++read_;
      changed_.notify_all();
      if (chunk->last) {
        readerDone_ = true;
        return;
      }
    }
  }

  void Convert(ConvertScratch& scratch) {
    for (;;) {
      Chunk* chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_ ||
                 (converting_ < read_ &&
                  chunks_[converting_ % PipelineStorage::kBlocks].state == Chunk::State::Filled);
        });
        if (stop_) return;
        chunk = &chunks_[converting_ % PipelineStorage::kBlocks];
        chunk->state = Chunk::State::Converting;
        ++converting_;
      }
      // The text ends at a 0x1A byte: the lines in front of it only.
      const void* mark = std::memchr(chunk->data, base::kEndMark, chunk->size);
      const std::size_t text =
          mark == nullptr ? chunk->size
                          : static_cast<std::size_t>(static_cast<const char*>(mark) - chunk->data);
      const WholeLines whole = converter_.ConvertWholeLines(chunk->data, text, limits_, scratch);
      chunk->whole = whole.size;
      chunk->allWhole = whole.size == chunk->size && !chunk->last;
      chunk->longLines = scratch.longLines;
      std::lock_guard lock(mutex_);
      chunk->state = Chunk::State::Converted;
      changed_.notify_all();
    }
  }

  channels::LineSource::Reader from_;
  const LineConverter& converter_;
  LineLimits limits_;
  PipelineStorage& storage_;
  std::uint64_t startOffset_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  Chunk chunks_[PipelineStorage::kBlocks];
  std::size_t read_ = 0;        // chunks the reader has filled
  std::size_t converting_ = 0;  // chunks taken by a converter
  std::size_t written_ = 0;     // chunks the writer is done with
  bool readerDone_ = false;
  bool stop_ = false;
  std::vector<std::thread> threads_;  // last: started once the rest is ready
};

}  // namespace

void ConvertInPipeline(channels::ChannelTable& channels, channels::LineSource& from,
                       channels::LineSink& to, const LineConverter& converter,
                       const LineLimits& limits, PipelineStorage& storage) {
  // The channel's buffer is dropped: the pipeline reads from the first
  // unread byte on.
  const std::uint64_t start = from.Offset();
  std::uint64_t next = start;  // the first byte not written yet
  bool signalled = false;
  {
    Pipeline pipeline(from.Lend(), start, converter, limits, storage);
    while (Chunk* chunk = pipeline.NextConverted()) {
      if (chunk->whole > 0) to.WriteLines({chunk->data, chunk->whole}, chunk->longLines);
      next = chunk->offset + chunk->whole;
      if (!chunk->allWhole) break;
      pipeline.Written(*chunk);
      host::DispatchNotedTerminalEvents();
      if (host::TerminationPending()) {
        signalled = true;
        break;
      }
    }
  }
  if (signalled) {
    channels.CloseAllChannels();
    host::EndByPendingSignal();
  }
  from.Resume(next);
}

}  // namespace run
