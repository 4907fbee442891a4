#pragma once
// One deflate stream made on several threads.
//
// The input is cut into blocks. Each block is deflated by a worker on its own, with
// libdeflate, into a complete deflate stream; all but the last are then ended for joining
// (zip/stream_join.h), so that the blocks' outputs, written one after the other, form one raw
// deflate stream. Reading, deflating and writing overlap: one thread reads, the workers
// deflate, and the calling thread writes the blocks in order. Memory is bounded by the number
// of blocks in flight, never by the length of the input.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavrin::zip {

struct DeflateOptions {
  // Each block loses the history of the blocks before it: 1 MiB costs about 0.1 % in size
  // against one stream, 256 KiB about 0.3 %.
  std::size_t block_size = 1 << 20;
  unsigned workers = 1;
  // libdeflate's levels 1 to 12; 6 is about zlib's 6 in size. A block that looks random to
  // deflate is stored instead, and one whose repeats add next to nothing goes at level 1.
  int level = 6;
  // When the whole input is one block that deflate does not make smaller, write the input
  // itself instead (the result says so), as a zip entry of method "stored".
  bool store_single_incompressible_block = true;
};

// Fills `data` with up to `size` bytes of input and gives how many; fewer than `size` only at
// the end of the input. Gives a negative number when the read failed.
using ReadInput = std::function<std::int64_t(unsigned char* data, std::size_t size)>;
// Writes the next `size` bytes of output; false when the write failed.
using WriteOutput = std::function<bool(const unsigned char* data, std::size_t size)>;

struct DeflateResult {
  // kDeflateFailed: the deflate library made a stream that does not read back as one.
  enum class Outcome { kDone, kReadFailed, kWriteFailed, kOutOfMemory, kDeflateFailed };
  Outcome outcome = Outcome::kDone;
  bool stored = false;  // the output is the input itself, not a deflate stream
  std::uint32_t crc32 = 0;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
};

// Reads the whole input through `read`, deflates it and writes the stream through `write`.
// `read` is called on a thread of its own, `write` on the calling thread; each is called by
// one thread at a time. A failed read or write stops the work at once.
DeflateResult DeflateInParallel(const ReadInput& read, const WriteOutput& write,
                                const DeflateOptions& options);

}  // namespace tavrin::zip
