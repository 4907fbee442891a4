// The zip program as the runs start it, and the tool's own check of what it makes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "archive/ArchiveCheck.h"
#include "support/testsupport.h"
#include "util/Useful.h"
#include "zip/stream_join.h"

namespace {

using tavrin::testing::Bytes;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

constexpr size_t kBlock = 1 << 20;  // the zip program's block

std::string Text(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "loan " + std::to_string(i * 7919 % 1000) + " toy\n";
  s.resize(n);
  return s;
}

// Records as a database holds them: a number, a toy, a member, a date, one to a line.
std::string Records(std::mt19937& rng, size_t n) {
  static const char* const kToys[] = {"puzzle",     "train set", "doll house", "kite",
                                      "board game", "xylophone", "blocks"};
  std::string s;
  while (s.size() < n) {
    s += std::to_string(100000 + rng() % 900000) + ";" + kToys[rng() % 7] + ";member " +
         std::to_string(rng() % 100000) + ";loaned " + std::to_string(1 + rng() % 28) + "." +
         std::to_string(1 + rng() % 12) + ".2026;returned\n";
  }
  s.resize(n);
  return s;
}

// The data below repeats itself at short distances, as a database's pages do, so that a
// block deflated without the right history reads back as other bytes.

// About 3 MB of records in runs of 8 to 60 KiB, with one to three zero-filled pages of 4 KiB
// between the runs.
std::string RecordsWithZeroPages() {
  std::mt19937 rng(1);
  std::string s;
  while (s.size() < 3u << 20) {
    s += Records(rng, (8 + rng() % 52) * 1024);
    s += std::string((1 + rng() % 3) * 4096, '\0');
  }
  return s;
}

// About 3 MB of pages of 4 KiB: a header with the page's number, records, zeros to the end.
std::string PagesOfRecords() {
  std::mt19937 rng(2);
  std::string s;
  for (std::uint32_t page = 0; s.size() < 3u << 20; ++page) {
    std::string p(8, '\0');
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(page >> (8 * i));
    p += Records(rng, 1000 + rng() % 3000);
    p.resize(4096, '\0');
    s += p;
  }
  return s;
}

// Extents of 64 KiB that begin and end with the same 24 KiB pattern, records between: each
// block begins with the bytes that the block before it ends with.
std::string PatternAt64KiB() {
  std::mt19937 rng(3);
  const std::string pattern = Bytes(24 * 1024, 3);
  std::string s;
  while (s.size() < 3u << 20) s += pattern + Records(rng, 16 * 1024) + pattern;
  return s;
}

// A pattern of 20 KiB over and over: every block is found whole in the 32 KiB before it.
std::string PatternEvery20KiB() {
  const std::string pattern = Bytes(20 * 1024, 4);
  std::string s;
  while (s.size() < (2u << 20) + 77) s += pattern;
  s.resize((2u << 20) + 77);
  return s;
}

// Random pieces of 24 KiB, each twice in a row: its bytes look random, yet deflate halves it.
std::string RandomPiecesTwice() {
  std::string s;
  for (unsigned piece = 0; s.size() < 3u << 20; ++piece) {
    const std::string random = Bytes(24 * 1024, 100 + piece);
    s += random + random;
  }
  return s;
}

// Random bytes written as base64 in lines of 76: text whose repeats add next to nothing to
// what codes for single characters make of it.
std::string Base64Lines(size_t n) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string bytes = Bytes(n / 4 * 3, 11);
  std::string s;
  for (size_t i = 0; i + 2 < bytes.size() && s.size() < n; i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) s += kDigits[v >> k & 63];
    if (s.size() % 77 == 76) s += '\n';
  }
  return s;
}

// The length of zlib's deflate of `s`, at the zip program's level, in pieces of `piece`
// bytes, each deflated alone.
size_t DeflateLengthInPieces(const std::string& s, size_t piece) {
  size_t length = 0;
  for (size_t at = 0; at == 0 || at < s.size(); at += piece) {
    const size_t n = std::min(piece, s.size() - at);
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(n)));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data() + at));
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    length += z.total_out;
    deflateEnd(&z);
  }
  return length;
}

// The name an archive gives a file: its path without the root, "/" between folders.
std::string EntryNameOf(std::string path) {
#ifdef _WIN32
  if (path.size() >= 3 && path[1] == ':') path.erase(0, 2);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return path.substr(1);
}

struct Case {
  const char* name;
  std::string contents;
};

