/*
 * Builds a table of zip archives in memory, sound ones and ones damaged in a chosen place, from
 * two sound archives given as bytes. Each input is parsed into a struct of header fields, small
 * helpers change copies of that struct, and it is written out again with record positions computed
 * afresh, so a change in one place does not disturb the others. The packed data is also inflated
 * and deflated anew, to get streams with and without a final block. Helpers take the parsed
 * archive by value, so the cases share no changes. Input that does not have the needed form ends
 * in a std::runtime_error.
 */
#include "tests/support/damaged_archives.h"

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>

namespace tavrin::testing {

namespace {

// In a 32-bit size or offset field this value tells a reader to look in the Zip64 records for the
// real one.
constexpr std::uint32_t kMax32 = 0xffffffffu;
// Bit 11 of a header's flags: the name is in UTF-8.
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::size_t kPiece = 1 << 20;  // the zip program's block

// Reads a little-endian number by going from its last byte to its first: the bytes 50 4b 03 04
// give 0x04034b50. The bounds are tested before a byte is read, so a short input throws.
std::uint64_t Get(const std::string& b, std::size_t at, int width) {
  if (at + width > b.size()) throw std::runtime_error("not an archive the table can take");
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
// Appends the low `width` bytes of `v`, lowest first, and drops what lies above them: 0x0800 in 2
// bytes becomes 00 08.
void Put(std::string& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// An archive of one entry, field by field, written again with its offsets and lengths made to
// fit (unless a case puts one wrong on purpose).
struct Archive {
  // The local header.
  std::uint16_t version = 20, flags = 0, method = 8;
  std::uint32_t time_date = 0, crc = 0;
  // Held in 64 bits because the Zip64 form writes them in 8 bytes; the plain form keeps their low
  // 32 bits. They are separate from data.size(), so a case can make them disagree with the data.
  std::uint64_t packed = 0, length = 0;
  // `extra` leaves out the Zip64 field, which Bytes puts before it when `zip64` is set.
  std::string name, extra;
  std::string data;
  std::string descriptor;  // what stands between the data and the directory
  // The directory's header.
  std::uint16_t made_by = 0, cd_version = 20, cd_flags = 0, cd_method = 8;
  // The directory repeats these values of the local header in fields of its own, so that a case
  // can change one side and leave the other.
  std::uint32_t cd_time_date = 0, cd_crc = 0;
  std::uint64_t cd_packed = 0, cd_length = 0;
  std::string cd_name, cd_extra;
  // Disks count from 0 in the records, so 1 here means disk 2.
  std::uint16_t cd_disk = 0, internal = 0;
  // `local_at` is not read by Parse: the one local header stands at the start of the archive, so
  // its offset is 0.
  std::uint32_t external = 0, local_at = 0;
  // The end records; with `zip64`, the sizes are in Zip64 fields and a Zip64 end record and
  // its locator stand before the end record.
  bool zip64 = false;
  std::uint16_t end_disk = 0;
  std::uint32_t zip64_end_disk = 0, locator_disk = 0, locator_disks = 1;
  // Added to the true offset of the Zip64 end record and of the directory when they are written; 0
  // leaves them right, 1 points one byte too far.
  std::int64_t locator_off_by = 0, directory_off_by = 0;

  // Takes an archive whose local header is at offset 0 and whose end record is its last 22 bytes,
  // so one with an archive comment does not fit. Sizes are read from the 32-bit fields alone, and
  // the fields for the Zip64 form and for wrong disks or offsets keep their defaults.
  static Archive Parse(const std::string& b) {
    Archive a;
    if (Get(b, 0, 4) != 0x04034b50) throw std::runtime_error("no local header");
    a.version = static_cast<std::uint16_t>(Get(b, 4, 2));
    a.flags = static_cast<std::uint16_t>(Get(b, 6, 2));
    a.method = static_cast<std::uint16_t>(Get(b, 8, 2));
    a.time_date = static_cast<std::uint32_t>(Get(b, 10, 4));
    a.crc = static_cast<std::uint32_t>(Get(b, 14, 4));
    a.packed = Get(b, 18, 4);
    a.length = Get(b, 22, 4);
    const std::size_t name = Get(b, 26, 2), extra = Get(b, 28, 2);
    a.name = b.substr(30, name);
    a.extra = b.substr(30 + name, extra);
    // The data is cut by the local header's packed size, which therefore has to be filled in there
    // and not only in a data descriptor.
    a.data = b.substr(30 + name + extra, a.packed);
    const std::size_t end = b.size() - 22;
    if (Get(b, end, 4) != 0x06054b50) throw std::runtime_error("no end record");
    // The directory is found through the end record, not by adding up the local sizes, so anything
    // between the data and the directory shows up as `descriptor`.
    const std::size_t c = Get(b, end + 16, 4);
    if (Get(b, c, 4) != 0x02014b50) throw std::runtime_error("no directory");
    a.made_by = static_cast<std::uint16_t>(Get(b, c + 4, 2));
    a.cd_version = static_cast<std::uint16_t>(Get(b, c + 6, 2));
    a.cd_flags = static_cast<std::uint16_t>(Get(b, c + 8, 2));
    a.cd_method = static_cast<std::uint16_t>(Get(b, c + 10, 2));
    a.cd_time_date = static_cast<std::uint32_t>(Get(b, c + 12, 4));
    a.cd_crc = static_cast<std::uint32_t>(Get(b, c + 16, 4));
    a.cd_packed = Get(b, c + 20, 4);
    a.cd_length = Get(b, c + 24, 4);
    const std::size_t cd_name = Get(b, c + 28, 2), cd_extra = Get(b, c + 30, 2);
    a.cd_disk = static_cast<std::uint16_t>(Get(b, c + 34, 2));
    a.internal = static_cast<std::uint16_t>(Get(b, c + 36, 2));
    a.external = static_cast<std::uint32_t>(Get(b, c + 38, 4));
    a.cd_name = b.substr(c + 46, cd_name);
    a.cd_extra = b.substr(c + 46 + cd_name, cd_extra);
    // Empty when the directory follows the data directly; DamagedArchives relies on this to refuse
    // inputs with something in between.
    a.descriptor = b.substr(30 + name + extra + a.packed, c - (30 + name + extra + a.packed));
    return a;
  }

  // Lengths of names and extra fields and the positions of records come from what is really
  // written, while the CRC-32s and the sizes of the data are taken from the fields as they stand.
  // A case can thus misstate a size and still have the directory found.
  std::string Bytes() const {
    // The Zip64 extra field: its id, the 16 bytes that follow, then the two sizes. The length
    // comes before the packed size here, the reverse of their order in the 32-bit header fields.
    const auto zip64_field = [](std::uint64_t length, std::uint64_t packed) {
      std::string f;
      Put(f, 0x0001, 2);
      Put(f, 16, 2);
      Put(f, length, 8);
      Put(f, packed, 8);
      return f;
    };
    std::string out;
    const std::string local_extra = zip64 ? zip64_field(length, packed) + extra : extra;
    Put(out, 0x04034b50, 4);
    for (std::uint64_t v : {version, flags, method}) Put(out, v, 2);
    Put(out, time_date, 4);
    Put(out, crc, 4);
    Put(out, zip64 ? kMax32 : packed, 4);
    Put(out, zip64 ? kMax32 : length, 4);
    Put(out, name.size(), 2);
    Put(out, local_extra.size(), 2);
    out += name + local_extra + data + descriptor;

    // Taken after the local part is complete, so a longer name, extra field or descriptor moves
    // the directory's recorded offset with it.
    const std::size_t directory_at = out.size();
    const std::string directory_extra =
        zip64 ? zip64_field(cd_length, cd_packed) + cd_extra : cd_extra;
    Put(out, 0x02014b50, 4);
    for (std::uint64_t v : {made_by, cd_version, cd_flags, cd_method}) Put(out, v, 2);
    Put(out, cd_time_date, 4);
    Put(out, cd_crc, 4);
    Put(out, zip64 ? kMax32 : cd_packed, 4);
    Put(out, zip64 ? kMax32 : cd_length, 4);
    Put(out, cd_name.size(), 2);
    Put(out, directory_extra.size(), 2);
    Put(out, 0, 2);  // comment
    Put(out, cd_disk, 2);
    Put(out, internal, 2);
    Put(out, external, 4);
    Put(out, local_at, 4);
    out += cd_name + directory_extra;
    // Has to be taken before the Zip64 records are appended, since they do not count as part of
    // the directory.
    const std::size_t directory_size = out.size() - directory_at;

    if (zip64) {
      const std::size_t record_at = out.size();
      Put(out, 0x06064b50, 4);
      // The size of the rest of this record, without the signature and this field: 2 + 2 + 4 + 4 +
      // 8 + 8 + 8 + 8 = 44.
      Put(out, 44, 8);
      Put(out, made_by, 2);
      Put(out, 45, 2);
      Put(out, zip64_end_disk, 4);
      Put(out, 0, 4);  // the directory's disk
      // The number of entries on this disk, then the number in all.
      Put(out, 1, 8);
      Put(out, 1, 8);
      Put(out, directory_size, 8);
      Put(out, directory_at, 8);
      Put(out, 0x07064b50, 4);
      Put(out, locator_disk, 4);
      // The locator follows the record directly, and a reader finds the record through this
      // offset; with `locator_off_by` at 1 it would look for the signature one byte too late.
      Put(out, record_at + locator_off_by, 8);
      Put(out, locator_disks, 4);
    }
    Put(out, 0x06054b50, 4);
    Put(out, end_disk, 2);
    Put(out, 0, 2);  // the directory's disk
    // In Zip64 form the counts, the size and the offset are all set to their largest value, which
    // sends the reader to the Zip64 end record.
    Put(out, zip64 ? 0xffff : 1, 2);
    Put(out, zip64 ? 0xffff : 1, 2);
    Put(out, zip64 ? kMax32 : directory_size, 4);
    // `directory_off_by` acts only in the plain form; the Zip64 end record holds the true offset.
    Put(out, zip64 ? kMax32 : directory_at + directory_off_by, 4);
    Put(out, 0, 2);  // comment
    return out;
  }
};

// Inflates a raw deflate stream, 64 KiB of output at a time. A stream that stops early makes
// inflate return Z_BUF_ERROR once it can get no further, which ends the loop and leads to the
// throw below.
std::string Inflated(const std::string& deflated) {
  z_stream z{};
  // Negative window bits mean a raw stream without zlib's header and check sum, which is what a
  // zip entry holds.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2");
  std::string out;
  char chunk[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // Appended before `rc` is looked at, because the call that reports the end of the stream can
    // also give the last bytes.
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  // Released before the result is judged, so the throw leaves nothing allocated by zlib behind.
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("the sound archive does not inflate");
  return out;
}

// `content` deflated again in pieces of the zip program's size, each ended by an empty stored
// block; `final_block` ends the stream as a stream must end, with a final (empty) block.
std::string DeflatedInPieces(const std::string& content, bool final_block) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Each piece gets a single deflate call with no loop to drain output, so the buffer must hold
  // the whole stream from the start. deflateBound does not reckon with the flushes, hence 16 bytes
  // more for each piece: 2.5 MiB of content adds (2 + 2) * 16 = 64.
  std::string out(deflateBound(&z, content.size()) + (content.size() / kPiece + 2) * 16, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  for (std::size_t at = 0; at < content.size(); at += kPiece) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + at));
    // The last piece may be short: 2.5 MiB goes in as 1048576, 1048576 and 524288 bytes.
    z.avail_in = static_cast<uInt>(std::min(kPiece, content.size() - at));
    // A sync flush brings out all input so far and ends on a byte boundary with an empty stored
    // block, but keeps the window, so later pieces can still refer back to earlier ones.
    deflate(&z, Z_SYNC_FLUSH);
  }
  // Left out, the stream still gives back every byte of the content, but no block is marked as the
  // last and inflate never returns Z_STREAM_END.
  if (final_block) deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Both packed sizes follow the new data, but the CRC-32 and length stay, so `data` has to inflate
// to the same content for the archive to remain sound.
Archive WithData(Archive a, std::string data) {
  a.data = std::move(data);
  a.packed = a.cd_packed = a.data.size();
  return a;
}

// The sizes after the data, in a data descriptor (with its signature or without), as a
// program that writes to a pipe puts them; the local header keeps zeros in their place, or
// its values too.
Archive WithDescriptor(Archive a, bool signature = true, bool local_values = false) {
  // Bit 3 in the flags announces a data descriptor; it is set in both headers so that they agree.
  a.flags |= 8;
  a.cd_flags |= 8;
  a.descriptor.clear();
  if (signature) Put(a.descriptor, 0x08074b50, 4);
  // The values come from the directory's fields, and are copied now: a case that changes a
  // directory field afterwards leaves the descriptor with the old value.
  Put(a.descriptor, a.cd_crc, 4);
  Put(a.descriptor, a.cd_packed, 4);
  Put(a.descriptor, a.cd_length, 4);
  // Only the local header is zeroed; a reader then learns the sizes from the directory or the
  // descriptor.
  if (!local_values) a.crc = 0, a.packed = 0, a.length = 0;
  return a;
}
// The descriptor's field at `at` (0 CRC-32, 4 packed size, 8 length), one more.
Archive DescriptorOneMore(Archive a, std::size_t at) {
  // Counted from the end, since the three fields are the last 12 bytes with or without a
  // signature. With one, the descriptor has 16 bytes and the packed size (`at` 4) is at 16 - 12 +
  // 4 = 8.
  const std::size_t p = a.descriptor.size() - 12 + at;
  Archive b = a;
  b.descriptor.resize(p);
  // Written over the cut end as 4 bytes, so the descriptor keeps its size and the directory does
  // not move.
  Put(b.descriptor, Get(a.descriptor, p, 4) + 1, 4);
  b.descriptor += a.descriptor.substr(p + 4);
  return b;
}

// An Info-ZIP Unicode path field that gives `name` as the file's name. It carries the CRC-32 of
// the name in the header it belongs to, and a reader is to ignore the field when that does not
// match.
std::string UnicodePathField(const std::string& name, const std::string& header_name) {
  std::string f;
  Put(f, 0x7075, 2);
  // The 5 bytes are the field's version (1) and the CRC-32 (4); a name of 8 bytes makes 13.
  Put(f, 5 + name.size(), 2);
  f.push_back(1);
  Put(f, crc32_z(0, reinterpret_cast<const Bytef*>(header_name.data()), header_name.size()), 4);
  return f + name;
}

Archive Zip64(Archive a) {
  a.zip64 = true;
  // Zip64 needs a reader of version 4.5, written as 45.
  a.version = a.cd_version = 45;
  return a;
}

// The same name with its last letter another.
std::string OtherName(std::string name) {
  // The result always differs and is as long as before, so no record moves: a name ending in "e"
  // gets "f", and one with any other ending gets "e". The name must not be empty.
  name.back() = name.back() == 'e' ? 'f' : 'e';
  return name;
}

}  // namespace

std::vector<DamagedArchive> DamagedArchives(const std::string& pieces, const std::string& small) {
  const Archive p = Archive::Parse(pieces);
  const Archive s = Archive::Parse(small);
  // The cases need sizes in the local header and data that can be inflated. `small` must also
  // carry the UTF-8 flag, because one case takes that flag from its local header; without it the
  // case would change nothing.
  if (!p.descriptor.empty() || !s.descriptor.empty() || p.method != 8 || s.method != 8 ||
      (s.flags & kUtf8Flag) == 0) {
    throw std::runtime_error("the table needs two deflated archives as the zip program writes");
  }
  const std::string content = Inflated(p.data);
  const std::string small_content = Inflated(s.data);
  const std::string directory = "its directory does not match the file it holds";
  const std::string packed_damaged = "its packed data is damaged";
  using Change = std::function<void(Archive&)>;
  // Changes a copy, so `p` and `s` stay sound for the next case. The change comes after helpers
  // such as WithDescriptor have run, so it reaches just the field it names.
  const auto of = [](Archive a, const Change& change) {
    change(a);
    return a.Bytes();
  };

  // A row holds what was done, the bytes, whether the archive is sound, and the problem text.
  // check_archive names its files by position, so a row put in the middle renumbers those after
  // it.
  std::vector<DamagedArchive> table = {
      // Sound: the makings of the damage below change nothing else.
      {"sound: the zip program's archive of several pieces", pieces, true, ""},
      {"sound: the zip program's archive of a non-ASCII name", small, true, ""},
      {"sound: written again field by field", p.Bytes(), true, ""},
      {"sound: deflated again in pieces", WithData(p, DeflatedInPieces(content, true)).Bytes(),
       true, ""},
      {"sound: with a data descriptor", WithDescriptor(p).Bytes(), true, ""},
      {"sound: with a data descriptor without its signature", WithDescriptor(p, false).Bytes(),
       true, ""},
      {"sound: with a data descriptor and the local header's values",
       WithDescriptor(p, true, true).Bytes(), true, ""},
      {"sound: in Zip64 form", Zip64(p).Bytes(), true, ""},
      {"sound: a Unicode path field that names the file as the header does",
       of(p, [](Archive& a) { a.cd_extra += UnicodePathField(a.cd_name, a.cd_name); }), true, ""},

      // The deflate stream without its final block: every byte is there, and the stream
      // never ends. Side by side, the pieces are the segments.
      {"the final block missing, in pieces", WithData(p, DeflatedInPieces(content, false)).Bytes(),
       false, packed_damaged},
      {"the final block missing, in one piece",
       WithData(s, DeflatedInPieces(small_content, false)).Bytes(), false, packed_damaged},
      {"the final block missing, with a data descriptor",
       WithDescriptor(WithData(p, DeflatedInPieces(content, false))).Bytes(), false, ""},

      // CRC-32.
      {"the directory's CRC-32 not the local header's", of(p, [](Archive& a) { a.cd_crc ^= 1; }),
       false, directory},
      {"the local header's CRC-32 not the directory's", of(p, [](Archive& a) { a.crc ^= 1; }),
       false, "its content does not match its check sum (CRC-32)"},
      {"the directory's CRC-32 not the data descriptor's",
       of(WithDescriptor(p), [](Archive& a) { a.cd_crc ^= 1; }), false, ""},
      {"the data descriptor's CRC-32 not the directory's",
       DescriptorOneMore(WithDescriptor(p), 0).Bytes(), false,
       "its content does not match its check sum (CRC-32)"},
      {"the local header's own CRC-32 beside a data descriptor not the directory's",
       of(WithDescriptor(p, true, true), [](Archive& a) { a.crc ^= 1; }), false, directory},

      // Sizes.
      {"the directory's packed size not the local header's",
       of(p, [](Archive& a) { a.cd_packed += 1; }), false, directory},
      {"the local header's packed size not the directory's",
       of(p, [](Archive& a) { a.packed += 1; }), false,
       "its packed data does not have the recorded size"},
      {"the directory's length not the local header's", of(p, [](Archive& a) { a.cd_length += 1; }),
       false, directory},
      {"the local header's length not the directory's", of(p, [](Archive& a) { a.length += 1; }),
       false, "its content does not have the recorded length"},
      {"the directory's length in its Zip64 field not the local header's",
       of(Zip64(p), [](Archive& a) { a.cd_length += 1; }), false, directory},
      {"the data descriptor's packed size not the directory's",
       DescriptorOneMore(WithDescriptor(p), 4).Bytes(), false, ""},
      {"the data descriptor's length not the directory's",
       DescriptorOneMore(WithDescriptor(p), 8).Bytes(), false, ""},
      {"the local header's own packed size beside a data descriptor not the directory's",
       of(WithDescriptor(p, true, true), [](Archive& a) { a.packed += 1; }), false, ""},
      {"the local header's own length beside a data descriptor not the directory's",
       of(WithDescriptor(p, true, true), [](Archive& a) { a.length += 1; }), false, directory},

      // The name.
      {"the directory's name not the local header's",
       of(p, [](Archive& a) { a.cd_name = OtherName(a.cd_name); }), false, directory},
      {"the local header's name not the directory's",
       of(p, [](Archive& a) { a.name = OtherName(a.name); }), false, directory},
      {"the UTF-8 flag of a non-ASCII name in the directory only",
       of(s, [](Archive& a) { a.flags &= ~kUtf8Flag; }), false, directory},
      {"the headers' names not the same, their Unicode path fields the same",
       of(p,
          [](Archive& a) {
            // The local name has to change first: the field on the next line takes the CRC-32 of
            // the changed name, and with the old one it would not belong to its header. Both
            // fields then give the directory's name, while the plain names differ.
            a.name = OtherName(a.name);
            a.extra += UnicodePathField(a.cd_name, a.name);
            a.cd_extra += UnicodePathField(a.cd_name, a.cd_name);
          }),
       false, directory},
      {"a Unicode path field in the directory that names another file",
       of(p, [](Archive& a) { a.cd_extra += UnicodePathField(OtherName(a.cd_name), a.cd_name); }),
       false, directory},

      // The method.
      {"the directory's method stored, the local header's deflated",
       of(p, [](Archive& a) { a.cd_method = 0; }), false, directory},
      {"the local header's method stored, the directory's deflated",
       of(p, [](Archive& a) { a.method = 0; }), false, ""},

      // The flags.
      {"the directory's entry encrypted, the local header's not",
       of(p, [](Archive& a) { a.cd_flags |= 1; }), false, directory},
      {"a data descriptor in the directory's flags only",
       of(p, [](Archive& a) { a.cd_flags |= 8; }), false, directory},
      {"a data descriptor in the local header's flags only",
       of(WithDescriptor(p, true, true), [](Archive& a) { a.cd_flags &= ~8; }), false, directory},
      {"the UTF-8 flag of an ASCII name in the directory only",
       of(p, [](Archive& a) { a.cd_flags |= kUtf8Flag; }), false, directory},

      // Where the records point.
      {"the directory pointing past the local header", of(p, [](Archive& a) { a.local_at = 1; }),
       false, directory},
      {"the end record pointing past the directory",
       of(p, [](Archive& a) { a.directory_off_by = 1; }), false,
       "its end record does not point at its directory"},

      // What the directory asks of a reader, and the disks.
      {"the directory asking for zip version 6.4", of(p, [](Archive& a) { a.cd_version = 64; }),
       false, "it asks for a reader of zip version 6.4, which other zip programs cannot read"},
      {"the entry on disk 2", of(p, [](Archive& a) { a.cd_disk = 1; }), false, directory},
      {"the end record on disk 2", of(p, [](Archive& a) { a.end_disk = 1; }), false,
       "its end record is damaged"},
      {"the Zip64 end record on disk 2", of(Zip64(p), [](Archive& a) { a.zip64_end_disk = 1; }),
       false, "its end record is damaged"},
      {"the Zip64 locator naming disk 2", of(Zip64(p), [](Archive& a) { a.locator_disk = 1; }),
       false, "its end record is damaged"},
      {"the Zip64 locator counting 2 disks", of(Zip64(p), [](Archive& a) { a.locator_disks = 2; }),
       false, "its end record is damaged"},
      {"the Zip64 locator pointing past its record",
       of(Zip64(p), [](Archive& a) { a.locator_off_by = 1; }), false, "its end record is damaged"},
  };
  return table;
}

}  // namespace tavrin::testing
