// The INI reader and writer: lookups, buffers, lists, byte-exact writes and bad files.

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "platform/characters.h"
#include "platform/encodings.h"
#include "platform/profile.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::Utf16File;
using tavrin::testing::WriteFile;

namespace {

// The bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

const std::string kDefault = "DEFAULT";

// The value that a lookup gives, with a generous buffer.
std::string Get(const std::string& section, const std::string& key, const std::string& file) {
  std::string buffer(4096, ' ');
  std::uint32_t n = platform::GetPrivateProfileStringA(section, key, kDefault, buffer, 4096, file);
  std::string value = buffer.substr(0, buffer.find('\0'));
  EXPECT_EQ(n, platform::CountCharacters(value)) << key;
  return value;
}

std::string SectionNames(const std::string& file, std::uint32_t size = 4096) {
  std::string buffer(size, ' ');
  platform::GetPrivateProfileSectionNamesA(buffer, size, file);
  return buffer;
}

std::string Section(const std::string& section, const std::string& file,
                    std::uint32_t size = 4096) {
  std::string buffer(size, ' ');
  platform::GetPrivateProfileSectionA(section, buffer, size, file);
  return buffer;
}

// A file written on Windows: byte-order mark, CR LF, names in other case,
// blanks and tabs around "=", quotes, comments, repeated names, no line end at the end.
const std::string kMixedFile =
    "\xEF\xBB\xBF; settings\r\n"
    "top=before any section\r\n"
    "[SETUP]\r\n"
    "Database = /data/x.mde \r\n"
    "\tlocationbackup\t=\tE:\\  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='a'\r\n"
    "Half=\"a\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    ";Commented=yes\r\n"
    "Multi=a=b\r\n"
    "Database=second\r\n"
    "\r\n"
    "[ Other ]\r\n"
    "Key=other\r\n"
    "[setup]\r\n"
    "History=from the second Setup\r\n"
    "[B\xC3\xBC"
    "cherei]\r\n"
    "Ort=K\xC3\xB6ln";

}  // namespace

TEST(ProfileRead, LookupsInAMixedFile) {
  TempDir dir;
  const std::string file = dir / "mixed.ini";
  WriteFile(file, kMixedFile);
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"Setup", "Database", "/data/x.mde"},  // the first key of a name wins
      {"setup", "LOCATIONBACKUP", "E:\\"},
      {" Setup ", " Database ", "/data/x.mde"},
      {"Setup", "Quoted", "  spaced  "},
      {"Setup", "Single", "a"},
      {"Setup", "Half", "\"a"},
      {"Setup", "Empty", ""},
      {"Setup", "NoEquals", kDefault},
      {"Setup", ";Commented", kDefault},
      {"Setup", "Multi", "a=b"},
      {"Setup", "History", kDefault},  // only the first section of a name counts
      {"other", "KEY", "other"},
      {"", "top", kDefault},
      {"B\xC3\x9C"
       "CHEREI",
       "ORT", "K\xC3\xB6ln"},  // Unicode case, last line without line end
      {"Missing", "Database", kDefault},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key, file), c.expected) << c.key;
  EXPECT_EQ(Get("Setup", "Database", dir / "missing.ini"), kDefault);
  EXPECT_EQ(Get("Setup", "Database", dir.Path()), kDefault);  // a folder reads as no file
}

TEST(ProfileRead, BufferIsWrittenAtItsStartOnly) {
  TempDir dir;
  const std::string file = dir / "b.ini";
  // A file marked as UTF-8 stays UTF-8, whatever bytes it holds.
  WriteFile(file, "\xEF\xBB\xBF[S]\nv=abcdef\nu=\xC3\xA4\xC3\xB6\xC3\xBC\nbad=\xFF\xFEx\n");
  struct Case {
    const char* key;
    std::string buffer;
    std::uint32_t size;
    std::string expected;
    std::uint32_t result;
  } cases[] = {
      {"v", "..........", 10, Bytes("abcdef\0..."), 6},
      {"v", "..........", 4, Bytes("abc\0......"), 3},
      {"v", "..........", 1, Bytes("\0........."), 0},
      {"v", "..........", 0, "..........", 0},
      // Sizes count characters: three two-byte letters, two of them fit in size 3.
      {"u", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, Bytes("\xC3\xA4\xC3\xB6\0\xC3\xA9"), 2},
      // Bytes that are not UTF-8 count as one character each.
      {"bad", "......", 3, Bytes("\xFF\xFE\0..."), 2},
      {"missing", "..........", 5, Bytes("DEFA\0....."), 4},
  };
  for (Case& c : cases) {
    std::uint32_t n =
        platform::GetPrivateProfileStringA("S", c.key, kDefault, c.buffer, c.size, file);
    EXPECT_EQ(c.buffer, c.expected) << c.key << " size " << c.size;
    EXPECT_EQ(n, c.result) << c.key << " size " << c.size;
  }
  // Trailing blanks of the default text are not given back.
  std::string buffer(20, ' ');
  platform::GetPrivateProfileStringA("S", "missing", "dflt  ", buffer, 20, file);
  EXPECT_EQ(buffer.substr(0, 5), Bytes("dflt\0"));
}

