#include "archive/ArchiveCheck.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace tavrin::archive {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kMax32 = 0xffffffffu;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kUnicodePathExtra = 0x7075;
// Flags of an entry: encrypted, patched data, strong encryption, sizes in a data descriptor.
// Bits 1 and 2 only tell the deflate level; no reader holds them against each other.
constexpr std::uint16_t kEncrypted = 0x0001, kPatched = 0x0020, kStrongEncryption = 0x0040;
constexpr std::uint16_t kSizesAfterData = 0x0008;
constexpr std::uint16_t kLevelFlags = 0x0006;
// The newest version of the format that every common reader takes; a directory that asks for
// a newer one is refused by some.
constexpr unsigned kNewestVersionRead = 46;
// How many bytes one pass inflates between two turns of the caller, at most.
constexpr std::uint64_t kInflatedStep = 4 << 20;

// Hosts of the directory's "made by" field whose attributes carry a Unix mode.
constexpr unsigned kHostUnix = 3, kHostMac = 19;

EntryKind KindOfEntry(std::uint16_t made_by, std::uint32_t external, const std::string& name) {
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return EntryKind::kFolder;
  const unsigned host = made_by >> 8;
  const std::uint32_t type = (external >> 16) & 0170000;
  if ((host == kHostUnix || host == kHostMac) && type != 0) {
    if (type == 0100000) return EntryKind::kFile;
    if (type == 0040000) return EntryKind::kFolder;
    if (type == 0120000) return EntryKind::kLink;
    return EntryKind::kOther;
  }
  return (external & 0x10) != 0 ? EntryKind::kFolder : EntryKind::kFile;  // MS-DOS attributes
}

// Thrown inside the check with the plain-words problem; never leaves this file.
struct Problem {
  std::string text;
};

// A raw inflate stream, ended on every way out.
class Inflater {
 public:
  Inflater() : ready_(::inflateInit2(&z_, -MAX_WBITS) == Z_OK) {}
  ~Inflater() {
    if (ready_) ::inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool Ready() const { return ready_; }
  z_stream& operator*() { return z_; }

 private:
  z_stream z_{};
  bool ready_;
};

// The archive read once from its start, through a buffer; `Offset` is where it stands.
class Reader {
 public:
  // `between` is called before each read after the first.
  Reader(const std::string& path, const std::function<void()>& between)
      : in_(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary),
        buffer_(1 << 20),
        between_(between) {}
  bool Opened() const { return in_.is_open(); }
  bool ReadFailed() const { return failed_; }

  // Bytes that are buffered and not yet taken; reads more when none are.
  std::pair<const unsigned char*, size_t> Peek() {
    if (pos_ == end_) Fill();
    return {buffer_.data() + pos_, end_ - pos_};
  }
  void Take(size_t n) {
    pos_ += n;
    offset_ += n;
  }
  bool AtEnd() { return Peek().second == 0; }

