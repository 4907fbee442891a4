// Fuzz target: the joining of deflate streams made apart.
//
// The first byte chooses what is joined. Even: the rest is cut into pieces (each a length
// byte, times 1 to 16 as the second byte says, then that many bytes), each deflated alone by
// libdeflate at a level from the first byte, all but the last ended for joining; zlib must
// inflate the whole to the pieces' bytes, as one stream ending exactly at its end. Odd: the
// rest is taken as a deflate stream of anyone's making; the joiner must take it exactly when
// zlib reads it as one complete stream, and what it makes, followed by a complete stream of a
// few bytes, must inflate to the stream's bytes and those.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/stream_join.h"

namespace zip = tavrin::zip;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

using Bytes = std::vector<unsigned char>;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// libdeflate's complete stream of `data`; one compressor of each level serves every input.
Bytes Deflate(const std::string& data, int level) {
  static std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressors[13];
  auto& c = compressors[level];
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  Check(c != nullptr);
  Bytes out(libdeflate_deflate_compress_bound(c.get(), data.size()));
  out.resize(
      libdeflate_deflate_compress(c.get(), data.data(), data.size(), out.data(), out.size()));
  Check(!out.empty());
  return out;
}

// zlib's inflate of `stream` when it is one complete raw stream ending exactly at its end.
std::optional<std::string> Inflate(const Bytes& stream) {
  std::string out;
  unsigned char chunk[1 << 16];
  z_stream z{};
  Check(inflateInit2(&z, -15) == Z_OK);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int r;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - z.avail_out);
  } while (r == Z_OK);
  const bool whole = r == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

std::optional<Bytes> EndForJoining(zip::StreamJoiner& joiner, Bytes s) {
  std::size_t size = s.size();
  s.resize(size + zip::kJoinMarkerRoom);
  if (!joiner.EndForJoining(s.data(), &size)) return std::nullopt;
  Check(size <= s.size());
  s.resize(size);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zip::StreamJoiner joiner;
  Check(joiner.Ready());
  const int level = 1 + (data[0] >> 1) % 12;

  if (data[0] & 1) {
    const Bytes stream(data + 1, data + size);
    const std::optional<std::string> plain = Inflate(stream);
    const std::optional<Bytes> ended = EndForJoining(joiner, stream);
    Check(plain.has_value() == ended.has_value());
    if (!ended) return 0;
    const std::string tail = "and a complete stream after it";
    Bytes joined = *ended;
    const Bytes last = Deflate(tail, level);
    joined.insert(joined.end(), last.begin(), last.end());
    Check(Inflate(joined) == *plain + tail);
    return 0;
  }

  const std::size_t unit = size > 1 ? 1 + data[1] % 16 : 1;
  std::string all;
  Bytes joined;
  std::size_t at = std::min<std::size_t>(size, 2);
  bool first = true;
  while (first || at < size) {
    first = false;
    std::size_t n = 0;
    if (at < size) {
      const std::size_t want = data[at] * unit;
      ++at;
      n = std::min(want, size - at);
    }
    const std::string piece(reinterpret_cast<const char*>(data) + at, n);
    at += n;
    Bytes s = Deflate(piece, level);
    if (at < size) {
      const std::optional<Bytes> ended = EndForJoining(joiner, s);
      Check(ended.has_value());
      s = *ended;
    }
    joined.insert(joined.end(), s.begin(), s.end());
    all += piece;
  }
  Check(Inflate(joined) == all);
  return 0;
}