TEST(ProfileRead, SectionNamesAndCuts) {
  TempDir dir;
  const std::string file = dir / "s.ini";
  WriteFile(file, "k=v\n[Setup]\na=1\n[ Other ]\n;[Comment]\n[SETUP]\n[]\n");
  const std::string full("Setup\0Other\0\0", 13);
  EXPECT_EQ(SectionNames(file, 20), full + std::string(7, ' '));
  EXPECT_EQ(SectionNames(file, 13), full);
  // Cut so that the list and its two closing NULs fit.
  EXPECT_EQ(SectionNames(file, 9), Bytes("Setup\0O\0\0"));
  EXPECT_EQ(SectionNames(file, 8), Bytes("Setup\0\0\0"));
  EXPECT_EQ(SectionNames(file, 2), Bytes("\0\0"));
  EXPECT_EQ(SectionNames(file, 1), Bytes("\0"));
  EXPECT_EQ(SectionNames(file, 0), "");
  EXPECT_EQ(SectionNames(dir / "missing.ini", 4), Bytes("\0   "));
}

TEST(ProfileRead, SectionLinesAndCuts) {
  TempDir dir;
  const std::string file = dir / "s.ini";
  WriteFile(file,
            "[Setup]\r\n LocationBackup = E:\\ \r\n; note\r\n\r\nloose line\r\n"
            "=odd\r\n[Other]\r\nx=1\r\n[setup]\r\nlate=1\r\n");
  // Key lines come back without the blanks around their "=".
  const std::string full("LocationBackup=E:\\\0loose line\0=odd\0\0", 36);
  EXPECT_EQ(Section("SETUP", file, 36), full);
  EXPECT_EQ(Section("Setup", file, 10), Bytes("Location\0\0"));
  EXPECT_EQ(Section("Missing", file, 3), Bytes("\0  "));
  EXPECT_EQ(Section("Setup", dir / "missing.ini", 3), Bytes("\0  "));
}

TEST(ProfileWrite, NewFileThenReplaceAndAdd) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  EXPECT_NE(platform::WritePrivateProfileStringA("Setup", "LocationBackup", "E:\\", file), 0);
  EXPECT_NE(platform::WritePrivateProfileStringA("Setup", "Database", "/x.mde", file), 0);
  EXPECT_EQ(ReadFile(file), "[Setup]\r\nLocationBackup=E:\\\r\nDatabase=/x.mde\r\n");
  EXPECT_NE(platform::WritePrivateProfileStringA("setup", "DATABASE", "", file), 0);
  EXPECT_EQ(ReadFile(file), "[Setup]\r\nLocationBackup=E:\\\r\nDatabase=\r\n");
  EXPECT_EQ(Get("Setup", "Database", file), "");
}

TEST(ProfileWrite, KeepsEveryOtherByteAndTheLineEnds) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  const std::string before =
      "\xEF\xBB\xBF; keep me\r\n"
      "[SETUP]\r\n"
      "database =  old value ; not a comment\r\n"
      "Split=1\r\n"
      "\r\n"
      "; between\r\n"
      "[Other]\r\n"
      "Database=other";
  WriteFile(file, before);
  ASSERT_NE(platform::WritePrivateProfileStringA("Setup", "Database", "/new.mde", file), 0);
  std::string expected = before;
  expected.replace(expected.find("old value ; not a comment"), 25, "/new.mde");
  EXPECT_EQ(ReadFile(file), expected);

  // A new key goes after the last key line of its section, with the file's line end.
  ASSERT_NE(platform::WritePrivateProfileStringA("Setup", "LocationBackup", "E:\\", file), 0);
  expected.insert(expected.find("Split=1\r\n") + 9, "LocationBackup=E:\\\r\n");
  EXPECT_EQ(ReadFile(file), expected);

  // A new key in a section that ends the file without a line end.
  ASSERT_NE(platform::WritePrivateProfileStringA("Other", "k", "v", file), 0);
  expected += "\r\nk=v\r\n";
  EXPECT_EQ(ReadFile(file), expected);

  // A new section at the end.
  ASSERT_NE(platform::WritePrivateProfileStringA("New", "k", "v", file), 0);
  expected += "[New]\r\nk=v\r\n";
  EXPECT_EQ(ReadFile(file), expected);

  // A missing final line end is added before an appended section.
  WriteFile(file, "[A]\nx=1");
  ASSERT_NE(platform::WritePrivateProfileStringA("B", "y", "2", file), 0);
  EXPECT_EQ(ReadFile(file), "[A]\nx=1\n[B]\ny=2\n");
}

TEST(ProfileWrite, RefusedWritesChangeNothing) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  const std::string before = "[Setup]\nDatabase=/x.mde\n";
  struct Case {
    const char* why;
    std::string section, key, value;
  } cases[] = {
      {"line feed in the value", "Setup", "Database", "a\n[Evil]\nk=v"},
      {"carriage return in the value", "Setup", "Database", "a\rb"},
      {"line break in the key", "Setup", "Data\nbase", "x"},
      {"line break in the section", "Set\r\nup", "Database", "x"},
      {"= in the key", "Setup", "Data=base", "x"},
      {"key starts with [", "Setup", "[Evil]", "x"},
      {"key is a comment", "Setup", " ;Database", "x"},
      {"] in the section", "Set]up", "Database", "x"},
  };
  for (const Case& c : cases) {
    WriteFile(file, before);
    EXPECT_EQ(platform::WritePrivateProfileStringA(c.section, c.key, c.value, file), 0) << c.why;
    EXPECT_EQ(ReadFile(file), before) << c.why;
  }

  // Read-only by its permission bits, even for root.
  WriteFile(file, before);
  tavrin::testing::SetReadOnly(file);
  EXPECT_EQ(platform::WritePrivateProfileStringA("Setup", "Database", "/y.mde", file), 0);
  EXPECT_EQ(ReadFile(file), before);

  // A folder that is not there: no file is made.
  EXPECT_EQ(platform::WritePrivateProfileStringA("Setup", "Database", "x", dir / "no/b.ini"), 0);
  EXPECT_FALSE(tavrin::testing::Exists(dir / "no"));

  // A folder in place of the file.
  EXPECT_EQ(platform::WritePrivateProfileStringA("Setup", "Database", "x", dir.Path()), 0);
}

