// The INI reader and writer: lookups, buffers, lists, byte-exact writes and bad files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>

#include "platform/characters.h"
#include "platform/profile.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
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

// A file written on the tool's home system: byte-order mark, CR LF, names in other case,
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
  WriteFile(file, "[S]\nv=abcdef\nu=\xC3\xA4\xC3\xB6\xC3\xBC\nbad=\xFF\xFEx\n");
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
  const std::string full("LocationBackup = E:\\\0loose line\0=odd\0\0", 38);
  EXPECT_EQ(Section("SETUP", file, 38), full);
  EXPECT_EQ(Section("Setup", file, 10), Bytes("Location\0\0"));
  EXPECT_EQ(Section("Missing", file, 3), Bytes("\0  "));
  EXPECT_EQ(Section("Setup", dir / "missing.ini", 3), Bytes("\0  "));
}

TEST(ProfileWrite, NewFileThenReplaceAndAdd) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  EXPECT_NE(platform::WritePrivateProfileStringA("Setup", "LocationBackup", "E:\\", file), 0);
  EXPECT_NE(platform::WritePrivateProfileStringA("Setup", "Database", "/x.mde", file), 0);
  EXPECT_EQ(ReadFile(file), "[Setup]\nLocationBackup=E:\\\nDatabase=/x.mde\n");
  EXPECT_NE(platform::WritePrivateProfileStringA("setup", "DATABASE", "", file), 0);
  EXPECT_EQ(ReadFile(file), "[Setup]\nLocationBackup=E:\\\nDatabase=\n");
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
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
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
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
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
  EXPECT_EQ(ReadFile(file), "[Setup]\nDatabase=" + value + "\n");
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
      {"header without ]", "[Setup", "[Setup\nK=v\n"},
      {"carriage returns", "\r\r\r\n\n", "\r\r\r\n\n[Setup]\r\nK=v\r\n"},
      {"byte-order mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF[Setup]\nK=v\n"},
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
