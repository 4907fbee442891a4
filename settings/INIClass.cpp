/*
 * Reads and writes INI files through the platform's profile functions and turns their buffers into
 * plain text. Each read takes the same path: a buffer of blanks goes to a profile function,
 * BufferText strips it, and a failure comes back as text rather than as an exception, so
 * IsSettingValue is needed to tell a value from a failure. These calls work on FileName, which
 * must be set first; ReadINI sets it on a reader of its own. SectionKeys cuts its list with
 * CountTokens and GetToken, which share one rule for what a field is.
 */
#include "settings/INIClass.h"

#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "platform/characters.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/runtime.h"

namespace tavrin {

namespace {

// Each size serves both as the buffer's length and as the limit told to the profile function, so
// the two must stay equal. Text longer than the buffer cannot come back whole.
constexpr std::uint32_t kValueBufferSize = 255;
constexpr std::uint32_t kSectionNamesBufferSize = 255;
constexpr std::uint32_t kSectionBufferSize = 1023;

// "***Error: " + the code (one leading blank when it is not negative) + " ==> " + the reason.
std::string ErrorText(long code, const std::string& description) {
  // Code 7 gives "***Error:  7 ==> " with two blanks, code -5 gives "***Error: -5 ==> " with one.
  // IsSettingValue looks for the same opening characters, so both places must change together.
  const std::string number = (code >= 0 ? " " : "") + std::to_string(code);
  return "***Error: " + number + " ==> " + description;
}

// The error text for the failure being handled.
std::string ErrorTextOfCurrentFailure() {
  // Rethrows the exception in flight to sort it by type, so this may run only inside a catch
  // block; elsewhere the bare throw would end the program. bad_alloc stands before std::exception
  // because it derives from it.
  try {
    throw;
  } catch (const platform::Failure& f) {
    return ErrorText(f.Code(), f.Description());
  } catch (const std::bad_alloc&) {
    return ErrorText(platform::code::kOutOfMemory, "not enough memory");
  } catch (const std::exception& e) {
    return ErrorText(platform::code::kInvalidArgument, e.what());
  } catch (...) {
    return ErrorText(platform::code::kInvalidArgument, "unexpected failure");
  }
}

// Removes spaces (only spaces) from both ends, then the NUL characters at the end: what is
// left of a buffer that a profile function has written into.
std::string BufferText(std::string buffer) {
  // Blanks go first because the unused rest of the buffer lies behind the NUL: "abc", NUL, blanks
  // becomes "abc", NUL and then "abc". A blank in front of that NUL stays. A buffer of nothing but
  // blanks gives the empty text.
  size_t first = buffer.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  size_t last = buffer.find_last_not_of(' ');
  buffer = buffer.substr(first, last - first + 1);
  while (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
  return buffer;
}

// The characters of a text, each as its bytes.
std::vector<std::string_view> Characters(std::string_view s) {
  // The views point into the caller's text, which must outlive them; CountTokens and GetToken
  // therefore keep the framed text in a local variable.
  std::vector<std::string_view> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = platform::CharacterLength(s, i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// Tells delimiter characters, compared without regard to case.
class Delimiters {
 public:
  explicit Delimiters(std::string_view text) {
    for (std::string_view c : Characters(text)) folded_.push_back(platform::FoldCase(c));
  }
  bool Contains(std::string_view c) const {
    // With no delimiters nothing separates fields, so CountTokens gives 0 and GetToken the empty
    // text, even for a text that is not empty.
    if (folded_.empty()) return false;
    const std::string f = platform::FoldCase(c);
    for (const std::string& d : folded_) {
      if (d == f) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> folded_;
};

}  // namespace

std::string INIClass::SectionNames() {
  try {
    std::string buffer(kSectionNamesBufferSize, ' ');
    platform::GetPrivateProfileSectionNamesA(buffer, kSectionNamesBufferSize, FileName);
    return BufferText(std::move(buffer));
  } catch (...) {
    return ErrorTextOfCurrentFailure();
  }
}

std::string INIClass::SectionKeys(const std::string& SectionName) {
  try {
    std::string buffer(kSectionBufferSize, ' ');
    platform::GetPrivateProfileSectionA(SectionName, buffer, kSectionBufferSize, FileName);
    const std::string lines = BufferText(std::move(buffer));
    const std::string nul(1, '\0');
    std::string result;
    const std::int16_t n = CountTokens(lines, nul);
    // Fields are numbered from 1, as GetToken expects. "A=1", NUL, "B=2" gives "A B " with a blank
    // after the last name too. The break at INT16_MAX keeps the 16-bit counter from wrapping when
    // n is 32767.
    for (std::int16_t i = 1; i <= n && i > 0; ++i) {
      const std::string line = GetToken(lines, i, nul);
      result += GetToken(line, 1, "=") + " ";
      if (i == INT16_MAX) break;
    }
    return result;
  } catch (...) {
    return ErrorTextOfCurrentFailure();
  }
}

std::string INIClass::ReadKey(const std::string& SectionName, const std::string& KeyName) {
  try {
    // Handed over as the default value, so a missing key comes back through the same buffer as a
    // real value. Its opening words are what IsSettingValue tests.
    const std::string missing = "*** PROBLEM *** " + SectionName + " : " + KeyName;
    std::string buffer(kValueBufferSize, ' ');
    platform::GetPrivateProfileStringA(SectionName, KeyName, missing, buffer, kValueBufferSize,
                                       FileName);
    return BufferText(std::move(buffer));
  } catch (...) {
    return ErrorTextOfCurrentFailure();
  }
}

std::int16_t INIClass::WriteKey(const std::string& SectionName, const std::string& KeyName,
                                const std::string& KeyValue) {
  try {
    std::int32_t r = platform::WritePrivateProfileStringA(SectionName, KeyName, KeyValue, FileName);
    // Keeps the low 16 bits of the result: 1 stays 1 and 0 stays 0.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(r & 0xFFFF));
  } catch (...) {
    return 0;
  }
}

std::string INIClass::GetMyPath() {
  std::string p = platform::ApplicationFolder();
  size_t first = p.find_first_not_of(' ');
  // The test for npos matters because substr would throw on a folder text that is empty or all
  // blanks; such a text ends up as "/".
  p = first == std::string::npos ? std::string()
                                 : p.substr(first, p.find_last_not_of(' ') - first + 1);
  if (!p.empty() && (p.back() == '/' || p.back() == '\\')) return p;
  return p + "/";
}

std::string SettingsFilePath() {
  return platform::NativePath(platform::ApplicationFolder() + "/" + kSettingsFileName);
}

void INIClass::ReadINI() {
  // A separate reader leaves this object's own FileName untouched. When the file is missing, the
  // five settings keep the values they had.
  INIClass reader;
  reader.FileName = SettingsFilePath();
  if (IniFileExists(reader.FileName)) {
    split = reader.ReadKey("setup", "Split");
    LocationBackup = reader.ReadKey("setup", "LocationBackup");
    History = reader.ReadKey("Setup", "History");
    Database = reader.ReadKey("Setup", "Database");
    TavrinFilename = reader.ReadKey("Setup", "TavrinFilename");
  } else {
    platform::MsgBox("Cannot find file " + reader.FileName +
                         " , you need this file to configure Tavrin backup program.",
                     platform::style::kCritical, "Tavrin");
  }
}

bool IsSettingValue(const std::string& read) {
  // rfind with position 0 tests only the start of the text. An empty value counts as a setting.
  return read.rfind("*** PROBLEM *** ", 0) != 0 && read.rfind("***Error: ", 0) != 0;
}

std::int16_t INIClass::CountTokens(const std::optional<std::string>& text,
                                   const std::string& delimiters) {
  std::int16_t count = 0;
  try {
    if (!text) return 0;
    const Delimiters delims(delimiters);
    // A delimiter at both ends lets the first and last field be found like the others. A field
    // starts where a delimiter is followed by another character, so "a,,b" cut at "," becomes
    // ",a,,b," and counts 2: empty fields are skipped.
    const std::string framed = delimiters + *text + delimiters;
    const std::vector<std::string_view> s = Characters(framed);
    bool previous_is_delimiter = !s.empty() && delims.Contains(s[0]);
    for (size_t i = 1; i < s.size(); ++i) {
      const bool is_delimiter = delims.Contains(s[i]);
      if (previous_is_delimiter && !is_delimiter) {
        // The count is a 16-bit number: one field more than it holds is an overflow.
        if (count == INT16_MAX) {
          throw platform::Failure(platform::code::kOverflow, "too many fields to count");
        }
        ++count;
      }
      previous_is_delimiter = is_delimiter;
    }
    return count;
  } catch (...) {
    // After an overflow this gives 32767, the count reached so far.
    return count;
  }
}

std::string INIClass::GetToken(const std::optional<std::string>& text, std::int16_t index,
                               const std::string& delimiters) {
  try {
    if (!text || index <= 0) return {};
    const Delimiters delims(delimiters);
    const std::string framed = delimiters + *text + delimiters;
    const std::vector<std::string_view> s = Characters(framed);
    std::vector<bool> is_delimiter(s.size());
    for (size_t i = 0; i < s.size(); ++i) is_delimiter[i] = delims.Contains(s[i]);
    int seen = 0;
    // Finds field starts by the rule of CountTokens, so the numbers agree: field 2 of "a,,b" is
    // "b". An index above the count falls through to the empty text.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
      if (!is_delimiter[i] || is_delimiter[i + 1]) continue;
      if (++seen != index) continue;
      std::string field;
      for (size_t k = i + 1; k < s.size() && !is_delimiter[k]; ++k) field.append(s[k]);
      return field;
    }
    return {};
  } catch (...) {
    return {};
  }
}

bool INIClass::IniFileExists(const std::string& path) {
  try {
    return platform::IsExistingNonFolder(path);
  } catch (...) {
    // A failed look-up counts as a missing file, which makes ReadINI show its message box.
    return false;
  }
}

}  // namespace tavrin