TEST(ProfileWrite, PathsInOtherCaseAndNonAsciiRoundTrip) {
  TempDir dir;
  const std::string folder = dir /
                             "Spielzeug B\xC3\xBC"
                             "cherei";
  ASSERT_TRUE(tavrin::testing::MakeFolder(folder));
  const std::string file = folder + "/backup.ini";
  const std::string value =
      "/home/staff/Spielzeug B\xC3\xBC"
      "cherei/daten.mde";
  WriteFile(file, "[Setup]\n");
  // Backslash separators and other letter case reach the same file.
  const std::string other = dir.Path() +
                            "\\SPIELZEUG B\xC3\x9C"
                            "CHEREI\\Backup.INI";
  ASSERT_NE(platform::WritePrivateProfileStringA("Setup", "Database", value, other), 0);
  EXPECT_EQ(platform::DecodeFileText(ReadFile(file)).text, "[Setup]\nDatabase=" + value + "\n");
  EXPECT_EQ(Get("SETUP", "database", other), value);
}

TEST(ProfileBadFiles, GarbageAndNulBytesNeitherCrashNorHang) {
  TempDir dir;
  const std::string file = dir / "bad.ini";
  std::mt19937 random(7);
  std::string garbage(200000, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  struct Case {
    const char* what;
    std::string content;
    std::string after;  // empty: the old bytes, then a new section
  } cases[] = {
      {"binary garbage", garbage, ""},
      {"NUL bytes", Bytes("[Setup]\0\nDatabase=a\0b\n\0\0[x\0]\n"),
       Bytes("[Setup]\0\nDatabase=a\0b\nK=v\n\0\0[x\0]\n")},
      // A header without its "]" is an ordinary line: the section is made anew.
      {"header without ]", "[Setup", "[Setup\r\n[Setup]\r\nK=v\r\n"},
      {"carriage returns", "\r\r\r\n\n", "\r\r\r\n\n[Setup]\rK=v\r"},
      {"byte-order mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF[Setup]\r\nK=v\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile(file, c.content);
    std::string buffer(255, ' ');
    platform::GetPrivateProfileStringA("Setup", "Database", "", buffer, 255, file);
    SectionNames(file, 255);
    Section("Setup", file, 1023);
    ASSERT_NE(platform::WritePrivateProfileStringA("Setup", "K", "v", file), 0) << c.what;
    const std::string after = ReadFile(file);
    if (c.after.empty()) {
      EXPECT_EQ(after.substr(0, c.content.size()), c.content) << c.what;
    } else {
      EXPECT_EQ(after, c.after) << c.what;
    }
    EXPECT_EQ(Get("Setup", "K", file), "v") << c.what;
  }
  // A value ends at a NUL byte.
  WriteFile(file, Bytes("[Setup]\nDatabase= a\0b\n"));
  EXPECT_EQ(Get("Setup", "Database", file), "a");
}

TEST(ProfileBadFiles, HugeFilesAndLongLines) {
  TempDir dir;
  const std::string file = dir / "big.ini";
  const std::string long_value(100000, 'v');
  std::string content = "[Setup]\n" + std::string(100000, 'x') + "\nLong=" + long_value + "\n";
  WriteFile(file, content);
  std::string buffer(255, ' ');
  EXPECT_EQ(platform::GetPrivateProfileStringA("Setup", "Long", "", buffer, 255, file), 254u);
  EXPECT_EQ(buffer, std::string(254, 'v') + '\0');

  // 50 MB of sections and keys; the key sought is at the end.
  content.clear();
  content.reserve(51 << 20);
  for (int i = 0; content.size() < (50u << 20); ++i) {
    content += "[Section" + std::to_string(i) + "]\nKey=" + std::string(100, 'a') + "\n";
  }
  content += "[Setup]\nDatabase=/found.mde\n";
  WriteFile(file, content);
  EXPECT_EQ(Get("setup", "DATABASE", file), "/found.mde");
  EXPECT_EQ(SectionNames(file, 20), Bytes("Section0\0Section1\0\0\0"));
  ASSERT_NE(platform::WritePrivateProfileStringA("Setup", "Database", "/new.mde", file), 0);
  EXPECT_EQ(Get("Setup", "Database", file), "/new.mde");
  EXPECT_EQ(tavrin::testing::ReadFile(file).size(), content.size() - 2);
}

// Where a file written or edited on Windows meets the engine, it reads and is written as the
// profile functions of Windows read and write it.

TEST(ProfileWindows, NewLinesTakeCrLfUnlessTheFileHasItsOwnLineEnd) {
  TempDir dir;
  const std::string file = dir / "w.ini";
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file
    std::string after;
  } cases[] = {
      {"a new file", nullptr, "[Setup]\r\nk=v\r\n"},
      {"an empty file", "", "[Setup]\r\nk=v\r\n"},
      {"a byte-order mark only", "\xEF\xBB\xBF", "\xEF\xBB\xBF[Setup]\r\nk=v\r\n"},
      {"a header without a line end", "[Setup]", "[Setup]\r\nk=v\r\n"},
      {"a line without a line end", "x=1", "x=1\r\n[Setup]\r\nk=v\r\n"},
      // A file that has line ends keeps its own.
      {"LF", "[Setup]\na=1", "[Setup]\na=1\nk=v\n"},
      {"CR LF", "[Setup]\r\na=1\r\n", "[Setup]\r\na=1\r\nk=v\r\n"},
      {"CR alone", "[Setup]\ra=1\r", "[Setup]\ra=1\rk=v\r"},
      {"CR CR LF", "[Setup]\r\r\na=1\r\r\n", "[Setup]\r\r\na=1\r\r\nk=v\r\r\n"},
  };
  for (const Case& c : cases) {
    std::remove(file.c_str());
    if (c.before) WriteFile(file, c.before);
    ASSERT_NE(platform::WritePrivateProfileStringA("Setup", "k", "v", file), 0) << c.what;
    EXPECT_EQ(ReadFile(file), c.after) << c.what;
  }
}

TEST(ProfileWindows, CrAloneAndCrCrLfEndLines) {
  TempDir dir;
  const std::string file = dir / "w.ini";
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"CR alone", "[Setup]\rDatabase=/x.mde\rOther=1\r"},
      {"CR CR LF", "[Setup]\r\r\nDatabase=/x.mde\r\r\nOther=1\r\r\n"},
      {"LF CR", "[Setup]\n\rDatabase=/x.mde\n\rOther=1\n\r"},
      {"mixed, no end", "[Setup]\r\nDatabase=/x.mde\rOther=1"},
  };
  for (const Case& c : cases) {
    WriteFile(file, c.content);
    EXPECT_EQ(Get("Setup", "Database", file), "/x.mde") << c.what;
    EXPECT_EQ(Get("Setup", "Other", file), "1") << c.what;
    EXPECT_EQ(Section("Setup", file, 30).substr(0, 18), Bytes("Database=/x.mde\0Ot")) << c.what;
    EXPECT_EQ(SectionNames(file, 10).substr(0, 7), Bytes("Setup\0\0")) << c.what;
    // A changed value keeps the line end it had.
    ASSERT_NE(platform::WritePrivateProfileStringA("Setup", "Database", "/y.mde", file), 0);
    std::string expected = c.content;
    expected.replace(expected.find("/x.mde"), 6, "/y.mde");
    EXPECT_EQ(ReadFile(file), expected) << c.what;
  }
}

