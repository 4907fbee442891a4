#include "platform/profile.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/characters.h"
#include "platform/encodings.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tavrin::platform {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The blanks trimmed around names and values: space, tab, vertical tab and form feed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The end-of-file mark of old editors; a run of it at the very end of a file is not text.
constexpr char kEndOfFileMark = '\x1A';

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One line of the file, as byte offsets into it.
struct Line {
  size_t begin = 0;         // first byte of the line
  size_t end = 0;           // end of its text: before its line end
  size_t next = 0;          // start of the following line
  bool terminated = false;  // whether a line end follows the text
};

enum class Kind { kBlank, kComment, kSection, kKey, kOther };

struct Entry {
  Kind kind = Kind::kBlank;
  std::string_view text;   // the whole line, trimmed
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
  size_t equals = 0;       // offset of the "=" of a key line in the file
};

// Walks the lines of a file's text in one pass. A byte-order mark at the start is skipped, and
// so is a run of end-of-file marks at the end. A line ends at LF, at CR LF, at a CR alone, or
// at CR CR LF (the line end of a CR LF file whose line ends were converted once more). A line
// is read up to its first NUL byte, should it hold one.
class LineWalker {
 public:
  explicit LineWalker(std::string_view file) : file_(file) {
    if (file_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
    end_ = file_.find_last_not_of(kEndOfFileMark);
    end_ = end_ == std::string_view::npos ? 0 : end_ + 1;
    if (end_ < pos_) end_ = pos_;
  }

  // Where the text ends: before the end-of-file marks that close the file.
  size_t End() const { return end_; }

  bool Next(Line& line) {
    if (pos_ >= end_) return false;
    line.begin = pos_;
    const size_t brk = file_.substr(0, end_).find_first_of("\r\n", pos_);
    if (brk == std::string_view::npos) {
      line.end = end_;
      line.next = end_;
      line.terminated = false;
    } else {
      line.end = brk;
      line.next = brk + 1;
      if (file_[brk] == '\r') {
        if (file_.substr(brk + 1, 1) == "\n") {
          line.next = brk + 2;
        } else if (file_.substr(brk + 1, 2) == "\r\n") {
          line.next = brk + 3;
        }
      }
      line.terminated = true;
    }
    pos_ = line.next;
    return true;
  }

  Entry Classify(const Line& line) const {
    Entry e;
    std::string_view raw = file_.substr(line.begin, line.end - line.begin);
    raw = raw.substr(0, raw.find('\0'));
    e.text = Trim(raw);
    if (e.text.empty()) return e;
    if (e.text.front() == ';') {
      e.kind = Kind::kComment;
      return e;
    }
    // A section name ends at the last "]" of its line; a "[" without one opens no section.
    if (e.text.front() == '[') {
      const size_t close = e.text.rfind(']');
      if (close != std::string_view::npos) {
        e.kind = Kind::kSection;
        e.name = Trim(e.text.substr(1, close - 1));
        return e;
      }
    }
    size_t eq = raw.find('=');
    if (eq == std::string_view::npos) {
      e.kind = Kind::kOther;
      return e;
    }
    e.kind = Kind::kKey;
    e.name = Trim(raw.substr(0, eq));
    e.value = Trim(raw.substr(eq + 1));
    e.equals = line.begin + eq;
    return e;
  }

 private:
  std::string_view file_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// The file's text for a read, in UTF-8 whatever the file's encoding; a file that cannot be
// read reads as an empty one.
std::string ContentForReading(const std::string& file) {
  std::string content;
  ReadWholeFile(ResolvePath(file), content);
  return DecodeFileText(std::move(content)).text;
}

// A matching pair of double or single quotes around the whole value is not part of it.
std::string_view Unquoted(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// Puts `bytes` over the first characters of `buffer` (as many characters as `bytes` holds);
// the rest of the buffer stays as it was.
void PutAtStart(std::string& buffer, std::string_view bytes) {
  buffer.replace(0, PrefixBytes(buffer, CountCharacters(bytes)), bytes);
}

// Writes a list of names at the start of the buffer: each name ended by a NUL, one more NUL
// after the last. A list that does not fit is cut so that it fits with its two closing NULs,
// and the count is then size - 2; with `full_is_cut`, so is a list that fills the buffer
// exactly, as the section names count on Windows.
template <typename Text>
std::uint32_t PutList(std::string& buffer, std::uint32_t size, const std::vector<Text>& names,
                      bool full_is_cut) {
  if (size == 0) return 0;
  if (size == 1) {
    PutAtStart(buffer, std::string_view("\0", 1));
    return 0;
  }
  std::string list;
  for (const Text& n : names) {
    list.append(n);
    list.push_back('\0');
  }
  list.push_back('\0');
  size_t chars = CountCharacters(list);
  if (chars < size || (chars == size && !full_is_cut)) {
    PutAtStart(buffer, list);
    return static_cast<std::uint32_t>(chars - 1);
  }
  list.resize(PrefixBytes(list, size - 2));
  list.append(2, '\0');
  PutAtStart(buffer, list);
  return size - 2;
}

// Calls `visit` for each entry of the first section named `section`, stopping early when it
// gives false. Gives whether the section exists.
template <typename Visit>
bool ForEachInSection(std::string_view content, std::string_view section, Visit visit) {
  LineWalker walker(content);
  Line line;
  bool inside = false;
  while (walker.Next(line)) {
    Entry e = walker.Classify(line);
    if (e.kind == Kind::kSection) {
      if (inside) return true;  // only the first section of a name counts
      inside = SameIgnoringCase(e.name, section);
      continue;
    }
    if (inside && !visit(line, e)) return true;
  }
  return inside;
}

// The line end that new lines take: the one the file's first line ends with; CR LF, as on
// Windows, in a file that has no line end yet.
std::string LineEndOf(std::string_view content) {
  const size_t brk = content.find_first_of("\r\n");
  if (brk == std::string_view::npos) return "\r\n";
  if (content[brk] == '\n') return "\n";
  for (std::string_view eol : {"\r\r\n", "\r\n"}) {
    if (content.substr(brk, eol.size()) == eol) return std::string(eol);
  }
  return "\r";
}

// Whether the names and the value can be written without changing the meaning of other lines.
bool IsWritable(std::string_view section, std::string_view key, std::string_view value) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  if (section.find(']') != std::string_view::npos) return false;
  if (key.find('=') != std::string_view::npos) return false;
  if (!key.empty() && (key.front() == '[' || key.front() == ';')) return false;
  return true;
}

}  // namespace

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::uint32_t GetPrivateProfileStringA(const std::string& section, const std::string& key,
                                       const std::string& default_text, std::string& buffer,
                                       std::uint32_t size, const std::string& file) {
  if (size == 0) return 0;
  const std::string content = ContentForReading(file);
  const std::string_view wanted_section = Trim(section);
  const std::string_view wanted_key = Trim(key);

  // Trailing blanks of the default text are not given back.
  std::string_view result = default_text;
  while (!result.empty() && result.back() == ' ') result.remove_suffix(1);
  ForEachInSection(content, wanted_section, [&](const Line&, const Entry& e) {
    if (e.kind != Kind::kKey || !SameIgnoringCase(e.name, wanted_key)) return true;
    result = Unquoted(e.value);
    return false;
  });

  result = result.substr(0, PrefixBytes(result, size - 1));
  std::string out(result);
  out.push_back('\0');
  PutAtStart(buffer, out);
  return static_cast<std::uint32_t>(CountCharacters(result));
}

std::int32_t WritePrivateProfileStringA(const std::string& section, const std::string& key,
                                        const std::string& value, const std::string& file) {
  const std::string_view sec = Trim(section);
  const std::string_view name = Trim(key);
  if (!IsWritable(sec, name, value)) return 0;
  const std::string path = ResolvePath(file);
  std::string bytes;
  if (ReadWholeFile(path, bytes) == WholeRead::kFailed) return 0;
  // The file is changed as text and written back in its own encoding, or in the system's
  // Unicode encoding when its own cannot hold the new text.
  FileText decoded = DecodeFileText(std::move(bytes));
  const std::string& content = decoded.text;

  const std::string eol = LineEndOf(content);
  const std::string key_line = std::string(name) + "=" + value;

  std::string updated;
  bool replaced = false;
  bool section_found = false;
  size_t insert_at = 0;
  bool insert_after_open_line = false;  // the line before the insertion point has no line end

  LineWalker walker(content);
  Line line;
  bool inside = false;
  while (!replaced && walker.Next(line)) {
    Entry e = walker.Classify(line);
    if (e.kind == Kind::kSection) {
      if (inside) break;
      if (!section_found && SameIgnoringCase(e.name, sec)) {
        inside = section_found = true;
        insert_at = line.next;
        insert_after_open_line = !line.terminated;
      }
      continue;
    }
    if (!inside || e.kind != Kind::kKey) continue;
    if (SameIgnoringCase(e.name, name)) {
      // Keep the line up to its "=" and the blanks after it; the old value and anything after
      // it on the line give way to the new value; the line end stays.
      size_t keep = e.equals + 1;
      while (keep < line.end && IsBlank(content[keep])) ++keep;
      updated.reserve(content.size() + value.size());
      updated.append(content, 0, keep);
      updated.append(value);
      updated.append(content, line.end, std::string::npos);
      replaced = true;
    } else {
      insert_at = line.next;
      insert_after_open_line = !line.terminated;
    }
  }

  if (!replaced && section_found) {
    updated.reserve(content.size() + key_line.size() + 2 * eol.size());
    updated.append(content, 0, insert_at);
    if (insert_after_open_line) updated.append(eol);
    updated.append(key_line).append(eol);
    updated.append(content, insert_at, std::string::npos);
  } else if (!replaced) {
    // A new section goes after the last line, before the end-of-file marks that close the
    // file, if any.
    const size_t end = walker.End();
    const size_t start = content.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    updated.assign(content, 0, end);
    if (end > start && content[end - 1] != '\n' && content[end - 1] != '\r') updated.append(eol);
    updated.append("[").append(sec).append("]").append(eol);
    updated.append(key_line).append(eol);
    updated.append(content, end, std::string::npos);
  }

  decoded.text = std::move(updated);
  std::optional<std::string> out = EncodeFileText(decoded);
  if (!out) out = EncodeFileText(InEncoding(decoded, UnicodeFileEncoding()));
  if (!out) return 0;
  try {
    ReplaceFileContents(path, *out);
  } catch (const Failure&) {
    return 0;
  }
  return 1;
}

std::uint32_t GetPrivateProfileSectionNamesA(std::string& buffer, std::uint32_t size,
                                             const std::string& file) {
  const std::string content = ContentForReading(file);
  std::vector<std::string_view> names;
  std::unordered_set<std::string> seen;
  size_t chars = 1;  // the closing NUL
  LineWalker walker(content);
  Line line;
  // Once the list is longer than the buffer, further names would only be cut away.
  while (chars <= size && walker.Next(line)) {
    Entry e = walker.Classify(line);
    if (e.kind != Kind::kSection || e.name.empty()) continue;
    if (!seen.insert(FoldCase(e.name)).second) continue;  // the first section of a name counts
    names.push_back(e.name);
    chars += CountCharacters(e.name) + 1;
  }
  return PutList(buffer, size, names, true);
}

std::uint32_t GetPrivateProfileSectionA(const std::string& section, std::string& buffer,
                                        std::uint32_t size, const std::string& file) {
  const std::string content = ContentForReading(file);
  std::vector<std::string> lines;
  size_t chars = 1;
  ForEachInSection(content, Trim(section), [&](const Line&, const Entry& e) {
    // A key line comes back as its name, "=" and its value, without the blanks around them.
    if (e.kind == Kind::kKey) {
      lines.push_back(std::string(e.name) + "=" + std::string(e.value));
    } else if (e.kind == Kind::kOther) {
      lines.emplace_back(e.text);
    } else {
      return true;
    }
    chars += CountCharacters(lines.back()) + 1;
    return chars <= size;
  });
  return PutList(buffer, size, lines, false);
}

}  // namespace tavrin::platform
