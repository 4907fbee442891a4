#pragma once
// Deflate streams made apart, joined into one.
//
// A complete raw deflate stream ends with a block whose last-block bit is set, anywhere inside
// its final byte. To let another stream follow it, that bit is cleared and an empty stored
// block is appended (the marker a sync flush writes), so that the stream now ends on a byte
// boundary, unfinished, and the next stream's first block begins on the next byte. Streams so
// ended, followed by one complete stream, are one raw deflate stream of all their data.

#include <zlib.h>

#include <cstddef>

namespace tavrin::zip {

// The bytes that EndForJoining may append beyond the stream's own length.
constexpr std::size_t kJoinMarkerRoom = 5;

// Finds the last block of raw deflate streams, one after another, with zlib's inflate.
class StreamJoiner {
 public:
  StreamJoiner();
  ~StreamJoiner();
  StreamJoiner(const StreamJoiner&) = delete;
  StreamJoiner& operator=(const StreamJoiner&) = delete;

  // Whether zlib's state was made; without it every EndForJoining fails.
  bool Ready() const { return ready_; }

  // `data` holds one complete raw deflate stream of `*size` bytes and room for
  // kJoinMarkerRoom bytes more. Rewrites it in place to end as described above and sets
  // `*size` to its new length. False, leaving the bytes unusable, when they are not exactly
  // one complete stream.
  bool EndForJoining(unsigned char* data, std::size_t* size);

 private:
  z_stream z_{};
  bool ready_ = false;
  unsigned char scratch_[1 << 16];  // inflate's output, of no use here
};

}  // namespace tavrin::zip