TEST(ProfileWindows, SectionLinesComeBackWithoutBlanksAroundTheEquals) {
  TempDir dir;
  const std::string file = dir / "w.ini";
  struct Case {
    std::string line;
    std::string listed;
  } cases[] = {
      {"k = v", "k=v"},
      {"\tk\t=\tv\t", "k=v"},
      {"  LocationBackup  =  E:\\ ", "LocationBackup=E:\\"},
      {"k =", "k="},
      {" = v", "=v"},
      {"k = a = b", "k=a = b"},
      {"k = \" q \"", "k=\" q \""},  // quotes stay in a section's lines
      {" loose line ", "loose line"},
  };
  for (const Case& c : cases) {
    WriteFile(file, "[S]\r\n" + c.line + "\r\n");
    EXPECT_EQ(Section("S", file, 40).substr(0, c.listed.size() + 2), c.listed + Bytes("\0\0"))
        << c.line;
  }
}

TEST(ProfileWindows, SectionHeaders) {
  TempDir dir;
  const std::string file = dir / "w.ini";
  struct Case {
    std::string header;
    std::string names;    // the section names, NUL between them
    std::string holder;   // the section that holds k=v
    std::string section;  // the lines of "top"
  } cases[] = {
      // Without its "]" a header is an ordinary line of the section before it.
      {"[a", "top", "top", Bytes("[a\0k=v\0\0")},
      {"[a=b", "top", "top", Bytes("[a=b\0k=v\0\0")},
      // The name ends at the last "]" of the line.
      {"[a]]", Bytes("top\0a]"), "a]", Bytes("\0")},
      {"[a]b]", Bytes("top\0a]b"), "a]b", Bytes("\0")},
      {"[a] ; note", Bytes("top\0a"), "a", Bytes("\0")},
      {" [ a ] ", Bytes("top\0a"), "a", Bytes("\0")},
  };
  for (const Case& c : cases) {
    WriteFile(file, "[top]\r\n" + c.header + "\r\nk=v\r\n");
    EXPECT_EQ(SectionNames(file, 20).substr(0, c.names.size() + 2), c.names + Bytes("\0\0"))
        << c.header;
    EXPECT_EQ(Get(c.holder, "k", file), "v") << c.header;
    EXPECT_EQ(Section("top", file, 20).substr(0, c.section.size()), c.section) << c.header;
  }
}

