#include "zip/zip_format.h"

#include <vector>

#include "platform/characters.h"

namespace tavrin::zip {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kTimestampExtraId = 0x5455;
constexpr std::uint16_t kUtf8Flag = 0x0800;
// Made by: a Unix host (so that readers take the name's bytes as they are), format 6.3.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 63;
constexpr std::uint16_t kVersionStored = 10;
constexpr std::uint16_t kVersionDeflated = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// External attributes: an ordinary file, readable by all, writable by its owner.
constexpr std::uint32_t kExternalAttributes = 0100644u << 16;

void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t Field32(std::uint64_t v) {
  return v >= kZip64Limit ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

bool HasTimestamp(const Entry& e) {
  return e.unix_mtime && *e.unix_mtime >= 0 && *e.unix_mtime <= 0x7FFFFFFF;
}

// The extended timestamp field: the modification time in seconds since 1970, UTC.
void PutTimestamp(std::string& out, const Entry& e) {
  if (!HasTimestamp(e)) return;
  Put16(out, kTimestampExtraId);
  Put16(out, 5);
  out.push_back(1);  // the modification time is present
  Put32(out, static_cast<std::uint32_t>(*e.unix_mtime));
}

bool CentralNeedsZip64(const Entry& e) {
  return e.uncompressed_size >= kZip64Limit || e.compressed_size >= kZip64Limit;
}

std::uint16_t VersionNeeded(const Entry& e) {
  if (e.zip64_local || CentralNeedsZip64(e)) return kVersionZip64;
  return e.method == kMethodStored ? kVersionStored : kVersionDeflated;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); i += platform::CharacterLength(text, i)) {
    if (platform::IsStrayByte(text, i)) return false;
  }
  return true;
}

std::uint16_t Flags(const Entry& e) {
  bool ascii = true;
  for (unsigned char c : e.name) ascii = ascii && c < 0x80;
  return !ascii && IsUtf8(e.name) ? kUtf8Flag : 0;
}

// The fields both headers share, from the version needed to the name's length.
void PutCommon(std::string& out, const Entry& e, std::uint32_t compressed,
               std::uint32_t uncompressed) {
  Put16(out, VersionNeeded(e));
  Put16(out, Flags(e));
  Put16(out, e.method);
  Put32(out, DosDateTime(e.modified));
  Put32(out, e.crc32);
  Put32(out, compressed);
  Put32(out, uncompressed);
  Put16(out, static_cast<std::uint32_t>(e.name.size()));
}

}  // namespace

std::string EntryName(std::string_view path, bool backslash_separates) {
  auto is_separator = [&](char c) { return c == '/' || (backslash_separates && c == '\\'); };
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    std::size_t j = i;
    while (j < path.size() && !is_separator(path[j])) ++j;
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j;
  }
  std::size_t first = 0;
  if (backslash_separates) {
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    const bool unc = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
    if (drive) {
      // "C:" or "C:name": the drive goes, a name written against it stays.
      parts[0].remove_prefix(2);
      if (parts[0].empty()) first = 1;
    } else if (unc) {
      first = std::min<std::size_t>(2, parts.size());  // the server and its share
    }
  }
  std::string name;
  for (std::size_t k = first; k < parts.size(); ++k) {
    if (parts[k].empty() || parts[k] == "." || parts[k] == "..") continue;
    if (!name.empty()) name += '/';
    name += parts[k];
  }
  return name;
}

std::uint32_t DosDateTime(const LocalTime& t) {
  if (t.year < 1980) return (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00:00
  if (t.year > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  const std::uint32_t date =
      static_cast<std::uint32_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  const std::uint32_t time =
      static_cast<std::uint32_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return date << 16 | time;
}

bool LocalHeader(const Entry& e, std::string* out) {
  if (!e.zip64_local && CentralNeedsZip64(e)) return false;
  std::string h;
  Put32(h, kLocalSignature);
  if (e.zip64_local) {
    PutCommon(h, e, 0xFFFFFFFFu, 0xFFFFFFFFu);
  } else {
    PutCommon(h, e, static_cast<std::uint32_t>(e.compressed_size),
              static_cast<std::uint32_t>(e.uncompressed_size));
  }
  Put16(h, (e.zip64_local ? 20 : 0) + (HasTimestamp(e) ? 9 : 0));
  h += e.name;
  if (e.zip64_local) {
    Put16(h, kZip64ExtraId);
    Put16(h, 16);
    Put64(h, e.uncompressed_size);
    Put64(h, e.compressed_size);
  }
  PutTimestamp(h, e);
  *out = std::move(h);
  return true;
}

std::string CentralDirectory(const Entry& e, std::uint64_t central_offset) {
  std::string zip64;  // the Zip64 extra: only the fields that do not fit their own
  if (e.uncompressed_size >= kZip64Limit) Put64(zip64, e.uncompressed_size);
  if (e.compressed_size >= kZip64Limit) Put64(zip64, e.compressed_size);

  std::string c;
  Put32(c, kCentralSignature);
  Put16(c, kVersionMadeBy);
  PutCommon(c, e, Field32(e.compressed_size), Field32(e.uncompressed_size));
  const std::size_t extra = (zip64.empty() ? 0 : 4 + zip64.size()) + (HasTimestamp(e) ? 9 : 0);
  Put16(c, static_cast<std::uint32_t>(extra));
  Put16(c, 0);  // comment
  Put16(c, 0);  // disk
  Put16(c, 0);  // internal attributes
  Put32(c, kExternalAttributes);
  Put32(c, 0);  // the local header's offset
  c += e.name;
  if (!zip64.empty()) {
    Put16(c, kZip64ExtraId);
    Put16(c, static_cast<std::uint32_t>(zip64.size()));
    c += zip64;
  }
  PutTimestamp(c, e);

  const std::uint64_t central_size = c.size();
  const std::uint64_t central_end = central_offset + central_size;
  if (central_offset >= kZip64Limit) {
    Put32(c, kZip64EndSignature);
    Put64(c, 44);  // the record's length after this field
    Put16(c, kVersionMadeBy);
    Put16(c, kVersionZip64);
    Put32(c, 0);  // this disk
    Put32(c, 0);  // the disk of the central directory
    Put64(c, 1);  // entries on this disk
    Put64(c, 1);  // entries in all
    Put64(c, central_size);
    Put64(c, central_offset);
    Put32(c, kZip64LocatorSignature);
    Put32(c, 0);  // the disk of the Zip64 end record
    Put64(c, central_end);
    Put32(c, 1);  // disks in all
  }
  Put32(c, kEndSignature);
  Put16(c, 0);  // this disk
  Put16(c, 0);  // the disk of the central directory
  Put16(c, 1);  // entries on this disk
  Put16(c, 1);  // entries in all
  Put32(c, static_cast<std::uint32_t>(central_size));
  Put32(c, Field32(central_offset));
  Put16(c, 0);  // comment
  return c;
}

}  // namespace tavrin::zip