  void Read(void* to, size_t n) {
    auto* out = static_cast<unsigned char*>(to);
    while (n > 0) {
      auto [data, size] = Peek();
      if (size == 0) throw Problem{"it ends too early"};
      const size_t k = std::min(n, size);
      std::memcpy(out, data, k);
      Take(k);
      out += k;
      n -= k;
    }
  }
  void Skip(std::uint64_t n) {
    while (n > 0) {
      auto [data, size] = Peek();
      (void)data;
      if (size == 0) throw Problem{"it ends too early"};
      const size_t k = static_cast<size_t>(std::min<std::uint64_t>(n, size));
      Take(k);
      n -= k;
    }
  }
  std::string Text(size_t n) {
    std::string s(n, '\0');
    Read(s.data(), n);
    return s;
  }
  std::uint16_t U16() {
    unsigned char b[2];
    Read(b, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::uint32_t U32() {
    unsigned char b[4];
    Read(b, 4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  std::uint64_t U64() {
    const std::uint64_t low = U32();
    return low | static_cast<std::uint64_t>(U32()) << 32;
  }
  std::uint64_t Offset() const { return offset_; }

  // The caller's turn.
  void Between() {
    if (between_) between_();
  }

 private:
  void Fill() {
    if (failed_) throw Problem{"it cannot be read"};
    if (offset_ > 0) Between();
    in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(buffer_.size()));
    const std::streamsize got = in_.gcount();
    if (in_.bad()) {
      failed_ = true;
      throw Problem{"it cannot be read"};
    }
    pos_ = 0;
    end_ = static_cast<size_t>(got);
  }

  std::ifstream in_;
  std::vector<unsigned char> buffer_;
  const std::function<void()>& between_;
  size_t pos_ = 0, end_ = 0;
  std::uint64_t offset_ = 0;
  bool failed_ = false;
};

std::uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}
std::uint64_t Le64(const std::string& s, size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The name that readers take for an entry from its header: that of a Unicode path field whose
// CRC-32 matches the header's own name, else the header's own name.
std::string NameReadFrom(const std::string& extra, const std::string& name) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = Le16(extra, at), size = Le16(extra, at + 2);
    if (at + 4 + size > extra.size()) break;
    if (id == kUnicodePathExtra && size >= 5 && extra[at + 4] == 1) {
      const std::uint32_t crc = static_cast<std::uint32_t>(Le16(extra, at + 5)) |
                                static_cast<std::uint32_t>(Le16(extra, at + 7)) << 16;
      if (crc == libdeflate_crc32(0, name.data(), name.size())) {
        return extra.substr(at + 9, size - 5);
      }
    }
    at += 4 + size;
  }
  return name;
}

// The sizes (and, in the directory, the offset) of an entry: 32-bit fields that read all ones
// are in the Zip64 extra field, in the order length, packed size, offset.
struct Sizes {
  std::uint64_t length = 0, packed = 0, offset = 0;
  bool zip64 = false;
};
Sizes ReadSizes(const std::string& extra, std::uint32_t length, std::uint32_t packed,
                std::uint32_t offset, bool local) {
  Sizes s{length, packed, offset, false};
  for (size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = Le16(extra, at), size = Le16(extra, at + 2);
    if (at + 4 + size > extra.size()) throw Problem{"its entry's extra fields are damaged"};
    if (id == kZip64Extra) {
      s.zip64 = true;
      size_t p = at + 4;
      const size_t stop = at + 4 + size;
      // A local header with the field carries both sizes.
      const bool both = local && size >= 16;
      auto next = [&](std::uint64_t& field, bool wanted) {
        if (!wanted) return;
        if (p + 8 > stop) throw Problem{"its entry's Zip64 field is too short"};
        field = Le64(extra, p);
        p += 8;
      };
      next(s.length, both || length == kMax32);
      next(s.packed, both || packed == kMax32);
      next(s.offset, !local && offset == kMax32);
    }
    at += 4 + size;
  }
  if (!s.zip64 && (length == kMax32 || packed == kMax32 || (!local && offset == kMax32))) {
    throw Problem{"its entry's sizes are missing"};
  }
  return s;
}

// Thrown by the check side by side when it cannot decide; the archive is then checked again,
// in one pass from its start, which gives the answer.
struct Undecided {};

// The packed data is cut into segments after an empty stored block (the bytes 00 00 FF FF
// that end each piece the zip program deflates on its own), each at least kSegmentAtLeast
// long; a stream without such a mark in kSegmentAtMost bytes is checked in one pass.
constexpr size_t kSegmentAtLeast = 512 << 10;
std::atomic<size_t> segment_at_least{kSegmentAtLeast};
constexpr size_t kSegmentAtMost = 8 << 20;
constexpr std::uint64_t kSegmentOutputAtMost = 1ull << 30;  // its length fits any z_off_t
constexpr unsigned kSegmentThreadsAtMost = 8;

struct SegmentSum {
  bool decided = false;
  bool unfinished = false;  // all its bytes inflated without fault, but a block goes on
  std::uint64_t length = 0;
  uLong crc = 0;
};

// Inflates one segment on its own: from a block's start, with an empty window. It counts only
// when no distance reached back before the segment (zlib refuses such a distance), and when
// the segment ends exactly where a block ends on a byte boundary, or, for the last, where the
// stream ends. The bytes are then the same that one pass from the stream's start gives there.
SegmentSum InflateSegment(const std::vector<unsigned char>& in, bool last) {
  SegmentSum s;
  Inflater inflater;
  if (!inflater.Ready()) return s;
  z_stream& z = *inflater;
  std::vector<unsigned char> chunk(1 << 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  for (;;) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = ::inflate(&z, Z_BLOCK);  // stops at every block's end
    const size_t produced = chunk.size() - z.avail_out;
    s.crc = libdeflate_crc32(s.crc, chunk.data(), produced);
    s.length += produced;
    if (rc == Z_STREAM_END) break;
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || s.length > kSegmentOutputAtMost) break;
    if (rc == Z_BUF_ERROR && produced == 0) break;  // nothing more to give
    // All taken: the end, unless it is the last block's, after which the stream's end is read.
    if (z.avail_in == 0 && z.avail_out != 0 && (z.data_type & 64) == 0) break;
  }
  // data_type: the unused bits of the last byte taken, +64 in the last block, +128 between
  // blocks, +256 inside a block's match.
  const bool between_blocks = (z.data_type & ~127) == 128 && (z.data_type & 63) == 0;
  const bool sound_so_far = z.avail_in == 0 && s.length <= kSegmentOutputAtMost;
  s.decided = sound_so_far && (last ? rc == Z_STREAM_END : rc != Z_STREAM_END && between_blocks);
  s.unfinished = sound_so_far && !last && rc != Z_STREAM_END && !between_blocks &&
                 (rc == Z_OK || rc == Z_BUF_ERROR);
  return s;
}

constexpr unsigned char kMark[] = {0x00, 0x00, 0xff, 0xff};

// The first mark that lies wholly in [from, to), or null; a byte must stand before `from`.
// The byte before a piece's mark has its top bit clear: it holds the empty block's three
// zero bits and zero padding, or it is a zero byte. That passes over the most common false
// mark, a stored block of 65 535 bytes (lengths FF FF 00 00) whose data begins with FF FF.
// The search goes from one zero byte to the next, which packed data holds about once in 256.
const unsigned char* FindMark(const unsigned char* from, const unsigned char* to) {
  while (to - from >= static_cast<std::ptrdiff_t>(sizeof kMark)) {
    const auto* zero = static_cast<const unsigned char*>(
        std::memchr(from, 0, static_cast<size_t>(to - from) - (sizeof kMark - 1)));
    if (zero == nullptr) return nullptr;
    if (std::memcmp(zero, kMark, sizeof kMark) == 0 && (zero[-1] & 0x80) == 0) return zero;
    from = zero + 1;
  }
  return nullptr;
}

// Inflates the deflated data in segments, several at a time, and gives their length and
// CRC-32 in order. Throws Undecided where one pass must decide.
void InflateSideBySide(Reader& r, std::uint64_t packed, ArchiveCheck& out, std::uint64_t& taken) {
  const unsigned threads = std::min(std::thread::hardware_concurrency(), kSegmentThreadsAtMost);
  if (threads < 2 || packed == 0) throw Undecided{};
  struct Running {
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    bool last = false;
    std::future<SegmentSum> sum;
  };
  std::deque<Running> running;
  uLong crc = 0;
  std::uint64_t length = 0;
  auto settle = [&] {
    Running first = std::move(running.front());
    running.pop_front();
    // The caller has its turns while a segment that inflates to much is still at work.
    while (first.sum.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      r.Between();
    }
    SegmentSum s = first.sum.get();
    // A mark that was data inside a block: the segment goes on into the next, inflated again
    // with it here.
    std::vector<unsigned char> joined;
    while (!s.decided) {
      if (!s.unfinished || running.empty()) throw Undecided{};
      if (joined.empty()) joined = *first.bytes;
      Running next = std::move(running.front());
      running.pop_front();
      next.sum.wait();
      joined.insert(joined.end(), next.bytes->begin(), next.bytes->end());
      s = InflateSegment(joined, next.last);
    }
    crc = ::crc32_combine(crc, s.crc, static_cast<z_off_t>(s.length));
    length += s.length;
  };
  auto start = [&](std::vector<unsigned char> segment, bool last) {
    if (running.size() >= threads) settle();
    auto bytes = std::make_shared<const std::vector<unsigned char>>(std::move(segment));
    running.push_back({bytes, last, std::async(std::launch::async, [bytes, last] {
                         return InflateSegment(*bytes, last);
                       })});
  };

  std::vector<unsigned char> segment;
  const size_t at_least = segment_at_least.load();
  size_t from = at_least - sizeof kMark;  // where the search for a mark goes on
  std::uint64_t left = packed;
  while (left > 0) {
    auto [data, size] = r.Peek();
    if (size == 0) throw Undecided{};
    const size_t k = static_cast<size_t>(std::min<std::uint64_t>(left, size));
    segment.insert(segment.end(), data, data + k);
    r.Take(k);
    left -= k;
    // A mark with at least one byte after it ends the segment there.
    while (segment.size() > from + sizeof kMark) {
      const auto mark = FindMark(segment.data() + from, segment.data() + segment.size() - 1);
      if (mark == nullptr) {
        from = segment.size() - sizeof kMark;
        if (segment.size() > kSegmentAtMost) throw Undecided{};
        break;
      }
      const auto cut = segment.begin() + (mark - segment.data()) + sizeof kMark;
      // Each segment is handed on in a buffer of its own length; the one that gathers them
      // keeps its room for the next.
      start(std::vector<unsigned char>(segment.begin(), cut), false);
      segment.erase(segment.begin(), cut);
      from = at_least - sizeof kMark;
    }
  }
  start(std::vector<unsigned char>(segment.begin(), segment.end()), true);
  while (!running.empty()) settle();
  taken = packed;
  out.length = length;
  out.crc32 = static_cast<std::uint32_t>(crc);
}

// Inflates (method 8) or copies (method 0) the entry's data, giving its length and CRC-32 and
// the packed bytes it took. Side by side, deflated data of known size is inflated in segments.
void ReadData(Reader& r, int method, bool sizes_known, std::uint64_t packed, ArchiveCheck& out,
              std::uint64_t& taken, const EntryBytes& take, bool side_by_side) {
  if (side_by_side && method == 8 && sizes_known && !take) {
    InflateSideBySide(r, packed, out, taken);
    return;
  }
  const std::uint64_t start = r.Offset();
  uLong crc = 0;
  std::uint64_t length = 0, stepped = 0;
  if (method == 0) {
    if (!sizes_known) throw Problem{"its stored entry has no length"};
    std::uint64_t left = packed;
    while (left > 0) {
      auto [data, size] = r.Peek();
      if (size == 0) throw Problem{"it ends too early"};
      const size_t k = static_cast<size_t>(std::min<std::uint64_t>(left, size));
      crc = libdeflate_crc32(crc, data, k);
      if (take) take(data, k);
      r.Take(k);
      left -= k;
      length += k;
    }
  } else {
    Inflater inflater;
    if (!inflater.Ready()) throw Problem{"there is not enough memory to check it"};
    z_stream& z = *inflater;
    std::vector<unsigned char> chunk(1 << 18);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      auto [data, size] = r.Peek();
      if (size == 0) throw Problem{"it ends too early"};
      // Without known sizes the stream's own end marks the end of the data.
      const size_t offered =
          sizes_known ? static_cast<size_t>(std::min<std::uint64_t>(
                            size, packed > r.Offset() - start ? packed - (r.Offset() - start) : 0))
                      : size;
      if (offered == 0) throw Problem{"its packed data is damaged"};
      z.next_in = const_cast<Bytef*>(data);
      z.avail_in = static_cast<uInt>(std::min<size_t>(offered, 1u << 30));
      const uInt given = z.avail_in;
      do {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = ::inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
          throw Problem{"its packed data is damaged"};
        }
        const size_t produced = chunk.size() - z.avail_out;
        crc = libdeflate_crc32(crc, chunk.data(), produced);
        length += produced;
        if (take && produced > 0) take(chunk.data(), produced);
        // An archive that inflates to far more than its size gives the caller its turn while
        // it is inflated, not only as it is read.
        if (length - stepped >= kInflatedStep) {
          r.Between();
          stepped = length;
        }
      } while (rc != Z_STREAM_END && z.avail_out == 0);
      r.Take(given - z.avail_in);
    }
  }
  taken = r.Offset() - start;
  out.length = length;
  out.crc32 = static_cast<std::uint32_t>(crc);
}