TEST(ProfileWindows, SectionNamesThatFillTheBufferExactlyCountAsCut) {
  TempDir dir;
  const std::string file = dir / "w.ini";
  WriteFile(file, "[Setup]\r\n[Other]\r\n");
  const std::string full("Setup\0Other\0\0", 13);
  struct Case {
    std::uint32_t size;
    std::uint32_t count;
    std::string buffer;
  } cases[] = {
      {14, 12, full + " "},
      {13, 11, full},  // fits exactly: counted as size - 2, as a cut list is
      {12, 10, Bytes("Setup\0Othe\0\0")},
  };
  for (const Case& c : cases) {
    std::string buffer(c.size, ' ');
    EXPECT_EQ(platform::GetPrivateProfileSectionNamesA(buffer, c.size, file), c.count) << c.size;
    EXPECT_EQ(buffer, c.buffer) << c.size;
  }
  // A section's lines that fill the buffer exactly still count as they are.
  std::string buffer(8, ' ');
  WriteFile(file, "[S]\r\nk=v\r\nj=w\r\n");
  EXPECT_EQ(platform::GetPrivateProfileSectionA("S", buffer, 9, file), 8u);
}

TEST(ProfileWindows, ALineOfANulByteIsNoLine) {
  TempDir dir;
  const std::string file = dir / "w.ini";
  struct Case {
    const char* what;
    std::string content;
    std::string lines;
  } cases[] = {
      {"at the end of a section", Bytes("[S]\r\nk=v\r\n\0\r\n[T]\r\n"), Bytes("k=v\0\0")},
      {"at the end of the file", Bytes("[S]\nk=v\n\0"), Bytes("k=v\0\0")},
      {"between two lines", Bytes("[S]\nk=v\n\0\nj=w\n"), Bytes("k=v\0j=w\0\0")},
      {"after blanks", Bytes("[S]\nk=v\n \0x\n"), Bytes("k=v\0\0")},
      {"inside a line", Bytes("[S]\nk=v\0x\n"), Bytes("k=v\0\0")},
  };
  for (const Case& c : cases) {
    WriteFile(file, c.content);
    std::string buffer(40, ' ');
    const std::uint32_t n = platform::GetPrivateProfileSectionA("S", buffer, 40, file);
    EXPECT_EQ(buffer.substr(0, c.lines.size()), c.lines) << c.what;
    EXPECT_EQ(n, c.lines.size() - 1) << c.what;
  }
}

TEST(ProfileWindows, ControlCharactersAroundNamesAndValuesAndTheEndOfFileMark) {
  TempDir dir;
  const std::string file = dir / "w.ini";
  struct Case {
    const char* what;
    std::string content;
    std::string value;  // of S/k
  } cases[] = {
      {"tab", "[S]\n\tk\t=\tv\t\n", "v"},
      {"vertical tab", "[S]\n\vk\v=\vv\v\n", "v"},
      {"form feed", "[\fS\f]\n\fk\f=\fv\f\n", "v"},
      {"an end-of-file mark after the value", "[S]\r\nk=v\x1A", "v"},
      {"end-of-file marks after the last line", "[S]\r\nk=v\r\n\x1A\x1A", "v"},
      {"an end-of-file mark inside a value", "[S]\r\nk=a\x1A b\r\n", "a\x1A b"},
  };
  for (const Case& c : cases) {
    WriteFile(file, c.content);
    EXPECT_EQ(Get("S", "k", file), c.value) << c.what;
    EXPECT_EQ(Section("S", file, 20).substr(0, c.value.size() + 4), "k=" + c.value + Bytes("\0\0"))
        << c.what;
  }
  // A new section goes before the end-of-file mark that closes the file.
  WriteFile(file, "[S]\r\nk=v\r\n\x1A");
  ASSERT_NE(platform::WritePrivateProfileStringA("T", "x", "1", file), 0);
  EXPECT_EQ(ReadFile(file), "[S]\r\nk=v\r\n[T]\r\nx=1\r\n\x1A");
}

// Settings files in the encodings Windows editors write keep them: values are read as text and
// written in the file's own encoding, and every other byte stays.

