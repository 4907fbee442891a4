#include "zip/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace tavrin::zip {

namespace {

// A deflate stream reaches back at most this far.
constexpr std::size_t kWindow = 32 * 1024;

using Outcome = DeflateResult::Outcome;

// One block on its way: read into `in` after its dictionary, deflated into `out`, written.
struct Slot {
  enum class State { kFree, kQueued, kDone };
  State state = State::kFree;
  std::vector<unsigned char> in;  // the dictionary (`dict` bytes), then the block (`len` bytes)
  std::size_t dict = 0;
  std::size_t len = 0;
  bool last = false;
  std::vector<unsigned char> out;
  std::size_t out_len = 0;
  std::uint32_t crc = 0;
};

class Pipeline {
 public:
  explicit Pipeline(const DeflateOptions& options)
      : options_(options),
        block_(std::max<std::size_t>(options.block_size, 1)),
        slots_(2 * std::max(options.workers, 1u) + 2) {}

  DeflateResult Run(const ReadInput& read, const WriteOutput& write);

 private:
  void ReadAll(const ReadInput& read);
  void Work();
  bool Deflate(z_stream& z, Slot& s);
  void Fail(Outcome outcome);
  void Queue(Slot& s, bool last);
  void Stop();

  const DeflateOptions options_;
  const std::size_t block_;
  std::vector<Slot> slots_;  // block i uses slot i % size: the ring bounds what is in flight

  std::mutex mutex_;
  std::condition_variable slot_freed_;  // the reader waits for its next slot
  std::condition_variable queued_;      // the workers wait for blocks
  std::condition_variable deflated_;    // the writer waits for the next block in order
  std::deque<Slot*> queue_;
  bool stop_ = false;
  Outcome failure_ = Outcome::kDone;
};

void Pipeline::Fail(Outcome outcome) {
  {
    std::lock_guard lock(mutex_);
    if (failure_ == Outcome::kDone) failure_ = outcome;
    stop_ = true;
  }
  slot_freed_.notify_all();
  queued_.notify_all();
  deflated_.notify_all();
}

void Pipeline::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  slot_freed_.notify_all();
  queued_.notify_all();
  deflated_.notify_all();
}

void Pipeline::Queue(Slot& s, bool last) {
  {
    std::lock_guard lock(mutex_);
    s.last = last;
    s.state = Slot::State::kQueued;
    queue_.push_back(&s);
  }
  queued_.notify_one();
}

// Reads block after block. A block is handed on only when the next read shows whether it is
// the last; each block gets the 32 KiB of input before it (fewer at the start) as dictionary.
void Pipeline::ReadAll(const ReadInput& read) {
  std::vector<unsigned char> history;
  Slot* pending = nullptr;
  try {
    history.resize(kWindow);
    std::size_t kept = 0;
    for (std::uint64_t i = 0;; ++i) {
      Slot& s = slots_[i % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        slot_freed_.wait(lock, [&] { return stop_ || s.state == Slot::State::kFree; });
        if (stop_) return;
      }
      s.in.resize(kWindow + block_);
      std::memcpy(s.in.data(), history.data(), kept);
      s.dict = kept;
      unsigned char* data = s.in.data() + kept;
      const std::int64_t got = read(data, block_);
      if (got < 0 || static_cast<std::uint64_t>(got) > block_) {
        Fail(Outcome::kReadFailed);
        return;
      }
      s.len = static_cast<std::size_t>(got);
      if (s.len >= kWindow) {
        std::memcpy(history.data(), data + s.len - kWindow, kWindow);
        kept = kWindow;
      } else {
        const std::size_t keep = std::min(kept, kWindow - s.len);
        std::memmove(history.data(), history.data() + kept - keep, keep);
        std::memcpy(history.data() + keep, data, s.len);
        kept = keep + s.len;
      }
      const bool end = s.len < block_;
      if (pending != nullptr) {
        Queue(*pending, end && s.len == 0);
        if (s.len == 0) return;
      }
      if (end) {
        Queue(s, true);
        return;
      }
      pending = &s;
    }
  } catch (const std::bad_alloc&) {
    Fail(Outcome::kOutOfMemory);
  } catch (...) {
    Fail(Outcome::kReadFailed);
  }
}