void Check(Reader& r, std::int64_t expected_length, ArchiveCheck& out, const EntryBytes& take,
           bool side_by_side) {
  if (r.AtEnd()) throw Problem{"it is empty"};
  const std::uint32_t first = r.U32();
  if (first == kEnd) throw Problem{"it holds no file"};
  if (first != kLocalHeader) throw Problem{"it is not a zip archive"};

  // The one entry: its local header, then its data, then perhaps a data descriptor.
  r.U16();  // version needed
  const std::uint16_t flags = r.U16();
  const std::uint16_t method = r.U16();
  r.U32();  // time and date
  std::uint32_t crc = r.U32();
  const std::uint32_t packed32 = r.U32(), length32 = r.U32();
  const std::uint16_t name_length = r.U16(), extra_length = r.U16();
  out.entry_name = r.Text(name_length);
  const std::string extra = r.Text(extra_length);
  if (flags & (kEncrypted | kStrongEncryption)) throw Problem{"its entry is encrypted"};
  if (flags & kPatched) {
    throw Problem{"it is packed in a way this tool cannot check (patched data)"};
  }
  if (method != 0 && method != 8) {
    throw Problem{"it is packed in a way this tool cannot check (method " + std::to_string(method) +
                  ")"};
  }
  const bool descriptor = (flags & kSizesAfterData) != 0;
  Sizes sizes = ReadSizes(extra, length32, packed32, 0, true);
  // With a data descriptor the local header's own values are replaced by the descriptor's
  // below; where it has values (not zeros), readers still hold them against the directory.
  const std::uint32_t local_crc = crc;
  const Sizes local_sizes = sizes;
  std::uint64_t taken = 0;
  ReadData(r, method, !descriptor || sizes.packed != 0, sizes.packed, out, taken, take,
           side_by_side);
  if (descriptor) {
    std::uint32_t v = r.U32();
    if (v == kDataDescriptor) v = r.U32();
    crc = v;
    sizes.packed = sizes.zip64 ? r.U64() : r.U32();
    sizes.length = sizes.zip64 ? r.U64() : r.U32();
  }
  if (taken != sizes.packed) throw Problem{"its packed data does not have the recorded size"};
  if (out.crc32 != crc) throw Problem{"its content does not match its check sum (CRC-32)"};
  if (out.length != sizes.length) throw Problem{"its content does not have the recorded length"};
  if (expected_length >= 0 && out.length != static_cast<std::uint64_t>(expected_length)) {
    throw Problem{"it holds " + std::to_string(out.length) + " bytes, but the file has " +
                  std::to_string(expected_length)};
  }

  // The directory: exactly one header, for that entry.
  const std::uint64_t directory_at = r.Offset();
  const std::uint32_t next = r.U32();
  if (next == kLocalHeader) throw Problem{"it holds more than one file"};
  if (next != kCentralHeader) throw Problem{"its directory is missing"};
  const std::uint16_t made_by = r.U16();
  const std::uint16_t cd_version = r.U16(), cd_flags = r.U16();
  const std::uint16_t cd_method = r.U16();
  r.U32();  // time and date
  const std::uint32_t cd_crc = r.U32();
  const std::uint32_t cd_packed32 = r.U32(), cd_length32 = r.U32();
  const std::uint16_t cd_name = r.U16(), cd_extra = r.U16(), cd_comment = r.U16();
  const std::uint16_t cd_disk = r.U16();
  r.Skip(2);  // internal attributes
  const std::uint32_t external = r.U32();
  const std::uint32_t cd_offset32 = r.U32();
  const std::string name = r.Text(cd_name);
  const std::string cd_extra_fields = r.Text(cd_extra);
  const Sizes cd = ReadSizes(cd_extra_fields, cd_length32, cd_packed32, cd_offset32, false);
  r.Skip(cd_comment);
  // Every field that the two headers share and a reader compares must agree: the local
  // header's values as the descriptor left them, and, with a descriptor, those the local
  // header holds itself.
  const auto agrees = [](std::uint64_t local, std::uint64_t directory) {
    return local == 0 || local == directory;
  };
  if (cd_method != method || cd_crc != crc || cd.length != sizes.length ||
      cd.packed != sizes.packed || cd.offset != 0 || cd_disk != 0 || name != out.entry_name ||
      ((cd_flags ^ flags) & ~kLevelFlags) != 0 ||
      NameReadFrom(cd_extra_fields, name) != NameReadFrom(extra, out.entry_name) ||
      (descriptor && !(agrees(local_crc, cd_crc) && agrees(local_sizes.length, cd.length) &&
                       agrees(local_sizes.packed, cd.packed)))) {
    throw Problem{"its directory does not match the file it holds"};
  }
  if ((cd_version & 0xff) > kNewestVersionRead) {
    throw Problem{
        "it asks for a reader of zip version " + std::to_string((cd_version & 0xff) / 10) + "." +
        std::to_string((cd_version & 0xff) % 10) + ", which other zip programs cannot read"};
  }
  out.entry_kind = KindOfEntry(made_by, external, name);
  switch (out.entry_kind) {
    case EntryKind::kFile:
      break;
    case EntryKind::kFolder:
      throw Problem{"it holds a folder, not a file"};
    case EntryKind::kLink:
      throw Problem{"it holds a symbolic link, not a file"};
    case EntryKind::kOther:
      throw Problem{"it holds something that is not a file"};
  }
  const std::uint64_t directory_size = r.Offset() - directory_at;

  // The end records: a Zip64 record and its locator, perhaps, then the end record. Every
  // disk number names the one disk there is (readers take another as a piece of an archive
  // split over several).
  std::uint64_t entries = 0, recorded_size = 0, recorded_at = 0;
  const std::uint64_t zip64_end_at = r.Offset();
  std::uint32_t sig = r.U32();
  if (sig == kCentralHeader) throw Problem{"it holds more than one file"};
  bool zip64 = false;
  if (sig == kZip64End) {
    zip64 = true;
    const std::uint64_t record = r.U64();
    if (record < 44) throw Problem{"its end record is damaged"};
    r.Skip(4);  // versions
    const std::uint32_t disk = r.U32(), directory_disk = r.U32();
    const std::uint64_t on_disk = r.U64();
    entries = r.U64();
    recorded_size = r.U64();
    recorded_at = r.U64();
    r.Skip(record - 44);
    if (on_disk != entries || disk != 0 || directory_disk != 0) {
      throw Problem{"its end record is damaged"};
    }
    if (r.U32() != kZip64Locator) throw Problem{"its end record is damaged"};
    const std::uint32_t record_disk = r.U32();
    const std::uint64_t record_at = r.U64();
    const std::uint32_t disks = r.U32();
    if (record_disk != 0 || record_at != zip64_end_at || disks != 1) {
      throw Problem{"its end record is damaged"};
    }
    sig = r.U32();
  }
  if (sig != kEnd) throw Problem{"its end record is missing"};
  // With Zip64 records the end record's fields may all be ones, which send a reader to them.
  const auto one_disk = [&](std::uint16_t disk) { return disk == 0 || (zip64 && disk == 0xffff); };
  if (!one_disk(r.U16()) || !one_disk(r.U16())) throw Problem{"its end record is damaged"};
  const std::uint16_t on_disk16 = r.U16(), entries16 = r.U16();
  const std::uint32_t size32 = r.U32(), at32 = r.U32();
  r.Skip(r.U16());  // comment
  if (!zip64) {
    entries = entries16;
    recorded_size = size32;
    recorded_at = at32;
    if (on_disk16 != entries16) throw Problem{"its end record is damaged"};
  }
  if (entries == 0) throw Problem{"it holds no file"};
  if (entries != 1) throw Problem{"it holds more than one file"};
  if (recorded_size != directory_size || recorded_at != directory_at) {
    throw Problem{"its end record does not point at its directory"};
  }
  if (!r.AtEnd()) throw Problem{"it has bytes after its end"};
}

}  // namespace