TEST(ProfileEncodings, AFileInTheAnsiCodePage) {
  if (platform::AnsiCodePage() != 1252) GTEST_SKIP() << "its bytes are those of Windows-1252";
  TempDir dir;
  const std::string file = dir / "w.ini";
  std::string every_byte;  // the bytes 0x80 to 0xFF, the five the code page leaves open among them
  for (int b = 0x80; b <= 0xFF; ++b) every_byte.push_back(static_cast<char>(b));
  const std::string before = "; " + every_byte +
                             "\r\n[B\xFC"
                             "cherei]\r\nDatabase=C:\\Spielzeug B\xFC"
                             "cherei\\toys.mde\r\nOrt = K\xF6ln \x80\r\n";
  WriteFile(file, before);
  EXPECT_EQ(Get("b\xC3\x9C"
                "cherei",
                "Database", file),
            "C:\\Spielzeug B\xC3\xBC"
            "cherei\\toys.mde");
  EXPECT_EQ(Get("B\xC3\xBC"
                "cherei",
                "Ort", file),
            "K\xC3\xB6ln \xE2\x82\xAC");
  EXPECT_EQ(SectionNames(file, 12), Bytes("B\xC3\xBC"
                                          "cherei\0\0  "));
  std::string buffer(8, ' ');  // a character of the code page is one character of the buffer
  EXPECT_EQ(platform::GetPrivateProfileStringA("B\xC3\xBC"
                                               "cherei",
                                               "Ort", "", buffer, 8, file),
            6u);
  EXPECT_EQ(buffer, Bytes("K\xC3\xB6ln \xE2\x82\xAC\0 "));

  // A new value in the code page; the rest byte for byte.
  ASSERT_NE(platform::WritePrivateProfileStringA("B\xC3\xBC"
                                                 "cherei",
                                                 "Database",
                                                 "/home/staff/Spielzeug B\xC3\xBC"
                                                 "cherei/toys.mde",
                                                 file),
            0);
  std::string expected = before;
  expected.replace(expected.find("C:\\"), 30,
                   "/home/staff/Spielzeug B\xFC"
                   "cherei/toys.mde");
  EXPECT_EQ(ReadFile(file), expected);
  ASSERT_NE(platform::WritePrivateProfileStringA("Neu",
                                                 "Stra\xC3\x9F"
                                                 "e",
                                                 "\xC3\xA9t\xC3\xA9", file),
            0);
  expected +=
      "[Neu]\r\nStra\xDF"
      "e=\xE9t\xE9\r\n";
  EXPECT_EQ(ReadFile(file), expected);

  // A value the code page cannot hold makes the file one of the system's Unicode encoding; the
  // text of every other line stays, every byte of the code page in it.
  std::string text = platform::DecodeFileText(expected).text;
  text.replace(text.rfind("\xC3\xA9t\xC3\xA9"), 5,
               "\xC5\x81\xC3\xB3"
               "d\xC5\xBA");
  ASSERT_NE(platform::WritePrivateProfileStringA("Neu",
                                                 "Stra\xC3\x9F"
                                                 "e",
                                                 "\xC5\x81\xC3\xB3"
                                                 "d\xC5\xBA",
                                                 file),
            0);
  const platform::FileText after = platform::DecodeFileText(ReadFile(file));
  EXPECT_EQ(after.encoding, platform::UnicodeFileEncoding());
  EXPECT_EQ(after.text, text);
}

namespace {

// Letters of the system's ANSI code page for the tests of encodings: one that it holds and its
// bytes there, a text that it cannot hold, and the text for which it has the bytes C3 BC (the
// UTF-8 of "ü"). Wine takes the code page from the locale (LANG) it runs under.
struct CodePageLetters {
  std::uint32_t code_page;
  std::string held, held_bytes, unheld, utf8_lookalike;
};

const CodePageLetters* Letters() {
  static const CodePageLetters table[] = {
      // ü, Игрушки, Ã¼; Ł, Игрушки, ĂĽ; Ж, Bücherei, Гј; ア, Bücherei, ﾃｼ
      {1252, "\xC3\xBC", "\xFC", "\xD0\x98\xD0\xB3\xD1\x80\xD1\x83\xD1\x88\xD0\xBA\xD0\xB8",
       "\xC3\x83\xC2\xBC"},
      {1250, "\xC5\x81", "\xA3", "\xD0\x98\xD0\xB3\xD1\x80\xD1\x83\xD1\x88\xD0\xBA\xD0\xB8",
       "\xC4\x82\xC4\xBD"},
      {1251, "\xD0\x96", "\xC6",
       "B\xC3\xBC"
       "cherei",
       "\xD0\x93\xD1\x98"},
      {932, "\xE3\x82\xA2", "\x83\x41",
       "B\xC3\xBC"
       "cherei",
       "\xEF\xBE\x83\xEF\xBD\xBC"},
  };
  for (const CodePageLetters& letters : table) {
    if (letters.code_page == platform::AnsiCodePage()) return &letters;
  }
  ADD_FAILURE() << "no letters for the code page " << platform::AnsiCodePage();
  return nullptr;
}

// UTF-8 text as UTF-16 units.
std::u16string Units(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t u = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) u = u << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (u >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(u);
    }
    i += n;
  }
  return out;
}

// What a settings file is before a write, and what it is after it; kNotThere for a form that
// no file has on that system.
enum class Form {
  kNoFile,
  kAscii,
  kAnsi,
  kUtf8,
  kUtf8Marked,
  kUtf16LE,
  kUtf16BE,
  kRefused,
  kNotThere
};

std::ostream& operator<<(std::ostream& os, Form f) {
  static const char* const names[] = {
      "no file",   "ASCII",     "ANSI",    "UTF-8",    "UTF-8 with its mark",
      "UTF-16 LE", "UTF-16 BE", "refused", "not there"};
  return os << names[static_cast<int>(f)];
}

// The bytes of a file of `text` (UTF-8) in `form`; in the code page, `text` holds ASCII and
// the letter that the code page holds.
std::string FileBytes(const std::string& text, Form form, const CodePageLetters& letters) {
  switch (form) {
    case Form::kAnsi: {
      std::string bytes = text;
      for (size_t at; (at = bytes.find(letters.held)) != std::string::npos;) {
        bytes.replace(at, letters.held.size(), letters.held_bytes);
      }
      return bytes;
    }
    case Form::kUtf8Marked:
      return "\xEF\xBB\xBF" + text;
    case Form::kUtf16LE:
    case Form::kUtf16BE:
      return Utf16File(Units(text), form == Form::kUtf16LE);
    default:
      return text;
  }
}

}  // namespace