// Each archive passes the tool's own check and is hardly larger than zlib's deflate of the
// file's blocks. The cases include the edges of the blocks and of their joints: a file that
// ends exactly at a block's end, blocks of random bytes (deflated into stored blocks, which
// end on a byte boundary) before, after and between blocks of text.
TEST(ZipProgram, TheToolsCheckPassesOnEveryArchiveItMakes) {
  const std::vector<Case> cases = {
      {"empty.mde", ""},
      {"one.mde", "x"},
      {"block.mde", Text(kBlock)},
      {"block and one.mde", Text(kBlock + 1)},
      {"text.mde", Text(20 * kBlock + 3)},
      {"random.mde", Bytes(12 * kBlock + 5)},
      {"zeros.mde", std::string(12 * kBlock, '\0')},
      {"two blocks.mde", Text(2 * kBlock)},
      {"one block of random.mde", Bytes(kBlock)},
      {"random then text.mde", Bytes(kBlock, 5) + Text(kBlock + 11)},
      {"text then random.mde", Text(kBlock) + Bytes(kBlock, 6)},
      {"text, random, text.mde", Text(kBlock - 1) + Bytes(kBlock, 7) + Text(2)},
      {"records with zero pages.mde", RecordsWithZeroPages()},
      {"pages of records.mde", PagesOfRecords()},
      {"pattern at 64 KiB.mde", PatternAt64KiB()},
      {"pattern every 20 KiB.mde", PatternEvery20KiB()},
      {"random pieces twice.mde", RandomPiecesTwice()},
      {"base64.mde", Base64Lines(3 * kBlock)},
#ifdef _WIN32
      {"toy 'library' \xC3\xBC.mde", Text(2 * kBlock + 9)},  // Windows names hold no quote
#else
      {"toy \"library\" '\xC3\xBC'.mde", Text(2 * kBlock + 9)},
#endif
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    const std::string archive = dir / "Tavrinv5.zip";
    WriteFile(file, c.contents);
    const tavrin::Useful::RunOutcome run =
        tavrin::Useful::RunAndWait({TAVRIN_ZIP_PROGRAM, {archive, file}}, 0);
    ASSERT_TRUE(run.started && run.ended) << run.failure;
    ASSERT_EQ(run.exit_code, 0u) << run.last_line;

    const tavrin::archive::ArchiveCheck check =
        tavrin::archive::CheckArchive(archive, static_cast<std::int64_t>(c.contents.size()));
    EXPECT_TRUE(check.sound) << check.problem;
    EXPECT_EQ(check.entry_name, EntryNameOf(file));
    EXPECT_EQ(check.length, c.contents.size());
    EXPECT_EQ(check.crc32,
              crc32_z(0, reinterpret_cast<const Bytef*>(c.contents.data()), c.contents.size()));

    // The blocks are deflated apart, each hardly larger than zlib's deflate of it alone
    // (libdeflate gives up a few per cent where a block packs to almost nothing); their
    // joints cost a few bytes each, and random bytes are stored, never grown.
    const size_t pieces = DeflateLengthInPieces(c.contents, kBlock);
    const size_t joints = c.contents.size() / kBlock + 1;
    const size_t most =
        std::min(pieces + pieces / 20, c.contents.size() + c.contents.size() / 1000);
    EXPECT_LE(std::filesystem::file_size(tavrin::testing::Fs(archive)),
              most + 6 * joints + 200 + 2 * std::string(c.name).size())
        << "zlib's deflate of the blocks: " << pieces << " bytes";
  }
}

