#include "run/line_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "host/signals.h"
#include "host/threads.h"

namespace run {

namespace {

// Sets the new-handler aside for a while: an allocation that fails then
// throws at once, and the handler's memory held back for a stop stays.
class WithoutNewHandler {
 public:
  WithoutNewHandler() : saved_(std::set_new_handler(nullptr)) {}
  ~WithoutNewHandler() { std::set_new_handler(saved_); }
  WithoutNewHandler(const WithoutNewHandler&) = delete;
  WithoutNewHandler& operator=(const WithoutNewHandler&) = delete;

 private:
  std::new_handler saved_;
};

}  // namespace

int PoolStorage::LanesIfMemory(int count) {
  count = std::clamp(count, 0, kMaxLanes);
  WithoutNewHandler plainFailure;
  for (int index = 0; index < count; ++index) {
    if (lanes_[index]) continue;
    try {
      auto made = std::make_unique<Lane>();
      const std::size_t blockSize = BlockSize();
      // Not value-initialised: pages are touched only as chunks fill them.
      made->block.reset(new char[blockSize]);
      // The scratch as large as a chunk can need, now rather than when a
      // thread is at work, where the memory might no longer be had.
      // Reserved, so no page is touched before it is used.
      made->scratch.Reserve(blockSize + 1);
      lanes_[index] = std::move(made);
    } catch (const std::bad_alloc&) {
      return index;
    }
  }
  return count;
}

bool PoolStorage::TailIfMemory() {
  if (tail_) return true;
  WithoutNewHandler plainFailure;
  try {
    tail_.reset(new char[kReadPast + 1]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int PoolThreadsForThisProcess() {
  return std::min(host::UsableCpuCount(), PoolStorage::kMaxThreads);
}

namespace {

// How long the calling thread waits at most before it looks at the
// terminal's events and the held-back signals again.
constexpr std::chrono::milliseconds kLookEvery{50};

// How long a thread watches for a free lane before it sleeps: many writes'
// time, so that while the writes are what the pool waits for, a lane comes
// free within it.
constexpr std::chrono::milliseconds kWatchFor{2};

// How often a thread tries for the pool's lock before it sleeps on it,
// where a CPU is spare: a few microseconds.
constexpr int kTriesBeforeSleep = 200;

// A short pause in a loop that tries for a lock.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// What a chunk's first read takes past its share; the rest of the lane's
// block is read only when its last line does not end within it.
constexpr std::size_t kFirstLookPast = 1024;

constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();
constexpr std::uint64_t kNoPlace = std::numeric_limits<std::uint64_t>::max();

// The first place from `at` on in block[0, filled) where a line starts, by
// the line ends alone: just behind a CR, or behind the LF right after one.
// Bytes before `floor` are not the text's (a line starts at `floor`); at
// `filled` the file ends when `ended`, and otherwise the bytes there are not
// known yet. kNowhere when no such place is known.
std::size_t LineStartFrom(const char* block, std::size_t filled, std::size_t at,
                          std::size_t floor, bool ended) {
  if (at >= filled) return ended ? filled : kNowhere;
  if (at >= floor + 2 && block[at - 2] == '\r' && block[at - 1] == '\n') return at;
  // A CR right in front of `at` ends a line at `at`, or behind its LF.
  const std::size_t look = at > floor ? at - 1 : at;
  const void* found = std::memchr(block + look, '\r', filled - look);
  if (found == nullptr) return ended ? filled : kNowhere;
  const auto cr = static_cast<std::size_t>(static_cast<const char*>(found) - block);
  if (cr + 1 < filled) return block[cr + 1] == '\n' ? cr + 2 : cr + 1;
  return ended ? cr + 1 : kNowhere;
}

// What became of a chunk, for the thread that writes it.
struct Outcome {
  std::uint64_t start = kNoPlace;  // in the file, where its first line starts
  std::uint64_t wholeEnd = 0;      // behind its whole lines, converted
  std::string_view written;        // what the line writer writes for them
  bool allWhole = false;           // its lines are whole up to its end
};

// A block of the source as the caller's own reading takes it: from a line
// start, as many bytes as the source's block holds, up to the last line end
// in them.
struct Block {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // behind its last line end
  std::size_t firstTicket = 0;
  std::size_t chunks = 0;
};

// A chunk of a block as it is handed out: a share of the block's bytes,
// whose first and last line starts the thread that takes it judges, except
// at the block's own ends, which are known.
struct Share {
  std::uint64_t blockStart = 0;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool atBlockStart = false;
  bool atBlockEnd = false;
};

class Pool {
 public:
  Pool(channels::LineSource::Reader reader, std::uint64_t start, std::uint64_t firstBlockEnd,
       std::size_t blockSize, channels::LineSink& sink, const LineConverter& converter,
       const LineLimits& limits, PoolStorage& storage, int lanes)
      : reader_(reader),
        sink_(sink),
        converter_(converter),
        limits_(limits),
        storage_(storage),
        laneCount_(lanes),
        blockSize_(blockSize),
        nextBlockStart_(start),
        nextBlockEnd_(firstBlockEnd),
        resumeAt_(start) {
    for (int lane = lanes - 1; lane >= 0; --lane) freeLanes_.push_back(lane);
    freeCount_.store(freeLanes_.size(), std::memory_order_relaxed);
    std::fill(std::begin(ready_), std::end(ready_), -1);
  }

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
    // A thread that watches awake takes a CPU, which is worth it only when
    // no thread of the pool needs that CPU.
    watchAwake_ = threads < host::UsableCpuCount();
    joiner.started.reserve(static_cast<std::size_t>(threads));
    for (int other = 1; other < threads; ++other) {
      // Without a thread, the ones there are do the job.
      std::optional<std::thread> thread = host::StartWorkerThread([this] { Work(false); });
      if (!thread) break;
      joiner.started.push_back(std::move(*thread));
    }
    Work(true);
    // The chunks of the others: every one lands before the threads end.
    std::unique_lock lock(mutex_);
    while (busy_ > 0) Wait(lock, idle_, true);
    // A stop in the middle of a block (a chunk not written, a failure on
    // another thread, an ending signal) leaves the chunks in front of it in
    // the run: they are written, and the buffer holds what one thread's
    // write of them leaves, unless a write failed.
    lock.unlock();
    if (runOpen_ && !writeFailed_) {
      int freed[PoolStorage::kMaxLanes];
      int freedCount = 0;
      try {
        EndRun(freed, freedCount);
      } catch (...) {
        if (!failure_) failure_ = std::current_exception();
      }
    }
  }

  std::uint64_t resumeAt() const { return resumeAt_; }
  bool signalled() const { return signalled_; }
  const std::exception_ptr& failure() const { return failure_; }

 private:
  // The calling thread's round: the terminal's events, and a held-back
  // ending signal stops the handing out of chunks.
  void LookAround() {
    host::ServeTerminalEvents();
    if (host::EndingSignalPending()) {
      signalled_ = true;
      StopHandingOut();
    }
  }

  void StopHandingOut() {
    std::lock_guard lock(mutex_);
    handingOut_ = false;
    handingOutSeen_.store(false, std::memory_order_relaxed);
    laneFree_.notify_all();
  }

  void Work(bool callingThread) {
    {
      std::lock_guard lock(mutex_);
      ++busy_;
    }
    for (;;) {
      if (callingThread) LookAround();
      int lane = -1;
      std::size_t ticket = 0;
      Share share;
      if (!Take(lane, ticket, share, callingThread)) break;
      try {
        Prepare(storage_.LaneOf(lane), share, outcomes_[lane]);
      } catch (...) {
        // Out of memory in the conversion's storage: the chunk goes
        // unwritten, and so does every one after it.
        outcomes_[lane] = Outcome{};
        NoteFailure(std::current_exception());
      }
      WriteWhatIsReady(lane, ticket, callingThread);
    }
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) idle_.notify_all();
  }

  // A free lane and the next chunk; false when no more chunks are handed
  // out. Waits only while every lane holds a chunk.
  bool Take(int& lane, std::size_t& ticket, Share& share, bool callingThread) {
    std::unique_lock lock = Hold();
    while (handingOut_ && freeLanes_.empty()) {
      // One thread at a time watches for a free lane without sleeping, so
      // that the writer hands lanes on without a wake-up; the others sleep,
      // and whichever takes a lane wakes the next watcher.
      if (watchAwake_ && !watching_) {
        watching_ = true;
        lock.unlock();
        WatchForLane();
        lock.lock();
        watching_ = false;
        if (!handingOut_ || !freeLanes_.empty()) break;
      }
      ++waitingForLane_;
      Wait(lock, laneFree_, callingThread);
      --waitingForLane_;
    }
    if (!handingOut_) return false;
    if (blocks_ == 0 || nextChunk_ == Planned().chunks) {
      if (!PlanBlock()) {
        handingOut_ = false;
        handingOutSeen_.store(false, std::memory_order_relaxed);
        laneFree_.notify_all();
        return false;
      }
    }
    const Block& block = Planned();
    const std::uint64_t size = block.end - block.start;
    share.blockStart = block.start;
    share.from = block.start + size * nextChunk_ / block.chunks;
    share.to = block.start + size * (nextChunk_ + 1) / block.chunks;
    share.atBlockStart = nextChunk_ == 0;
    share.atBlockEnd = nextChunk_ + 1 == block.chunks;
    ++nextChunk_;
    lane = freeLanes_.back();
    freeLanes_.pop_back();
    freeCount_.store(freeLanes_.size(), std::memory_order_relaxed);
    ticket = handedOut_++;
    const bool wakeNext = waitingForLane_ > 0 && !watching_;
    lock.unlock();
    // Outside the lock, so that the woken thread does not wait for it.
    if (wakeNext) laneFree_.notify_one();
    return true;
  }

  // Returns once a lane is free or no more chunks are handed out, or after
  // kWatchFor.
  void WatchForLane() const {
    const auto until = std::chrono::steady_clock::now() + kWatchFor;
    for (unsigned round = 1;; ++round) {
      if (freeCount_.load(std::memory_order_relaxed) > 0 ||
          !handingOutSeen_.load(std::memory_order_relaxed)) {
        return;
      }
      std::this_thread::yield();
      if (round % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
    }
  }

  const Block& Planned() const {
    return blocks_ring_[(firstBlock_ + blocks_ - 1) % std::size(blocks_ring_)];
  }

  // Finds where the next block ends and how it is cut into chunks; false
  // when it is not for the pool (the file ends in front of it, no line end
  // is seen near its end, or its chunks would not fit the lanes): the pool
  // stops at its start. Under the lock; reads the block's last bytes.
  bool PlanBlock() {
    if (fileEnded_ || blocks_ == std::size(blocks_ring_)) return false;
    const std::uint64_t start = nextBlockStart_;
    std::uint64_t end = nextBlockEnd_;
    if (end <= start) return false;
    // The last line end in front of the block's last byte: a CR there
    // stays open, as an LF may follow it.
    std::size_t look = static_cast<std::size_t>(
        std::min<std::uint64_t>(end - start, PoolStorage::kReadPast + 1));
    std::uint64_t lookFrom = end - look;
    char* tail = storage_.Tail();
    bool ended = false;
    std::size_t got = ReadFully(lookFrom, tail, look, ended);
    if (ended) {
      // The file ends in front of where the reading would end the block:
      // its own last bytes are looked at instead, once its end is found (a
      // look at a time from the block's start, when it lies in front of the
      // first look).
      fileEnded_ = true;
      end = lookFrom + got;
      if (got == 0) {
        end = start;
        for (bool atEnd = false; !atEnd;) end += ReadFully(end, tail, look, atEnd);
      }
      if (end <= start) return false;
      look = static_cast<std::size_t>(
          std::min<std::uint64_t>(end - start, PoolStorage::kReadPast + 1));
      lookFrom = end - look;
      bool atEnd = false;
      got = ReadFully(lookFrom, tail, look, atEnd);
    }
    if (got < 2) return false;
    const void* found = memrchr(tail, '\r', got - 1);
    if (found == nullptr) return false;
    const auto cr = static_cast<std::size_t>(static_cast<const char*>(found) - tail);
    const std::uint64_t blockEnd = lookFrom + cr + (tail[cr + 1] == '\n' ? 2 : 1);
    // Chunks of at least a chunk's size, so that each is written out as
    // the block's own write would be; at most two, so that each fits a lane.
    const std::uint64_t size = blockEnd - start;
    const std::uint64_t chunk = storage_.chunkSize();
    const std::uint64_t most = static_cast<std::uint64_t>(laneCount_ - 1);
    const std::uint64_t chunks = std::min(std::max<std::uint64_t>(1, size / chunk), most);
    if (chunks == 0 || size > chunks * 2 * chunk) return false;
    Block& block = blocks_ring_[(firstBlock_ + blocks_) % std::size(blocks_ring_)];
    block = Block{start, blockEnd, handedOut_, static_cast<std::size_t>(chunks)};
    ++blocks_;
    nextChunk_ = 0;
    nextBlockStart_ = blockEnd;
    nextBlockEnd_ = blockEnd + blockSize_;
    return true;
  }

  // Reads up to `size` bytes from `offset` into `into`; `ended` once the
  // file gives no more (its end, or a read error, which the caller's own
  // read meets again in its place among the lines).
  std::size_t ReadFully(std::uint64_t offset, char* into, std::size_t size, bool& ended) {
    std::size_t done = 0;
    while (done < size) {
      const host::Transfer got = reader_.ReadAt(offset + done, into + done, size - done);
      if (got.error != 0 || got.count == 0) {
        ended = true;
        break;
      }
      done += got.count;
    }
    return done;
  }

  // Reads a chunk at its place, judges where its lines start and end, and
  // converts its whole lines in the lane.
  void Prepare(PoolStorage::Lane& lane, const Share& share, Outcome& outcome) {
    outcome = Outcome{};
    // Two bytes in front of the share show whether a line starts at its
    // first byte; the block's start is a line start.
    const std::uint64_t from =
        share.atBlockStart ? share.from : std::max(share.blockStart, share.from - 2);
    const auto atShare = static_cast<std::size_t>(share.from - from);
    const auto atNext = static_cast<std::size_t>(share.to - from);
    char* block = lane.block.get();
    const std::size_t blockSize = storage_.BlockSize();
    if (atNext + 1 > blockSize) return;  // cannot be: the plan keeps chunks to the lanes

    bool ended = false;
    // At the block's end, the byte after it too: it shows that a CR in front
    // of it ends a line alone.
    std::size_t filled = ReadFully(
        from, block, std::min(blockSize, atNext + (share.atBlockEnd ? 1 : kFirstLookPast)), ended);
    std::size_t start = kNowhere;
    std::size_t end = kNowhere;
    for (;;) {
      start = share.atBlockStart ? atShare : LineStartFrom(block, filled, atShare, 0, ended);
      if (start != kNowhere) {
        end = share.atBlockEnd ? (filled >= atNext ? atNext : kNowhere)
                               : LineStartFrom(block, filled, std::max(atNext, start), 0, ended);
      }
      if (end != kNowhere || ended || filled == blockSize) break;
      filled += ReadFully(from + filled, block + filled, blockSize - filled, ended);
    }
    // A start or an end that is not known, or not within the share's
    // block: the chunk is not written, and the pool stops in front of it.
    if (start == kNowhere || end == kNowhere || start > end) return;
    const std::size_t lookAhead = end < filled ? 1 : 0;
    // The text ends at a 0x1A byte: the lines in front of it only.
    const std::size_t text = channels::LineSource::TextBeforeEndMark(
        {block + start, end - start + lookAhead});
    const WholeLines whole =
        converter_.ConvertWholeLines(block + start, text, limits_, lane.scratch);
    if (whole.size > end - start) return;  // more than the chunk: not to be written
    outcome.start = from + start;
    outcome.wholeEnd = outcome.start + whole.size;
    outcome.written = whole.written;
    outcome.allWhole = whole.size == end - start;
  }

  // Puts the chunk of `ticket` among the ready ones, and writes, in order,
  // every chunk that is ready, unless another thread is writing them (which
  // then writes this one too). A chunk is written when its lines are all
  // whole and it starts where the one before it ended; otherwise the pool
  // stops there and writes nothing more. The chunks of a block are one run
  // of the sink, so that the host meets the requests of one write of the
  // block: what that write would certainly write out goes ahead as each
  // chunk comes, the rest with the block's last chunk, and then the
  // held-back bytes are handed on, as the caller's reading does before it
  // reads the next block. A chunk's lane is free again once its bytes went
  // out, or at its block's end.
  void WriteWhatIsReady(int lane, std::size_t ticket, bool callingThread) {
    std::unique_lock lock = Hold();
    ready_[ticket % static_cast<std::size_t>(laneCount_)] = lane;
    if (writerBusy_) return;
    writerBusy_ = true;
    // A sleeper to wake for a freed lane, woken once the lock is let go.
    bool wake = false;
    while (writing_ && blocks_ > 0) {
      int& slot = ready_[nextToWrite_ % static_cast<std::size_t>(laneCount_)];
      if (slot < 0) break;
      const Block& block = blocks_ring_[firstBlock_];
      const bool blockEnds = nextToWrite_ + 1 == block.firstTicket + block.chunks;
      const Outcome& outcome = outcomes_[slot];
      if (!outcome.allWhole || outcome.start != resumeAt_ ||
          (blockEnds && outcome.wholeEnd != block.end)) {
        StopWriting();
        break;
      }
      const int written = slot;
      const std::uint64_t wholeEnd = outcome.wholeEnd;
      slot = -1;
      std::exception_ptr failed;
      int freed[PoolStorage::kMaxLanes];
      int freedCount = 0;
      lock.unlock();
      if (wake) {
        laneFree_.notify_one();
        wake = false;
      }
      try {
        ToRun(written, blockEnds, freed, freedCount);
      } catch (...) {
        failed = std::current_exception();
      }
      Relock(lock);
      for (int index = 0; index < freedCount; ++index) freeLanes_.push_back(freed[index]);
      freeCount_.store(freeLanes_.size(), std::memory_order_relaxed);
      // A watching thread takes the lane without a wake-up from here.
      if (freedCount > 0 && waitingForLane_ > 0 && !watching_) wake = true;
      if (failed) {
        if (!failure_) failure_ = failed;
        writeFailed_ = true;
        StopWriting();
        break;
      }
      resumeAt_ = wholeEnd;
      ++nextToWrite_;
      if (blockEnds) {
        firstBlock_ = (firstBlock_ + 1) % std::size(blocks_ring_);
        --blocks_;
      }
      if (callingThread) {
        lock.unlock();
        if (wake) {
          laneFree_.notify_one();
          wake = false;
        }
        LookAround();
        Relock(lock);
      }
    }
    writerBusy_ = false;
    lock.unlock();
    if (wake) laneFree_.notify_one();
  }

  // Adds the chunk in `lane` to its block's run: then writes ahead what the
  // host takes, or at the block's last chunk the rest and the held-back
  // bytes. Notes in `freed` the lanes whose bytes all went. The writer's.
  void ToRun(int lane, bool blockEnds, int* freed, int& freedCount) {
    if (!runOpen_) {
      sink_.StartRun();
      runOpen_ = true;
      runCount_ = 0;
      runSent_ = 0;
    }
    sink_.AddToRun(outcomes_[lane].written.size(), storage_.LaneOf(lane).scratch.longLines);
    runLanes_[runCount_++] = lane;
    if (blockEnds) {
      EndRun(freed, freedCount);
      sink_.WriteOutHeldBytes();
      return;
    }
    std::string_view pending[PoolStorage::kMaxLanes];
    std::size_t went = sink_.WriteAhead({pending, Pending(pending)});
    // What went is the front of the run: the lanes it covers are free.
    while (runCount_ > 0) {
      const std::size_t left = outcomes_[runLanes_[0]].written.size() - runSent_;
      if (went < left) {
        runSent_ += went;
        break;
      }
      went -= left;
      freed[freedCount++] = runLanes_[0];
      std::copy(runLanes_ + 1, runLanes_ + runCount_, runLanes_);
      --runCount_;
      runSent_ = 0;
    }
  }

  // The run's bytes not yet written, a piece for each of its lanes.
  std::size_t Pending(std::string_view* pending) const {
    for (std::size_t index = 0; index < runCount_; ++index) {
      pending[index] = outcomes_[runLanes_[index]].written.substr(index == 0 ? runSent_ : 0);
    }
    return runCount_;
  }

  // Writes the rest of the run; its lanes are free.
  void EndRun(int* freed, int& freedCount) {
    std::string_view pending[PoolStorage::kMaxLanes];
    sink_.EndRun({pending, Pending(pending)});
    for (std::size_t index = 0; index < runCount_; ++index) freed[freedCount++] = runLanes_[index];
    runCount_ = 0;
    runSent_ = 0;
    runOpen_ = false;
  }

  // Nothing more is written, nor handed out. Under the lock.
  void StopWriting() {
    writing_ = false;
    handingOut_ = false;
    handingOutSeen_.store(false, std::memory_order_relaxed);
    laneFree_.notify_all();
  }

  void NoteFailure(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = failure;
    StopWriting();
  }

  // The pool's lock. Where a CPU is spare, a thread tries for it a while
  // before it sleeps on it: it is held for short whiles, and a sleep and a
  // wake-up on the writer's way cost more than those.
  std::unique_lock<std::mutex> Hold() {
    std::unique_lock lock(mutex_, std::defer_lock);
    Relock(lock);
    return lock;
  }
  void Relock(std::unique_lock<std::mutex>& lock) {
    if (watchAwake_) {
      for (int round = 0; round < kTriesBeforeSleep; ++round) {
        if (lock.try_lock()) return;
        SpinPause();
      }
    }
    lock.lock();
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

  const channels::LineSource::Reader reader_;
  channels::LineSink& sink_;
  const LineConverter& converter_;
  const LineLimits limits_;
  PoolStorage& storage_;
  const int laneCount_;
  const std::size_t blockSize_;  // the bytes of a block of the caller's reading

  // Each lane's chunk, its thread's while it is prepared, then the writer's.
  Outcome outcomes_[PoolStorage::kMaxLanes];

  std::mutex mutex_;
  std::condition_variable laneFree_;  // a lane is free, or no more is handed out
  std::condition_variable idle_;      // no thread is at work
  std::vector<int> freeLanes_;
  // The lane of each chunk that is ready to be written, at its ticket modulo
  // the lanes (no more tickets than lanes are in flight), or -1.
  int ready_[PoolStorage::kMaxLanes];
  // The blocks planned and not yet written, the first at firstBlock_; the
  // last is the one whose chunks are handed out.
  Block blocks_ring_[PoolStorage::kMaxLanes + 1];
  std::size_t firstBlock_ = 0;
  std::size_t blocks_ = 0;
  std::size_t nextChunk_ = 0;         // of the last block planned
  std::uint64_t nextBlockStart_;      // of the next block to plan
  std::uint64_t nextBlockEnd_;        // where the reading would end it
  bool fileEnded_ = false;            // the last block planned holds the file's end
  int waitingForLane_ = 0;       // threads asleep until a lane is free
  bool watching_ = false;        // a thread watches for a free lane awake
  bool watchAwake_ = false;      // a thread may watch awake (set before any thread works)
  // Copies of freeLanes_.size() and handingOut_ for the watching thread,
  // written under the lock.
  std::atomic<std::size_t> freeCount_{0};
  std::atomic<bool> handingOutSeen_{true};
  bool handingOut_ = true;      // chunks are still handed out
  bool writing_ = true;         // chunks are still written
  bool writerBusy_ = false;     // a thread writes the ready chunks
  std::size_t handedOut_ = 0;   // tickets handed out
  std::size_t nextToWrite_ = 0; // the ticket whose chunk is written next
  int busy_ = 0;                // threads at work
  std::uint64_t resumeAt_;      // the first byte not written
  std::exception_ptr failure_;
  bool writeFailed_ = false;    // a write of the target raised
  // The block being written, as a run of the sink: the lanes of its chunks
  // whose bytes did not all go yet, in order, and how many of the first
  // one's went ahead. The writer's (and the calling thread's once the
  // others are done).
  bool runOpen_ = false;
  int runLanes_[PoolStorage::kMaxLanes];
  std::size_t runCount_ = 0;
  std::size_t runSent_ = 0;
  bool signalled_ = false;      // the calling thread's alone
};

}  // namespace

PoolEnd ConvertInPool(channels::LineSource& from, channels::LineSink& to,
                      const LineConverter& converter, const LineLimits& limits,
                      PoolStorage& storage, int threads) {
  // The block the caller's reading stands in: the pool's blocks are the
  // ones that reading would take, so that it writes what and when one
  // thread writes, and the caller goes on from any of their starts.
  const std::uint64_t start = from.Offset();
  const std::size_t firstBlock = from.Text().size();
  if (firstBlock == 0) return PoolEnd::Stopped;
  threads = std::clamp(threads, 1, PoolStorage::kMaxThreads);
  // A lane the memory cannot give is one thread fewer; without enough for
  // a block's chunks the pool is no speed-up, and the caller goes on alone.
  const std::size_t blockChunks = firstBlock / std::max<std::size_t>(1, storage.chunkSize());
  const int wanted = std::max(threads + PoolStorage::kSpareLanes,
                              static_cast<int>(std::min<std::size_t>(blockChunks + 1,
                                                                     PoolStorage::kMaxLanes)));
  const int lanes = storage.LanesIfMemory(wanted);
  if (lanes < 2 || !storage.TailIfMemory()) return PoolEnd::Stopped;
  threads = std::min(threads, lanes);
  Pool pool(from.Lend(), start, start + firstBlock, firstBlock, to, converter, limits, storage,
            lanes);
  pool.Run(threads);
  if (pool.failure()) std::rethrow_exception(pool.failure());
  from.Resume(pool.resumeAt());
  return pool.signalled() ? PoolEnd::EndingSignal : PoolEnd::Stopped;
}

}  // namespace run