// No value is dropped in silence: what the file's encoding cannot hold makes the file one of the
// system's Unicode encoding (UTF-16 LE with its mark on Windows, UTF-8 here), its text and line
// ends kept; bytes that are not UTF-8 (a Linux file name kept with its own bytes) make it UTF-8
// with its mark here, which reads them back as they are; only a line break is refused
// everywhere.
TEST(ProfileEncodings, AValueTheFileCannotHoldChangesItsEncodingAndNothingElse) {
  const CodePageLetters* letters = Letters();
  ASSERT_NE(letters, nullptr);
#ifdef _WIN32
  constexpr int kSystem = 1;
#else
  constexpr int kSystem = 0;
#endif
  using enum Form;
  struct After {
    Form on_linux, on_windows;
  };
  struct Row {
    Form before;
    After held, unheld, not_utf8, line_break;
  } rows[] = {
      // The file before; what it is after a write of a value that its code page holds, of a
      // text of no code page, of bytes that are not UTF-8, of a line break: {Linux, Windows}.
      {kNoFile, {kUtf8, kAnsi}, {kUtf8, kUtf16LE}, {kUtf8Marked, kRefused}, {kRefused, kRefused}},
      {kAscii, {kUtf8, kAnsi}, {kUtf8, kUtf16LE}, {kUtf8Marked, kRefused}, {kRefused, kRefused}},
      {kAnsi, {kAnsi, kAnsi}, {kUtf8, kUtf16LE}, {kUtf8Marked, kRefused}, {kRefused, kRefused}},
      // Without a mark, UTF-8 is the code page on Windows (see the test below).
      {kUtf8,
       {kUtf8, kNotThere},
       {kUtf8, kNotThere},
       {kUtf8Marked, kNotThere},
       {kRefused, kNotThere}},
      {kUtf8Marked,
       {kUtf8Marked, kUtf8Marked},
       {kUtf8Marked, kUtf8Marked},
       {kUtf8Marked, kUtf8Marked},
       {kRefused, kRefused}},
      {kUtf16LE,
       {kUtf16LE, kUtf16LE},
       {kUtf16LE, kUtf16LE},
       {kUtf8Marked, kRefused},
       {kRefused, kRefused}},
      {kUtf16BE,
       {kUtf16BE, kUtf16BE},
       {kUtf16BE, kUtf16BE},
       {kUtf8Marked, kRefused},
       {kRefused, kRefused}},
  };
  const std::string held = "C:\\tavrin\\Spielzeug " + letters->held + ".mde";
  const std::string unheld = "C:\\tavrin\\" + letters->unheld + " \xF0\x9F\x98\x80.mde";
  const std::string not_utf8 = "/home/staff/caf\xE9.mde";
  const std::string line_break = "C:\\tavrin\\toys.mde\r\n[Evil]";
  for (const Row& row : rows) {
    if (kSystem == 1 && row.held.on_windows == kNotThere) continue;
    const std::string comment = row.before == kAscii ? "" : " " + letters->held;
    const auto text = [&](const std::string& database) {
      if (row.before == kNoFile) return "[Setup]\r\nDatabase=" + database + "\r\n";
      return ";" + comment + " kept\r\n[Setup]\r\nDatabase=" + database + "\r\nSplit=1\n";
    };
    const std::string old_value = "C:\\tavrin\\old.mde";
    for (const auto& [value, after] :
         {std::pair{held, row.held}, std::pair{unheld, row.unheld},
          std::pair{not_utf8, row.not_utf8}, std::pair{line_break, row.line_break}}) {
      const Form expected = kSystem == 1 ? after.on_windows : after.on_linux;
      SCOPED_TRACE(::testing::Message() << row.before << " with " << value << ": " << expected);
      TempDir dir;
      const std::string file = dir / "backup.ini";
      const std::string before =
          row.before == kNoFile ? "" : FileBytes(text(old_value), row.before, *letters);
      if (row.before != kNoFile) WriteFile(file, before);
      const std::int32_t r = platform::WritePrivateProfileStringA("Setup", "Database", value, file);
      if (expected == kRefused) {
        EXPECT_EQ(r, 0);
        if (row.before == kNoFile) {
          EXPECT_FALSE(tavrin::testing::Exists(file));
        } else {
          EXPECT_EQ(ReadFile(file), before);
        }
        continue;
      }
      EXPECT_NE(r, 0);
      EXPECT_EQ(ReadFile(file), FileBytes(text(value), expected, *letters));
      EXPECT_EQ(Get("Setup", "Database", file), value);
      if (row.before != kNoFile) {
        EXPECT_EQ(Get("Setup", "Split", file), "1");
      }
    }
  }
}