void SetSmallestSegmentForTesting(std::size_t bytes) {
  segment_at_least = std::max<std::size_t>(bytes, 8);
}

ArchiveCheck CheckArchive(const std::string& path, std::int64_t expected_length,
                          const EntryBytes& take, const std::function<void()>& between) {
  // What the caller's functions throw is their own failure, not the archive's: it is passed
  // on as it is.
  std::exception_ptr caller_failed;
  const auto guard = [&](const auto& call) {
    try {
      call();
    } catch (...) {
      caller_failed = std::current_exception();
      throw;
    }
  };
  const std::function<void()> guarded_between =
      !between ? std::function<void()>() : [&] { guard(between); };
  // First side by side, when no one takes the bytes in order. Only a sound outcome counts
  // from that; any other is decided, and worded, by the one pass below.
  if (!take) {
    try {
      ArchiveCheck fast;
      Reader r(path, guarded_between);
      if (r.Opened()) {
        Check(r, expected_length, fast, {}, true);
        fast.sound = true;
        return fast;
      }
    } catch (...) {
      if (caller_failed) std::rethrow_exception(caller_failed);
    }
  }
  ArchiveCheck out;
  Reader r(path, guarded_between);
  if (!r.Opened()) {
    out.problem = "it cannot be opened";
    out.unreadable = true;
    return out;
  }
  const EntryBytes guarded = !take ? EntryBytes() : [&](const unsigned char* data, size_t size) {
    guard([&] { take(data, size); });
  };
  try {
    Check(r, expected_length, out, guarded, false);
    out.sound = true;
  } catch (const Problem& p) {
    out.problem = p.text;
    out.unreadable = r.ReadFailed();
  } catch (...) {
    if (caller_failed) std::rethrow_exception(caller_failed);
    out.problem = "it cannot be read";
  }
  return out;
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return static_cast<std::uint32_t>(libdeflate_crc32(crc, data, size));
}

