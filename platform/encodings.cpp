/*
 * Turns a file's bytes into UTF-8 text and back without losing what the encoding cannot express
 * neatly. EncodingOf picks the encoding by the leading mark, DecodeFileText fills a FileText with
 * it, and EncodeFileText reverses the step from that same record. InEncoding moves a text to
 * another encoding before it is written. Unpaired UTF-16 halves travel through the UTF-8 text in
 * three-byte form, which AppendUtf8 writes and NextCodePoint reads back on request.
 */
#include "platform/encodings.h"

#include <cstdint>

#include "platform/characters.h"

namespace tavrin::platform {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

std::string DecodeUtf16(std::string_view bytes, bool little_endian) {
  const auto unit = [&](size_t k) {
    const auto lo = static_cast<unsigned char>(bytes[k + (little_endian ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[k + (little_endian ? 1 : 0)]);
    return static_cast<std::uint32_t>(lo | (hi << 8));
  };
  std::string out;
  out.reserve(bytes.size());
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
    std::uint32_t c = unit(k);
    // A high half joins the next unit only when that unit is complete and a low half; otherwise it
    // is kept alone. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step
    // of 2 skips the low half.
    if (c >= 0xD800 && c <= 0xDBFF && k + 3 < bytes.size()) {
      const std::uint32_t low = unit(k + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        k += 2;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::optional<std::string> EncodeUtf16(std::string_view text, bool little_endian) {
  std::string out;
  out.reserve(text.size() * 2);
  const auto put = [&](std::uint32_t u) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    out.push_back(little_endian ? lo : hi);
    out.push_back(little_endian ? hi : lo);
  };
  for (size_t i = 0; i < text.size();) {
    const std::optional<std::uint32_t> c = NextCodePoint(text, i, true);
    // One stray byte fails the whole text, so no partly encoded result gets out.
    if (!c) return std::nullopt;
    if (*c >= 0x10000) {
      put(0xD800 + ((*c - 0x10000) >> 10));
      put(0xDC00 + ((*c - 0x10000) & 0x3FF));
    } else {
      put(*c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::uint32_t> NextCodePoint(std::string_view s, size_t& i, bool halves) {
  const size_t n = CharacterLength(s, i);
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (n == 1 && b(0) >= 0x80) {
    // CharacterLength rejects surrogates, so they arrive here as a stray ED. A second byte from A0
    // to BF limits the result to D800 to DFFF: ED A0 80 gives 0xD000 | 0x20 << 6 = 0xD800.
    if (halves && b(0) == 0xED && i + 2 < s.size() && (b(1) & 0xE0) == 0xA0 &&
        (b(2) & 0xC0) == 0x80) {
      const std::uint32_t c = 0xD000 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
      i += 3;
      return c;
    }
    return std::nullopt;
  }
  const std::uint32_t c = DecodeUtf8(s.substr(i, n));
  i += n;
  return c;
}

FileEncoding EncodingOf(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LEMark)) return FileEncoding::kUtf16LE;
  if (bytes.starts_with(kUtf16BEMark)) return FileEncoding::kUtf16BE;
  if (bytes.starts_with(kUtf8Mark)) return FileEncoding::kUtf8;
  return UnmarkedFileEncoding(bytes);
}

FileText DecodeFileText(std::string bytes) {
  FileText file;
  file.encoding = EncodingOf(bytes);
  switch (file.encoding) {
    case FileEncoding::kUtf8:
      file.text = std::move(bytes);
      break;
    case FileEncoding::kAnsi:
      file.text = AnsiToUtf8(bytes);
      break;
    case FileEncoding::kUtf16LE:
    case FileEncoding::kUtf16BE: {
      std::string_view units = std::string_view(bytes).substr(2);
      // With bytes FF FE 41 00 42 the text is "A" and the last 42 goes to trailing, which
      // EncodeFileText appends again after the units.
      if (units.size() % 2 != 0) {
        file.trailing.assign(1, units.back());
        units.remove_suffix(1);
      }
      file.text = DecodeUtf16(units, file.encoding == FileEncoding::kUtf16LE);
      break;
    }
  }
  return file;
}

std::optional<std::string> EncodeFileText(const FileText& file) {
  switch (file.encoding) {
    case FileEncoding::kUtf8:
      // Without its mark, a file of other bytes than UTF-8 would be read in the code page.
      if (!file.text.starts_with(kUtf8Mark) && !IsWellFormedUtf8(file.text)) return std::nullopt;
      return file.text;
    case FileEncoding::kAnsi:
      return Utf8ToAnsi(file.text);
    case FileEncoding::kUtf16LE:
    case FileEncoding::kUtf16BE: {
      const bool little = file.encoding == FileEncoding::kUtf16LE;
      std::optional<std::string> units = EncodeUtf16(file.text, little);
      if (!units) return std::nullopt;
      return std::string(little ? kUtf16LEMark : kUtf16BEMark) + *units + file.trailing;
    }
  }
  return file.text;
}

FileText InEncoding(const FileText& file, FileEncoding encoding) {
  const auto is_utf16 = [](FileEncoding e) {
    return e == FileEncoding::kUtf16LE || e == FileEncoding::kUtf16BE;
  };
  FileText changed;
  changed.encoding = encoding;
  changed.text = file.text;
  // Only a UTF-8 file keeps its mark in the text, so the same three bytes at the start of any
  // other text are content and stay.
  const bool marked = file.encoding == FileEncoding::kUtf8 && file.text.starts_with(kUtf8Mark);
  if (marked) changed.text.erase(0, kUtf8Mark.size());
  // The check also catches unpaired halves from a UTF-16 file, as their three-byte form is not
  // well-formed; without the mark EncodeFileText would refuse such a text.
  if (encoding == FileEncoding::kUtf8 && (marked || !IsWellFormedUtf8(changed.text))) {
    changed.text.insert(0, kUtf8Mark);
  }
  if (is_utf16(encoding) && is_utf16(file.encoding)) changed.trailing = file.trailing;
  return changed;
}

}  // namespace tavrin::platform