// On Windows a file without a byte-order mark is in the ANSI code page, as the profile functions
// read it, even where its bytes happen to form UTF-8; here a file of valid UTF-8 is UTF-8. A file
// with the UTF-8 mark is UTF-8 on both. Whatever a write puts in, the next read gives back.
TEST(ProfileEncodings, AFileWithoutAMarkIsReadAsTheSystemReadsIt) {
  const CodePageLetters* letters = Letters();
  ASSERT_NE(letters, nullptr);
#ifdef _WIN32
  const std::string unmarked = letters->utf8_lookalike;
#else
  const std::string unmarked = "\xC3\xBC";
#endif
  TempDir dir;
  const std::string file = dir / "backup.ini";
  const std::string c3bc = "[Setup]\r\nDatabase=C:\\\xC3\xBC.mde\r\n";
  struct Case {
    const char* what;
    std::string bytes, database;
  } cases[] = {
      {"no mark", c3bc, "C:\\" + unmarked + ".mde"},
      {"the UTF-8 mark", "\xEF\xBB\xBF" + c3bc, "C:\\\xC3\xBC.mde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, c.bytes);
    EXPECT_EQ(Get("Setup", "Database", file), c.database);
    // A write elsewhere keeps every byte, and the value reads as before.
    ASSERT_NE(platform::WritePrivateProfileStringA("Setup", "LocationBackup", "E:\\", file), 0);
    EXPECT_EQ(ReadFile(file), c.bytes + "LocationBackup=E:\\\r\n");
    EXPECT_EQ(Get("Setup", "Database", file), c.database);
  }

  // The text whose bytes in the code page form UTF-8, written into a file of ASCII alone: on
  // Windows the file stays in the code page and the next read is not taken in by its bytes.
  WriteFile(file, "[Setup]\r\nDatabase=\r\n");
  const std::string value = "C:\\" + letters->utf8_lookalike + ".mde";
  ASSERT_NE(platform::WritePrivateProfileStringA("Setup", "Database", value, file), 0);
#ifdef _WIN32
  EXPECT_EQ(ReadFile(file), c3bc);
#else
  EXPECT_EQ(ReadFile(file), "[Setup]\r\nDatabase=" + value + "\r\n");
#endif
  EXPECT_EQ(Get("Setup", "Database", file), value);
}

TEST(ProfileEncodings, Utf16FilesWithTheirByteOrderMark) {
  TempDir dir;
  const std::string file = dir / "w.ini";
  // An unpaired half of a UTF-16 pair and a last odd byte are kept as they are.
  const std::u16string text =
      u"; \xD800 \U0001F600\r\n[Setup]\r\nDatabase = C:\\B\u00FCcherei\\toys.mde\r\n";
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little endian" : "big endian");
    const std::string before = Utf16File(text, little) + "\x07";
    WriteFile(file, before);
    EXPECT_EQ(Get("Setup", "Database", file),
              "C:\\B\xC3\xBC"
              "cherei\\toys.mde");
    EXPECT_EQ(SectionNames(file, 10), Bytes("Setup\0\0   "));
    ASSERT_NE(platform::WritePrivateProfileStringA("setup", "Database",
                                                   "/m\xC3\xA9"
                                                   "dia/\xF0\x9F\x98\x80",
                                                   file),
              0);
    ASSERT_NE(
        platform::WritePrivateProfileStringA("Setup", "LocationBackup", "/media/STICK/", file), 0);
    const std::u16string after =
        u"; \xD800 \U0001F600\r\n[Setup]\r\nDatabase = /m\u00E9dia/\U0001F600\r\n"
        u"LocationBackup=/media/STICK/\r\n";
    EXPECT_EQ(ReadFile(file), Utf16File(after, little) + "\x07");
    EXPECT_EQ(Get("Setup", "LocationBackup", file), "/media/STICK/");
  }
}

TEST(ProfileEncodings, EveryFileComesBackByteForByteThroughItsText) {
  // A file without a mark: in the code page on Windows, as the profile functions read it.
#ifdef _WIN32
  constexpr platform::FileEncoding kUnmarked = platform::FileEncoding::kAnsi;
#else
  constexpr platform::FileEncoding kUnmarked = platform::FileEncoding::kUtf8;
#endif
  const std::string noise = tavrin::testing::Bytes(4099, 3);  // every byte value, odd length
  struct Case {
    const char* what;
    std::string bytes;
    platform::FileEncoding encoding;
  } cases[] = {
      {"not UTF-8", noise, platform::FileEncoding::kAnsi},
      {"UTF-8 mark", "\xEF\xBB\xBF" + noise, platform::FileEncoding::kUtf8},
      {"UTF-8 without its mark",
       "[B\xC3\xBC"
       "cherei]\r\n",
       kUnmarked},
      {"UTF-16 little endian", "\xFF\xFE" + noise, platform::FileEncoding::kUtf16LE},
      {"UTF-16 big endian", "\xFE\xFF" + noise, platform::FileEncoding::kUtf16BE},
      {"UTF-16 mark only", "\xFF\xFE", platform::FileEncoding::kUtf16LE},
      {"empty", "", kUnmarked},
  };
  for (const Case& c : cases) {
    const platform::FileText text = platform::DecodeFileText(c.bytes);
    EXPECT_EQ(text.encoding, c.encoding) << c.what;
    // Text in the code page becomes well-formed UTF-8, every byte a character.
    if (c.encoding == platform::FileEncoding::kAnsi) {
      EXPECT_TRUE(platform::IsWellFormedUtf8(text.text));
      EXPECT_EQ(platform::CountCharacters(text.text), c.bytes.size());
    }
    EXPECT_EQ(platform::EncodeFileText(text), c.bytes) << c.what;
  }
}
