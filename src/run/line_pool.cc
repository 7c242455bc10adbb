#include "run/line_pool.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "host/signals.h"
#include "host/threads.h"

namespace run {

PoolStorage::Lane& PoolStorage::LaneOf(int index) {
  std::unique_ptr<Lane>& lane = lanes_[index];
  if (!lane) {
    auto made = std::make_unique<Lane>();
    // Not value-initialised: pages are touched only as chunks fill them.
    made->block.reset(new char[chunkSize_]);
    // The scratch as large as a chunk can need, now rather than when a thread
    // is at work, where the memory might no longer be had. Reserved, so no
    // page is touched before it is used.
    made->scratch.Reserve(chunkSize_ + 1);
    lane = std::move(made);
  }
  return *lane;
}

char* PoolStorage::Carry() {
  if (!carry_) carry_.reset(new char[chunkSize_]);
  return carry_.get();
}

PoolStorage::Lane* PoolStorage::LaneIfMemory(int index) {
  try {
    return &LaneOf(index);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool PoolStorage::Prepare() {
  try {
    Carry();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return LaneIfMemory(0) != nullptr;
}

int PoolThreadsForThisProcess() {
  return std::min(host::UsableCpuCount(), PoolStorage::kMaxThreads);
}

namespace {

// How long the calling thread waits at most before it looks at the
// terminal's events and the held-back signals again.
constexpr std::chrono::milliseconds kLookEvery{50};

// How often a thread looks for its turn (to write, or to read) before it
// sleeps until it comes: a few microseconds of looks, then a few yields.
constexpr int kSpinLooks = 512;
constexpr int kYieldLooks = 16;

// One look's pause: the processor's spin hint where it has one.
inline void PauseALittle() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Looks for `ready` a while before the caller sleeps on it.
template <typename Ready>
void LookAWhile(Ready ready) {
  for (int look = 0; look < kSpinLooks; ++look) {
    if (ready()) return;
    PauseALittle();
  }
  for (int look = 0; look < kYieldLooks; ++look) {
    if (ready()) return;
    std::this_thread::yield();
  }
}

// The place just behind the last line end of data[0, size) that is known to
// be one, or 0: a CR with the LF after it, or a CR with another byte after
// it. (Whether the line before it is whole is for the conversion to say.)
std::size_t BehindLastLineEnd(const char* data, std::size_t size) {
  if (size < 2) return 0;
  const void* found = memrchr(data, '\r', size - 1);
  if (found == nullptr) return 0;
  const auto cr = static_cast<std::size_t>(static_cast<const char*>(found) - data);
  return data[cr + 1] == '\n' ? cr + 2 : cr + 1;
}

// A chunk a thread has taken.
struct Chunk {
  std::size_t ticket = 0;    // its place in the file's order of chunks
  std::uint64_t offset = 0;  // in the file, of its first byte
  std::size_t size = 0;      // bytes, from a line start up to a line end (or the rest)
  bool last = false;         // no chunk follows: the file's end, a read error, no cut
  std::size_t lookAhead = 0;  // 1 when the block holds the byte after the chunk
};

class Pool {
 public:
  Pool(channels::LineSource::Reader reader, std::uint64_t start, channels::LineSink& sink,
       const LineConverter& converter, const LineLimits& limits, PoolStorage& storage)
      : reader_(reader),
        sink_(sink),
        converter_(converter),
        limits_(limits),
        storage_(storage),
        nextOffset_(start),
        resumeAt_(start) {}

  // Runs `threads` threads, the calling one among them, until no chunk is
  // left to hand out and each handed out is written or dropped. Returns
  // with every thread it started joined, on every way out.
  void Run(int threads) {
    struct Joiner {
      Pool& pool;
      std::vector<std::thread> started;
      ~Joiner() {
        pool.StopHandingOut();
        for (std::thread& thread : started) thread.join();
      }
    } joiner{*this, {}};
    joiner.started.reserve(static_cast<std::size_t>(threads));
    for (int lane = 1; lane < threads; ++lane) {
      // Without the memory for a lane, or a thread for it, the ones there
      // are do the job.
      PoolStorage::Lane* storage = storage_.LaneIfMemory(lane);
      if (storage == nullptr) break;
      std::optional<std::thread> thread =
          host::StartWorkerThread([this, storage] { Work(*storage, false); });
      if (!thread) break;
      joiner.started.push_back(std::move(*thread));
    }
    Work(storage_.LaneOf(0), true);
    // The chunks of the others: every one lands before the threads end.
    std::unique_lock lock(mutex_);
    while (busy_ > 0) Wait(lock, idle_, true);
  }

  std::uint64_t resumeAt() const { return resumeAt_; }
  bool signalled() const { return signalled_; }
  const std::exception_ptr& failure() const { return failure_; }

 private:
  // The calling thread's round: the terminal's events, and a held-back
  // ending signal stops the handing out of chunks.
  void LookAround() {
    host::DispatchNotedTerminalEvents();
    if (host::TerminationPending()) {
      signalled_ = true;
      StopHandingOut();
    }
  }

  void StopHandingOut() {
    std::lock_guard lock(mutex_);
    handingOut_ = false;
    readFree_.notify_all();
  }

  // Wakes every thread that waits: nothing more is written.
  void StopWriting() {
    writing_ = false;
    handingOut_ = false;
    readFree_.notify_all();
    for (std::condition_variable& turn : turns_) turn.notify_all();
  }

  void Work(PoolStorage::Lane& lane, bool callingThread) {
    {
      std::lock_guard lock(mutex_);
      ++busy_;
    }
    try {
      for (;;) {
        if (callingThread) LookAround();
        const std::optional<Chunk> chunk = Take(lane.block.get(), callingThread);
        if (!chunk) break;
        // The text ends at a 0x1A byte: the lines in front of it only. The
        // byte after the chunk, where there is one, shows that a CR at its
        // end ends a line alone; it is not converted, nor written.
        const std::size_t text = channels::LineSource::TextBeforeEndMark(
            {lane.block.get(), chunk->size + chunk->lookAhead});
        const WholeLines whole =
            converter_.ConvertWholeLines(lane.block.get(), text, limits_, lane.scratch);
        const bool allWhole = whole.size == chunk->size && !chunk->last;
        if (!WaitForTurn(chunk->ticket, callingThread)) break;
        // This thread alone writes now: the others wait for their turn.
        try {
          if (whole.size > 0) sink_.WriteLines(whole.written, lane.scratch.longLines);
        } catch (...) {
          Finish(chunk->offset, false, std::current_exception());
          break;
        }
        Finish(chunk->offset + whole.size, allWhole, nullptr);
      }
    } catch (...) {
      // Out of memory in the conversion's storage.
      Fail(std::current_exception());
    }
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) idle_.notify_all();
  }

  // The next chunk, read into `block`, or nothing when no more are handed out.
  std::optional<Chunk> Take(char* block, bool callingThread) {
    Chunk chunk;
    LookAWhile([&] { return !readingNow_.load(std::memory_order_relaxed); });
    {
      std::unique_lock lock(mutex_);
      // One thread reads at a time, the chunks in the file's order.
      while (handingOut_ && reading_) Wait(lock, readFree_, callingThread);
      if (!handingOut_) return std::nullopt;
      reading_ = true;
      readingNow_.store(true, std::memory_order_relaxed);
      chunk.ticket = handedOut_++;
    }
    // Only the reading thread reads the file and the carry.
    const std::size_t blockSize = storage_.chunkSize();
    std::size_t filled = carried_;
    std::memcpy(block, storage_.Carry(), carried_);
    bool ended = false;
    while (filled < blockSize) {
      host::Transfer got = reader_.Read(block + filled, blockSize - filled);
      if (got.error != 0 || got.count == 0) {
        // At a read error this is the last chunk, and the caller's own read
        // meets the error again, in its place among the lines.
        ended = true;
        break;
      }
      filled += got.count;
    }
    const std::size_t cut = ended ? filled : BehindLastLineEnd(block, filled);
    chunk.offset = nextOffset_;
    chunk.size = cut == 0 ? filled : cut;
    chunk.last = ended || cut == 0;
    chunk.lookAhead = filled > chunk.size ? 1 : 0;
    carried_ = filled - chunk.size;
    std::memcpy(storage_.Carry(), block + chunk.size, carried_);
    nextOffset_ += chunk.size;
    std::lock_guard lock(mutex_);
    reading_ = false;
    readingNow_.store(false, std::memory_order_relaxed);
    if (chunk.last) {
      handingOut_ = false;
      readFree_.notify_all();
    } else {
      readFree_.notify_one();
    }
    return chunk;
  }

  // Waits for a change; the calling thread looks around at least every
  // kLookEvery meanwhile.
  void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& change,
            bool callingThread) {
    if (!callingThread) {
      change.wait(lock);
      return;
    }
    change.wait_for(lock, kLookEvery);
    lock.unlock();
    LookAround();
    lock.lock();
  }

  // Waits until every chunk before `ticket` is written; false when the pool
  // stopped writing before then (a chunk before it was not all whole lines,
  // or a write failed), and this chunk is dropped.
  bool WaitForTurn(std::size_t ticket, bool callingThread) {
    // The turn often comes within microseconds, sooner than a sleeping
    // thread would wake: look a while before sleeping.
    LookAWhile([&] { return writtenSoFar_.load(std::memory_order_relaxed) >= ticket; });
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!writing_) return false;
      if (written_ == ticket) return true;
      Wait(lock, turns_[ticket % PoolStorage::kMaxThreads], callingThread);
    }
  }

  // The chunk whose turn it was is written up to `resumeAt`; when it was not
  // all whole lines, nothing after it is.
  void Finish(std::uint64_t resumeAt, bool allWhole, std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    resumeAt_ = resumeAt;
    ++written_;
    writtenSoFar_.store(written_, std::memory_order_relaxed);
    if (failure && !failure_) failure_ = failure;
    if (!allWhole) {
      StopWriting();
    } else {
      turns_[written_ % PoolStorage::kMaxThreads].notify_all();
    }
  }

  void Fail(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = failure;
    StopWriting();
  }

  channels::LineSource::Reader reader_;
  channels::LineSink& sink_;
  const LineConverter& converter_;
  const LineLimits limits_;
  PoolStorage& storage_;

  // The reading, the reading thread's alone (see reading_).
  std::uint64_t nextOffset_;  // in the file, of the next chunk's first byte
  std::size_t carried_ = 0;   // bytes in the carry, in front of the next chunk

  std::mutex mutex_;
  std::condition_variable readFree_;  // the reading is free, or no more is handed out
  // The turn of ticket t to write is told on turns_[t % kMaxThreads]: no
  // more tickets than threads are out at once.
  std::condition_variable turns_[PoolStorage::kMaxThreads];
  std::condition_variable idle_;  // no thread is at work
  bool handingOut_ = true;     // chunks are still handed out
  bool reading_ = false;       // a thread is reading a chunk
  std::atomic<bool> readingNow_{false};  // a copy, for a look without the lock
  bool writing_ = true;        // chunks are still written
  std::size_t handedOut_ = 0;  // tickets handed out
  std::size_t written_ = 0;    // chunks written, in order
  std::atomic<std::size_t> writtenSoFar_{0};  // a copy, for a look without the lock
  int busy_ = 0;               // threads at work
  std::uint64_t resumeAt_;     // the first byte not written
  std::exception_ptr failure_;
  bool signalled_ = false;     // the calling thread's alone
};

}  // namespace

void ConvertInPool(channels::ChannelTable& channels, channels::LineSource& from,
                   channels::LineSink& to, const LineConverter& converter,
                   const LineLimits& limits, PoolStorage& storage, int threads) {
  // Without the memory of its own the pool is no speed-up: the caller goes
  // on on its thread.
  if (!storage.Prepare()) return;
  const std::uint64_t start = from.Offset();
  Pool pool(from.Lend(), start, to, converter, limits, storage);
  pool.Run(std::clamp(threads, 1, PoolStorage::kMaxThreads));
  if (pool.failure()) std::rethrow_exception(pool.failure());
  if (pool.signalled()) {
    channels.CloseAllChannels();
    host::EndByPendingSignal();
  }
  from.Resume(pool.resumeAt());
}

}  // namespace run