bool Pipeline::Deflate(z_stream& z, Slot& s) {
  if (deflateReset(&z) != Z_OK) return false;
  if (s.dict > 0 && deflateSetDictionary(&z, s.in.data(), static_cast<uInt>(s.dict)) != Z_OK) {
    return false;
  }
  // Room for the worst case and the flush's marker; grown should zlib ever need more.
  const std::size_t bound = deflateBound(&z, static_cast<uLong>(s.len)) + 16;
  if (s.out.size() < bound) s.out.resize(bound);
  unsigned char* data = s.in.data() + s.dict;
  z.next_in = data;
  z.avail_in = static_cast<uInt>(s.len);
  z.next_out = s.out.data();
  z.avail_out = static_cast<uInt>(s.out.size());
  const int flush = s.last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    const int r = deflate(&z, flush);
    if (r == Z_STREAM_ERROR) return false;
    if (s.last ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) break;
    const std::size_t used = s.out.size() - z.avail_out;
    s.out.resize(s.out.size() * 2);
    z.next_out = s.out.data() + used;
    z.avail_out = static_cast<uInt>(s.out.size() - used);
  }
  s.out_len = s.out.size() - z.avail_out;
  s.crc = static_cast<std::uint32_t>(crc32_z(0, data, s.len));
  return true;
}

void Pipeline::Work() {
  z_stream z{};
  if (deflateInit2(&z, options_.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    Fail(Outcome::kOutOfMemory);
    return;
  }
  for (;;) {
    Slot* s;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      s = queue_.front();
      queue_.pop_front();
    }
    bool ok;
    try {
      ok = Deflate(z, *s);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (!ok) {
      Fail(Outcome::kOutOfMemory);
      break;
    }
    {
      std::lock_guard lock(mutex_);
      s->state = Slot::State::kDone;
    }
    deflated_.notify_one();
  }
  deflateEnd(&z);
}

DeflateResult Pipeline::Run(const ReadInput& read, const WriteOutput& write) {
  DeflateResult result;
  std::vector<std::thread> threads;
  try {
    threads.emplace_back([&] { ReadAll(read); });
    for (unsigned w = 0; w < std::max(options_.workers, 1u); ++w) {
      threads.emplace_back([this] { Work(); });
    }
  } catch (...) {
    // A system that gives fewer threads than asked for still gets the work done by those it
    // gave; without a reader and one worker nothing can be done.
    if (threads.size() < 2) Fail(Outcome::kOutOfMemory);
  }

  std::uint32_t crc = 0;
  for (std::uint64_t i = 0;; ++i) {
    Slot& s = slots_[i % slots_.size()];
    {
      std::unique_lock lock(mutex_);
      deflated_.wait(lock, [&] { return stop_ || s.state == Slot::State::kDone; });
      if (s.state != Slot::State::kDone) break;
    }
    const unsigned char* data = s.out.data();
    std::size_t size = s.out_len;
    if (options_.store_single_incompressible_block && i == 0 && s.last && s.out_len >= s.len) {
      data = s.in.data() + s.dict;
      size = s.len;
      result.stored = true;
    }
    bool written;
    try {
      written = size == 0 || write(data, size);
    } catch (...) {
      written = false;
    }
    if (!written) {
      Fail(Outcome::kWriteFailed);
      break;
    }
    crc = static_cast<std::uint32_t>(crc32_combine(crc, s.crc, static_cast<z_off_t>(s.len)));
    result.input_bytes += s.len;
    result.output_bytes += size;
    const bool last = s.last;
    {
      std::lock_guard lock(mutex_);
      s.state = Slot::State::kFree;
    }
    slot_freed_.notify_one();
    if (last) break;
  }
  Stop();
  for (std::thread& t : threads) t.join();
  result.outcome = failure_;
  result.crc32 = crc;
  return result;
}

}  // namespace

DeflateResult DeflateInParallel(const ReadInput& read, const WriteOutput& write,
                                const DeflateOptions& options) {
  try {
    Pipeline pipeline(options);
    return pipeline.Run(read, write);
  } catch (const std::bad_alloc&) {
    DeflateResult result;
    result.outcome = Outcome::kOutOfMemory;
    return result;
  }
}

}  // namespace tavrin::zip