// libdeflate's complete stream of `data`.
std::vector<unsigned char> CompleteStream(const std::string& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// The stream `s` ended for joining, or nothing when the joiner refuses it.
std::optional<std::vector<unsigned char>> EndedForJoining(std::vector<unsigned char> s) {
  size_t size = s.size();
  s.resize(size + tavrin::zip::kJoinMarkerRoom);
  tavrin::zip::StreamJoiner joiner;
  if (!joiner.Ready() || !joiner.EndForJoining(s.data(), &size)) return std::nullopt;
  s.resize(size);
  return s;
}

// zlib's inflate of a raw deflate stream that must end exactly where `stream` ends.
std::string InflateWhole(const std::string& stream, size_t length) {
  std::string out(length + 1, '\0');
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Streams ended for joining and one complete stream after them are one stream of all their
// data, whatever bit of its last byte each stream ends on: pieces of text of every length up
// to a few hundred bytes end on all eight, pieces of random bytes (stored) on a byte boundary,
// and an empty piece is a block of nothing.
TEST(StreamJoin, EndedStreamsAndACompleteOneAreOneStream) {
  std::mt19937 rng(9);
  std::vector<std::string> pieces;
  for (size_t n = 0; n < 300; ++n) pieces.push_back(Text(n).substr(n / 3));
  for (size_t n : {1, 17, 1000, 70000}) pieces.push_back(Bytes(n, static_cast<unsigned>(n)));
  pieces.push_back(std::string(100000, '\0'));
  pieces.push_back("");
  for (int level : {1, 6, 12}) {
    SCOPED_TRACE(level);
    std::shuffle(pieces.begin(), pieces.end(), rng);
    // Every piece is once the final one, after a run of the others ended for joining.
    for (size_t last = 0; last < pieces.size(); last += 37) {
      std::string joined, data;
      for (size_t i = 0; i <= last; ++i) {
        std::vector<unsigned char> s = CompleteStream(pieces[i], level);
        if (i < last) {
          const auto ended = EndedForJoining(s);
          ASSERT_TRUE(ended) << "piece " << i;
          s = *ended;
        }
        joined.append(s.begin(), s.end());
        data += pieces[i];
      }
      ASSERT_EQ(InflateWhole(joined, data.size()), data) << "up to piece " << last;
    }
  }
}

// What is not exactly one complete stream is refused, never joined into a stream that reads
// back as other bytes.
TEST(StreamJoin, RefusesWhatIsNotOneCompleteStream) {
  const std::vector<unsigned char> whole = CompleteStream(Text(5000), 6);
  ASSERT_TRUE(EndedForJoining(whole));
  EXPECT_FALSE(EndedForJoining({whole.begin(), whole.end() - 1})) << "cut short";
  std::vector<unsigned char> longer = whole;
  longer.push_back(0);
  EXPECT_FALSE(EndedForJoining(longer)) << "a byte after its end";
  EXPECT_FALSE(EndedForJoining({0xFF, 0xFF, 0xFF})) << "not deflate";
  EXPECT_FALSE(EndedForJoining({})) << "nothing";
  EXPECT_FALSE(EndedForJoining(*EndedForJoining(whole))) << "a stream already ended for joining";
}

// A file of `length` bytes that holds nearly nothing on the disk: "head", a hole, "tail".
void WriteSparse(const std::string& path, std::uint64_t length) {
  WriteFile(path, "head");
  std::filesystem::resize_file(tavrin::testing::Fs(path), length);
  std::fstream f(tavrin::testing::Fs(path), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(length - 4));
  f.write("tail", 4);
  ASSERT_TRUE(f.flush()) << path;
}

// The CRC-32 of that file, without reading it.
std::uint32_t SparseCrc(std::uint64_t length) {
  const std::vector<unsigned char> zeros(1 << 20, 0);
  const uLong zeros_crc = crc32_z(0, zeros.data(), zeros.size());
  uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>("head"), 4);
  std::uint64_t hole = length - 8;
  for (; hole >= zeros.size(); hole -= zeros.size()) {
    crc = crc32_combine(crc, zeros_crc, static_cast<z_off_t>(zeros.size()));
  }
  crc = crc32_z(crc, zeros.data(), static_cast<size_t>(hole));
  return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>("tail"), 4));
}

// At 0xFFFFFFFF bytes the length no longer fits its field of 32 bits (all ones marks a Zip64
// field), and one byte more needs 33 bits. tests/zip_readers.py reads the records of archives
// of these lengths, and has a reader we did not write check them.
TEST(ZipProgram, TheToolsCheckTakesTheLengthsAtTheEdgeOfZip64) {
  for (const std::uint64_t length : {std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x100000000}}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string file = dir / "large.mde";
    const std::string archive = dir / "Tavrinv5.zip";
    ASSERT_NO_FATAL_FAILURE(WriteSparse(file, length));
    const tavrin::Useful::RunOutcome run =
        tavrin::Useful::RunAndWait({TAVRIN_ZIP_PROGRAM, {archive, file}}, 0);
    ASSERT_TRUE(run.started && run.ended) << run.failure;
    ASSERT_EQ(run.exit_code, 0u) << run.last_line;
    const tavrin::archive::ArchiveCheck check =
        tavrin::archive::CheckArchive(archive, static_cast<std::int64_t>(length));
    EXPECT_TRUE(check.sound) << check.problem;
    EXPECT_EQ(check.length, length);
    EXPECT_EQ(check.crc32, SparseCrc(length));
  }
}

}  // namespace