DirectoryEntry ReadDirectoryEntry(const std::string& path) {
  DirectoryEntry out;
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in.is_open()) return out;
  const auto read_at = [&](std::uint64_t at, size_t n) {
    std::string s(n, '\0');
    in.seekg(static_cast<std::streamoff>(at));
    in.read(s.data(), static_cast<std::streamsize>(n));
    if (static_cast<size_t>(in.gcount()) != n) throw Problem{"short"};
    return s;
  };
  const auto le32 = [](const std::string& s, size_t at) {
    return static_cast<std::uint32_t>(Le16(s, at)) | static_cast<std::uint32_t>(Le16(s, at + 2))
                                                         << 16;
  };
  try {
    in.seekg(0, std::ios::end);
    const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    // The end record is the last 22 bytes, before a comment of at most 65535 bytes.
    const std::uint64_t tail = std::min<std::uint64_t>(size, 22 + 65535);
    const std::string end = read_at(size - tail, static_cast<size_t>(tail));
    size_t at = std::string::npos;
    for (size_t i = end.size() >= 22 ? end.size() - 22 + 1 : 0; i-- > 0;) {
      if (le32(end, i) == kEnd) {
        at = i;
        break;
      }
    }
    if (at == std::string::npos) return out;
    out.entries = Le16(end, at + 10);
    std::uint64_t directory = le32(end, at + 16);
    const std::uint64_t end_at = size - tail + at;
    if ((directory == kMax32 || out.entries == 0xffff) && end_at >= 20) {
      const std::string locator = read_at(end_at - 20, 20);
      if (le32(locator, 0) == kZip64Locator) {
        const std::string record = read_at(Le64(locator, 8), 56);
        if (le32(record, 0) != kZip64End) return out;
        out.entries = Le64(record, 32);
        directory = Le64(record, 48);
      }
    }
    const std::string header = read_at(directory, 46);
    if (le32(header, 0) != kCentralHeader) return out;
    const std::uint16_t name_length = Le16(header, 28), extra_length = Le16(header, 30);
    const std::string name_and_extra = read_at(directory + 46, name_length + extra_length);
    out.name = name_and_extra.substr(0, name_length);
    const Sizes sizes = ReadSizes(name_and_extra.substr(name_length), le32(header, 24),
                                  le32(header, 20), le32(header, 42), false);
    out.length = sizes.length;
    out.crc32 = le32(header, 16);
    out.kind = KindOfEntry(Le16(header, 4), le32(header, 38), out.name);
    out.read = true;
  } catch (const Problem&) {
    out.read = false;
  }
  return out;
}

ContentSum SumOfFile(const std::string& path) {
  ContentSum out;
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in.is_open()) return out;
  std::vector<char> buffer(1 << 20);
  uLong crc = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (in.bad()) return out;
    crc = libdeflate_crc32(crc, buffer.data(), static_cast<size_t>(got));
    out.length += static_cast<std::uint64_t>(got);
  }
  out.read = in.eof();
  out.crc32 = static_cast<std::uint32_t>(crc);
  return out;
}

}  // namespace tavrin::archive
