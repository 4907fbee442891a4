#include "zip/stream_join.h"

#include <cstdint>

namespace tavrin::zip {

StreamJoiner::StreamJoiner() { ready_ = inflateInit2(&z_, -15) == Z_OK; }

StreamJoiner::~StreamJoiner() {
  if (ready_) inflateEnd(&z_);
}

bool StreamJoiner::EndForJoining(unsigned char* data, std::size_t* size) {
  if (!ready_ || inflateReset(&z_) != Z_OK) return false;
  z_.next_in = data;
  z_.avail_in = static_cast<uInt>(*size);
  // Bit offsets in the stream: where the block being read began, and where the stream ends.
  std::uint64_t block_start = 0;
  std::uint64_t end = 0;
  for (;;) {
    z_.next_out = scratch_;
    z_.avail_out = sizeof scratch_;
    // Z_BLOCK returns at each end of a block, before the next block's header is read.
    const int r = inflate(&z_, Z_BLOCK);
    if (r != Z_OK && r != Z_BUF_ERROR) return false;
    const unsigned unread_bits = static_cast<unsigned>(z_.data_type) & 63;
    const bool at_boundary = (z_.data_type & 128) != 0;
    const bool in_last = (z_.data_type & 64) != 0;
    if (at_boundary) {
      if (unread_bits >= 8) return false;  // zlib keeps less than a byte at a boundary
      const std::uint64_t here = (z_.next_in - data) * std::uint64_t{8} - unread_bits;
      if (in_last) {
        end = here;
        break;
      }
      block_start = here;
    } else if (r == Z_BUF_ERROR && z_.avail_out != 0) {
      return false;  // the input ended inside a block
    }
  }
  // The stream must end in its final byte: nothing may follow it.
  if ((end + 7) / 8 != *size) return false;

  data[block_start / 8] &= static_cast<unsigned char>(~(1u << (block_start % 8)));
  std::size_t n = static_cast<std::size_t>(end / 8);
  const unsigned used = static_cast<unsigned>(end % 8);
  if (used != 0) {
    data[n] &= static_cast<unsigned char>((1u << used) - 1);  // the padding bits are zero
    ++n;
  }
  // The stored block's header is three zero bits; when fewer are free in the last byte, or
  // none at all, it takes a byte of its own. Its lengths follow on the byte boundary.
  if (used == 0 || used > 5) data[n++] = 0;
  data[n++] = 0x00;
  data[n++] = 0x00;
  data[n++] = 0xFF;
  data[n++] = 0xFF;
  *size = n;
  return true;
}

}  // namespace tavrin::zip
