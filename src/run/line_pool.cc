#include "run/line_pool.h"

#include <algorithm>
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

int PoolThreadsForThisProcess() {
  return std::min(host::UsableCpuCount(), PoolStorage::kMaxThreads);
}

namespace {

// How long the calling thread waits at most before it looks at the
// terminal's events and the held-back signals again.
constexpr std::chrono::milliseconds kLookEvery{50};

// What a chunk's first read takes past its share; the rest of the block is
// read only when its last line does not end within it.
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
  bool goOn = false;               // all its lines whole: the next chunk may follow
};

class Pool {
 public:
  Pool(channels::LineSource::Reader reader, std::uint64_t start, channels::LineSink& sink,
       const LineConverter& converter, const LineLimits& limits, PoolStorage& storage,
       int lanes)
      : reader_(reader),
        base_(start),
        sink_(sink),
        converter_(converter),
        limits_(limits),
        storage_(storage),
        laneCount_(lanes),
        resumeAt_(start) {
    for (int lane = lanes - 1; lane >= 0; --lane) freeLanes_.push_back(lane);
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
      if (!Take(lane, ticket, callingThread)) break;
      try {
        Prepare(storage_.LaneOf(lane), ticket, outcomes_[lane]);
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

  // A free lane and the next chunk's ticket; false when no more chunks are
  // handed out. Waits only while every lane holds a chunk.
  bool Take(int& lane, std::size_t& ticket, bool callingThread) {
    std::unique_lock lock(mutex_);
    while (handingOut_ && freeLanes_.empty()) {
      ++waitingForLane_;
      Wait(lock, laneFree_, callingThread);
      --waitingForLane_;
    }
    if (!handingOut_) return false;
    lane = freeLanes_.back();
    freeLanes_.pop_back();
    ticket = handedOut_++;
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

  // Reads chunk `ticket` at its place, judges where its lines start and end,
  // and converts its whole lines in the lane.
  void Prepare(PoolStorage::Lane& lane, std::size_t ticket, Outcome& outcome) {
    outcome = Outcome{};
    const std::size_t chunk = storage_.chunkSize();
    const std::uint64_t share = base_ + static_cast<std::uint64_t>(ticket) * chunk;
    const std::uint64_t from = ticket == 0 || share < base_ + 2 ? base_ : share - 2;
    const std::size_t floor = static_cast<std::size_t>(base_ > from ? base_ - from : 0);
    const auto atShare = static_cast<std::size_t>(share - from);
    const std::size_t atNext = atShare + chunk;
    char* block = lane.block.get();
    const std::size_t blockSize = storage_.BlockSize();

    bool ended = false;
    std::size_t filled =
        ReadFully(from, block, std::min(blockSize, atNext + kFirstLookPast), ended);
    std::size_t start = kNowhere;
    std::size_t end = kNowhere;
    for (;;) {
      start = ticket == 0 ? floor : LineStartFrom(block, filled, atShare, floor, ended);
      if (start != kNowhere) {
        end = LineStartFrom(block, filled, std::max(atNext, start), floor, ended);
      }
      if (end != kNowhere || ended || filled == blockSize) break;
      filled += ReadFully(from + filled, block + filled, blockSize - filled, ended);
    }
    // The file ends in this chunk: no chunk after it has a byte.
    if (ended && end == filled) StopHandingOutAtTheEnd();
    if (start == kNowhere) return;  // a line longer than the block: not this chunk's to judge
    // No line end within the block: its whole lines, and none after them.
    const bool known = end != kNowhere;
    if (!known) end = filled;
    // The byte after the chunk, where there is one, shows that a CR at its
    // end ends a line alone; it is not converted, nor written. The text ends
    // at a 0x1A byte: the lines in front of it only.
    const std::size_t lookAhead = end < filled ? 1 : 0;
    const std::size_t text = channels::LineSource::TextBeforeEndMark(
        {block + start, end - start + lookAhead});
    const WholeLines whole =
        converter_.ConvertWholeLines(block + start, text, limits_, lane.scratch);
    if (whole.size > end - start) return;  // more than the chunk: not to be written
    outcome.start = from + start;
    outcome.wholeEnd = outcome.start + whole.size;
    outcome.written = whole.written;
    outcome.goOn = known && whole.size == end - start && !(ended && end == filled);
  }

  void StopHandingOutAtTheEnd() {
    std::lock_guard lock(mutex_);
    handingOut_ = false;
    laneFree_.notify_all();
  }

  // Puts chunk `ticket` among the ready ones, and writes, in order, every
  // chunk that is ready, unless another thread is writing them (which then
  // writes this one too). The lanes written or dropped are free again.
  void WriteWhatIsReady(int lane, std::size_t ticket, bool callingThread) {
    std::unique_lock lock(mutex_);
    ready_[ticket % static_cast<std::size_t>(laneCount_)] = lane;
    if (writerBusy_) return;
    writerBusy_ = true;
    for (;;) {
      int& slot = ready_[nextToWrite_ % static_cast<std::size_t>(laneCount_)];
      if (slot < 0) break;
      const int next = slot;
      slot = -1;
      const Outcome& outcome = outcomes_[next];
      // A chunk whose first line does not start where the last one written
      // ended was misjudged: it is not written, and the pool stops there.
      bool goOn = writing_ && outcome.start == resumeAt_;
      if (goOn && !outcome.written.empty()) {
        lock.unlock();
        std::exception_ptr failed;
        try {
          sink_.WriteLines(outcome.written, storage_.LaneOf(next).scratch.longLines);
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
        if (failed) {
          if (!failure_) failure_ = failed;
          goOn = false;
        } else {
          resumeAt_ = outcome.wholeEnd;
        }
      } else if (goOn) {
        resumeAt_ = outcome.wholeEnd;
      }
      if (!goOn || !outcome.goOn) StopWriting();
      ++nextToWrite_;
      freeLanes_.push_back(next);
      if (waitingForLane_ > 0) laneFree_.notify_one();
      if (callingThread) {
        lock.unlock();
        LookAround();
        lock.lock();
      }
    }
    writerBusy_ = false;
  }

  // Nothing more is written, nor handed out. Under the lock.
  void StopWriting() {
    writing_ = false;
    handingOut_ = false;
    laneFree_.notify_all();
  }

  void NoteFailure(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = failure;
    StopWriting();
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
  const std::uint64_t base_;  // in the file, where the pool's text starts
  channels::LineSink& sink_;
  const LineConverter& converter_;
  const LineLimits limits_;
  PoolStorage& storage_;
  const int laneCount_;

  // Each lane's chunk, its thread's while it is prepared, then the writer's.
  Outcome outcomes_[PoolStorage::kMaxLanes];

  std::mutex mutex_;
  std::condition_variable laneFree_;  // a lane is free, or no more is handed out
  std::condition_variable idle_;      // no thread is at work
  std::vector<int> freeLanes_;
  // The lane of each chunk that is ready to be written, at its ticket modulo
  // the lanes (no more tickets than lanes are in flight), or -1.
  int ready_[PoolStorage::kMaxLanes];
  int waitingForLane_ = 0;
  bool handingOut_ = true;      // chunks are still handed out
  bool writing_ = true;         // chunks are still written
  bool writerBusy_ = false;     // a thread writes the ready chunks
  std::size_t handedOut_ = 0;   // tickets handed out
  std::size_t nextToWrite_ = 0; // the ticket whose chunk is written next
  int busy_ = 0;                // threads at work
  std::uint64_t resumeAt_;      // the first byte not written
  std::exception_ptr failure_;
  bool signalled_ = false;      // the calling thread's alone
};

}  // namespace

PoolEnd ConvertInPool(channels::LineSource& from, channels::LineSink& to,
                      const LineConverter& converter, const LineLimits& limits,
                      PoolStorage& storage, int threads) {
  threads = std::clamp(threads, 1, PoolStorage::kMaxThreads);
  // A lane the memory cannot give is one thread fewer; without one of its
  // own the pool is no speed-up, and the caller goes on on its thread.
  const int lanes = storage.LanesIfMemory(threads + PoolStorage::kSpareLanes);
  if (lanes == 0) return PoolEnd::Stopped;
  threads = std::min(threads, std::max(1, lanes - PoolStorage::kSpareLanes));
  const std::uint64_t start = from.Offset();
  Pool pool(from.Lend(), start, to, converter, limits, storage, lanes);
  pool.Run(threads);
  if (pool.failure()) std::rethrow_exception(pool.failure());
  from.Resume(pool.resumeAt());
  return pool.signalled() ? PoolEnd::EndingSignal : PoolEnd::Stopped;
}

}  // namespace run
