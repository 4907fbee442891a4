#include "zip/parallel_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "zip/stream_join.h"

namespace tavrin::zip {

namespace {

using Outcome = DeflateResult::Outcome;

// One block on its way: read into `in`, deflated into `out`, written.
struct Slot {
  enum class State { kFree, kQueued, kDone };
  State state = State::kFree;
  std::vector<unsigned char> in;
  std::size_t len = 0;
  bool last = false;
  std::vector<unsigned char> out;
  std::size_t out_len = 0;
  std::uint32_t crc = 0;
};

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// A worker's compressors: its level's, the fast level (for the trials and for blocks whose
// repeats add next to nothing), and stored blocks (level 0).
struct Compressors {
  Compressor level, trial, stored;
  bool Ready() const { return level && trial && stored; }
};

// Picks the compressor for a block from a look at it, which costs a few per cent of a deflate
// at the program's level. The look: how evenly its bytes spread over the 256 values (counted one
// in four; in bits per byte, what codes for single bytes could make of it), and four samples of
// a deflate window's length, spread over the block, deflated at the fast level, which finds
// the repeats of any kind that lie within such a window.
// - Random to deflate, such as packed pictures or random bytes: at least 7.97 bits a byte
//   (single-byte codes could save at most 0.4 %) and no sample shrinks. Stored at once.
// - Repeats that add next to nothing: the samples shrink only to within 1 % of what
//   single-byte codes give, as in base64 text. The fast level, whose result a deeper search
//   barely betters there.
// - Anything else, a database's pages among them: the program's level.
libdeflate_compressor* ChooseCompressor(const Compressors& c, const unsigned char* data,
                                        std::size_t len) {
  constexpr std::size_t kWindow = 32 * 1024;
  constexpr int kSamples = 4;
  if (len < kSamples * kWindow) return c.level.get();
  std::uint32_t counts[256] = {};
  std::size_t counted = 0;
  for (std::size_t i = 0; i < len; i += 4, ++counted) ++counts[data[i]];
  double bits = 0;
  for (std::uint32_t n : counts) {
    if (n == 0) continue;
    const double p = static_cast<double>(n) / static_cast<double>(counted);
    bits -= p * std::log2(p);
  }
  unsigned char out[kWindow + kWindow / 8];
  bool shrinks = false;
  std::size_t packed = 0;
  for (int k = 0; k < kSamples; ++k) {
    const unsigned char* sample = data + (len - kWindow) * static_cast<std::size_t>(k) /
                                             static_cast<std::size_t>(kSamples - 1);
    const std::size_t n =
        libdeflate_deflate_compress(c.trial.get(), sample, kWindow, out, sizeof out);
    const std::size_t size = n != 0 ? n : kWindow;
    shrinks = shrinks || size < kWindow;
    packed += size;
  }
  if (bits >= 7.97 && !shrinks) return c.stored.get();
  // A code for a single byte takes one bit at the least, however uneven the bytes.
  const double single_byte_codes = std::max(bits, 1.0) / 8 * kSamples * kWindow;
  if (static_cast<double>(packed) >= 0.99 * single_byte_codes) return c.trial.get();
  return c.level.get();
}

class Pipeline {
 public:
  explicit Pipeline(const DeflateOptions& options)
      : options_(options),
        block_(std::max<std::size_t>(options.block_size, 1)),
        workers_(std::max(options.workers, 1u)),
        // The reader holds two slots (the block it reads and the one before, until it knows
        // whether that is the last), each worker one, the writer one, and one to spare.
        slots_(workers_ + 4) {}

  DeflateResult Run(const ReadInput& read, const WriteOutput& write);

 private:
  void ReadAll(const ReadInput& read);
  void Work();
  Outcome Deflate(const Compressors& c, StreamJoiner& joiner, Slot& s);
  void Fail(Outcome outcome);
  void Queue(Slot& s, bool last);
  void Stop();

  const DeflateOptions options_;
  const std::size_t block_;
  const unsigned workers_;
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
// the last.
void Pipeline::ReadAll(const ReadInput& read) {
  Slot* pending = nullptr;
  try {
    for (std::uint64_t i = 0;; ++i) {
      Slot& s = slots_[i % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        slot_freed_.wait(lock, [&] { return stop_ || s.state == Slot::State::kFree; });
        if (stop_) return;
      }
      s.in.resize(block_);
      const std::int64_t got = read(s.in.data(), block_);
      if (got < 0 || static_cast<std::uint64_t>(got) > block_) {
        Fail(Outcome::kReadFailed);
        return;
      }
      s.len = static_cast<std::size_t>(got);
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

Outcome Pipeline::Deflate(const Compressors& compressors, StreamJoiner& joiner, Slot& s) {
  libdeflate_compressor* c = ChooseCompressor(compressors, s.in.data(), s.len);
  const std::size_t bound = libdeflate_deflate_compress_bound(c, s.len) + kJoinMarkerRoom;
  if (s.out.size() < bound) s.out.resize(bound);
  s.out_len = libdeflate_deflate_compress(c, s.in.data(), s.len, s.out.data(), bound);
  if (s.out_len == 0) return Outcome::kDeflateFailed;  // the bound is never too small
  if (!s.last && !joiner.EndForJoining(s.out.data(), &s.out_len)) return Outcome::kDeflateFailed;
  s.crc = libdeflate_crc32(0, s.in.data(), s.len);
  return Outcome::kDone;
}

void Pipeline::Work() {
  const Compressors c{Compressor(libdeflate_alloc_compressor(options_.level)),
                      Compressor(libdeflate_alloc_compressor(1)),
                      Compressor(libdeflate_alloc_compressor(0))};
  std::unique_ptr<StreamJoiner> joiner;
  try {
    joiner = std::make_unique<StreamJoiner>();
  } catch (const std::bad_alloc&) {
  }
  if (!c.Ready() || !joiner || !joiner->Ready()) {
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
    Outcome done;
    try {
      done = Deflate(c, *joiner, *s);
    } catch (const std::bad_alloc&) {
      done = Outcome::kOutOfMemory;
    }
    if (done != Outcome::kDone) {
      Fail(done);
      break;
    }
    {
      std::lock_guard lock(mutex_);
      s->state = Slot::State::kDone;
    }
    deflated_.notify_all();
  }
}

DeflateResult Pipeline::Run(const ReadInput& read, const WriteOutput& write) {
  DeflateResult result;
  std::vector<std::thread> threads;
  try {
    threads.emplace_back([&] { ReadAll(read); });
    for (unsigned w = 0; w < workers_; ++w) threads.emplace_back([this] { Work(); });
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
      data = s.in.data();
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
