// INIClass: reading and writing single values, the listings, the field routines, the loader.

#include <gtest/gtest.h>

#include <string>

#include "platform/messagebox.h"
#include "platform/runtime.h"
#include "settings/INIClass.h"
#include "tests/support/testsupport.h"

using tavrin::INIClass;
using tavrin::testing::Messages;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace tavrin {
// Reaches the private routines of the class.
class INIClassTestAccess {
 public:
  static std::int16_t CountTokens(const std::optional<std::string>& text, const std::string& d) {
    return INIClass::CountTokens(text, d);
  }
  // The index counts from 1: for "key=value" cut at "=", index 1 gives "key" and index 2 gives
  // "value".
  static std::string GetToken(const std::optional<std::string>& text, std::int16_t index,
                              const std::string& d) {
    return INIClass::GetToken(text, index, d);
  }
  static bool IniFileExists(const std::string& path) { return INIClass::IniFileExists(path); }
};
}  // namespace tavrin

using Access = tavrin::INIClassTestAccess;

namespace {

// The bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  // N counts the NUL that closes the literal, so one is taken off: "Setup\0Other" has N = 12 and
  // gives 11 characters. A string built from the plain pointer would stop at the first NUL inside.
  return std::string(s, N - 1);
}

INIClass On(const std::string& file) {
  INIClass ini;
  ini.FileName = file;
  return ini;
}

}  // namespace

TEST(ReadKey, ValuesAndMissingKeyTexts) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  const std::string v300(300, 'x');
  // The section and the first key are written in other letter cases than the ones asked for, with
  // blanks around "=". Lookups must ignore the case and drop those blanks, while the tab inside a
  // value stays.
  WriteFile(file, "[SETUP]\r\ndatabase = /data/toys.mde\r\nEmpty=\r\nLong=" + v300 +
                      "\r\nTabbed=a\tb\r\n");
  // "*** PROBLEM *** " takes 16 characters, so the cut at 254 falls inside this name, after 238 of
  // its 250 letters, and the key does not show.
  const std::string long_section(250, 's');
  struct Case {
    std::string file, section, key, expected;
  } cases[] = {
      {file, "setup", "Database", "/data/toys.mde"},
      {file, "Setup", "DATABASE", "/data/toys.mde"},
      {file, "Setup", "Empty", ""},
      {file, "Setup", "Long", std::string(254, 'x')},
      {file, "Setup", "Tabbed", "a\tb"},
      {file, "Setup", "History", "*** PROBLEM *** Setup : History"},
      {file, "Other", "Database", "*** PROBLEM *** Other : Database"},
      {dir / "missing.ini", "Setup", "Database", "*** PROBLEM *** Setup : Database"},
      // A missing-key text longer than the buffer comes back cut to 254 characters.
      {file, long_section, "Database",
       ("*** PROBLEM *** " + long_section + " : Database").substr(0, 254)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(On(c.file).ReadKey(c.section, c.key), c.expected) << c.key;
  }
}

TEST(WriteKey, WritesAndRefusals) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  INIClass ini = On(file);
  EXPECT_NE(ini.WriteKey("Setup", "LocationBackup", "/media/staff/STICK/"), 0);
  EXPECT_NE(ini.WriteKey("Setup", "Database", "/home/staff/toys.mde"), 0);
  // A new file takes the line ends of Windows.
  EXPECT_EQ(ReadFile(file),
            "[Setup]\r\nLocationBackup=/media/staff/STICK/\r\nDatabase=/home/staff/toys.mde\r\n");
  EXPECT_EQ(ini.ReadKey("setup", "LocationBackup"), "/media/staff/STICK/");

  EXPECT_EQ(On(dir / "none/backup.ini").WriteKey("Setup", "Database", "x"), 0);
  EXPECT_FALSE(tavrin::testing::Exists(dir / "none"));

  const std::string before = ReadFile(file);
  tavrin::testing::SetReadOnly(file);
  EXPECT_EQ(ini.WriteKey("Setup", "Database", "/other.mde"), 0);
  EXPECT_EQ(ReadFile(file), before);
  // Must be lifted before the next refusal, or the read-only state alone would explain the 0 it
  // expects.
  tavrin::testing::SetReadOnly(file, false);

  // A value that would add lines of its own is refused.
  EXPECT_EQ(ini.WriteKey("Setup", "Database", "x\r\n[Setup]\r\nLocationBackup=C:\\"), 0);
  EXPECT_EQ(ReadFile(file), before);
}

TEST(WriteKey, WindowsWrittenFileKeepsItsBytes) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  const std::string before =
      "[SETUP]\r\nSplit = 1\r\nlocationbackup = E:\\\r\nHISTORY = 3\r\n"
      "database = C:\\tavrin\\toys.mde\r\nTavrinFilename = Tavrinv5\r\n\r\n[Other]\r\nx=1\r\n";
  WriteFile(file, before);
  INIClass ini = On(file);
  EXPECT_EQ(ini.ReadKey("setup", "Split"), "1");
  EXPECT_EQ(ini.ReadKey("setup", "LocationBackup"), "E:\\");
  EXPECT_EQ(ini.ReadKey("Setup", "History"), "3");
  EXPECT_EQ(ini.ReadKey("Setup", "Database"), "C:\\tavrin\\toys.mde");
  EXPECT_EQ(ini.ReadKey("Setup", "TavrinFilename"), "Tavrinv5");

  ASSERT_NE(ini.WriteKey("Setup", "LocationBackup", "/media/staff/STICK/"), 0);
  ASSERT_NE(ini.WriteKey("Setup", "Database", "/home/staff/toys.mde"), 0);
  // Just the two values differ: the spelling of the key names, the blanks around "=", the empty
  // line and the [Other] section are as before, and no second key was added.
  EXPECT_EQ(
      ReadFile(file),
      "[SETUP]\r\nSplit = 1\r\nlocationbackup = /media/staff/STICK/\r\nHISTORY = 3\r\n"
      "database = /home/staff/toys.mde\r\nTavrinFilename = Tavrinv5\r\n\r\n[Other]\r\nx=1\r\n");
}

TEST(INIClass, NonAsciiPathAndValueRoundTrip) {
  TempDir dir;
  // The literal is broken after \xBC because a hex escape takes as many hex digits as follow; the
  // "c" of "cherei" would otherwise become part of it.
  const std::string folder = dir /
                             "Spielzeug B\xC3\xBC"
                             "cherei";
  ASSERT_TRUE(tavrin::testing::MakeFolder(folder));
  const std::string value =
      "/home/staff/Spielzeug B\xC3\xBC"
      "cherei/daten.mde";
  INIClass ini = On(folder + "/backup.ini");
  ASSERT_NE(ini.WriteKey("Setup", "Database", value), 0);
  EXPECT_EQ(On(folder + "/backup.ini").ReadKey("Setup", "Database"), value);
}

TEST(INIClass, BadFilesGiveAClearOutcome) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  std::string garbage;
  // 7919 is odd, so the low byte runs through all 256 values before it repeats, NUL and line ends
  // among them. The largest product, 99,999 * 7919 = 791,892,081, still fits a 32-bit int.
  for (int i = 0; i < 100000; ++i) garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
  // NULs in a line of their own do no harm to the key after it, but one in front of "[Setup]"
  // keeps the header from matching, so the key counts as missing. A byte-order mark in the same
  // place is skipped.
  struct Case {
    const char* what;
    std::string content;
    std::string database;
  } cases[] = {
      {"binary garbage", garbage, "*** PROBLEM *** Setup : Database"},
      {"NUL bytes", Bytes("[Setup]\n\0junk\0\nDatabase=/x.mde\n"), "/x.mde"},
      {"NUL bytes before the names", Bytes("\0[Setup]\n\0Database=/x.mde\n"),
       "*** PROBLEM *** Setup : Database"},
      {"byte-order mark", "\xEF\xBB\xBF[Setup]\nDatabase=/x.mde\n", "/x.mde"},
      {"no final line end", "[Setup]\nDatabase=/x.mde", "/x.mde"},
      {"a line of 100,000 characters", "[Setup]\n" + std::string(100000, 'q') + "\nDatabase=/x.mde",
       "/x.mde"},
  };
  for (const Case& c : cases) {
    WriteFile(file, c.content);
    EXPECT_EQ(On(file).ReadKey("Setup", "Database"), c.database) << c.what;
    // Neither listing is compared with anything here: the calls just have to get through each
    // content.
    On(file).SectionNames();
    On(file).SectionKeys("Setup");
  }
  // A folder in place of the file: nothing to read, nothing written.
  EXPECT_EQ(On(dir.Path()).ReadKey("Setup", "Database"), "*** PROBLEM *** Setup : Database");
  EXPECT_EQ(On(dir.Path()).WriteKey("Setup", "Database", "x"), 0);
  EXPECT_EQ(On(dir.Path()).SectionNames(), "");
}

TEST(SectionListing, NamesAndKeys) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  // "; note" is a comment and is not listed, "loose" has no "=" and is listed whole, and "=odd=x"
  // is listed as "odd", since a leading "=" makes no empty name.
  WriteFile(file,
            "[Setup]\nLocationBackup=E:\\\nDatabase = /x.mde\n; note\nloose\n=odd=x\n[Other]\n");
  INIClass ini = On(file);
  EXPECT_EQ(ini.SectionNames(), Bytes("Setup\0Other"));
  // Each key name is followed by one blank: the blanks before its "=" are not part of it.
  EXPECT_EQ(ini.SectionKeys("setup"), "LocationBackup Database loose odd ");
  EXPECT_EQ(ini.SectionKeys("Other"), "");
  EXPECT_EQ(ini.SectionKeys("Missing"), "");
  EXPECT_EQ(On(dir / "missing.ini").SectionNames(), "");
  WriteFile(file, "k=v\n");
  EXPECT_EQ(ini.SectionNames(), "");
}

TEST(SectionListing, CutToTheBuffers) {
  TempDir dir;
  const std::string file = dir / "backup.ini";
  // 30 section names of 9 characters: 300 characters with their NULs, more than 255.
  std::string content;
  // Each name takes 10 characters with its NUL, so 253 hold 25 whole names and the "Sec" of the
  // 26th. [Long], added later, lies beyond the cut.
  std::string names;
  for (int i = 10; i < 40; ++i) {
    content += "[Section" + std::to_string(i) + "]\n";
    names += "Section" + std::to_string(i) + '\0';
  }
  // 30 lines of 41 characters: 1260 characters with their NULs, more than 1023.
  content += "[Long]\n";
  // Each key takes 6 characters here, so 24 * 6 = 144 of them cover Key10 to Key33. A line takes
  // 42 with its NUL: 24 * 42 = 1008, and 1021 - 1008 leaves the 13 of the cut line.
  std::string keys;
  for (int i = 10; i < 40; ++i) {
    std::string key = "Key" + std::to_string(i);
    content += key + "=" + std::string(35, 'v') + "\n";
    keys += key + " ";
  }
  WriteFile(file, content);
  INIClass ini = On(file);
  // The names that fit in 253 characters, the last one cut short.
  std::string expected = names.substr(0, 253);
  while (!expected.empty() && expected.back() == '\0') expected.pop_back();
  EXPECT_EQ(ini.SectionNames(), expected);
  // 1021 characters of lines: 24 whole lines, and 13 characters ("Key34=vvvvvvv") of the 25th.
  EXPECT_EQ(ini.SectionKeys("Long"), keys.substr(0, 24 * 6) + "Key34 ");
}

TEST(Tokens, CountAndGet) {
  // Built by count, since a string made from the literal "\0" would have no characters at all.
  const std::string nul(1, '\0');
  // Delimiters in a row, in front or at the end make no empty tokens: "=a=b=" has two. Letters
  // match in either case, so "aXbxc" cut at "x" gives three. The last row needs whole characters
  // compared: byte by byte, the 0x84 of the capital letter would be left over as a token.
  struct Case {
    std::optional<std::string> text;
    std::string delimiters;
    std::int16_t count;
    std::vector<std::string> tokens;
  } cases[] = {
      {std::nullopt, "=", 0, {}},
      {"", "=", 0, {}},
      {"===", "=", 0, {}},
      {"a==b", "=", 2, {"a", "b"}},
      {"=a=b=", "=", 2, {"a", "b"}},
      {"key=value", "=", 2, {"key", "value"}},
      {"abc", "=", 1, {"abc"}},
      {"aXbxc", "x", 3, {"a", "b", "c"}},
      {"a,b;c", ",;", 3, {"a", "b", "c"}},
      {"a=b", "", 0, {}},
      {Bytes("one\0two\0"), nul, 2, {"one", "two"}},
      {"\xC3\xA4\xC3\x84x\xC3\xA4y", "\xC3\xA4", 2, {"x", "y"}},  // a non-ASCII letter, either case
  };
  for (const Case& c : cases) {
    const std::string name = c.text.value_or("<absent>") + " / " + c.delimiters;
    EXPECT_EQ(Access::CountTokens(c.text, c.delimiters), c.count) << name;
    for (size_t i = 0; i < c.tokens.size(); ++i) {
      EXPECT_EQ(Access::GetToken(c.text, static_cast<std::int16_t>(i + 1), c.delimiters),
                c.tokens[i])
          << name;
    }
    // One past the last token, which is index 1 for the rows without tokens. An index out of range
    // gives an empty text, not a failure.
    const auto beyond = static_cast<std::int16_t>(c.tokens.size() + 1);
    EXPECT_EQ(Access::GetToken(c.text, beyond, c.delimiters), "") << name;
    EXPECT_EQ(Access::GetToken(c.text, 0, c.delimiters), "") << name;
    EXPECT_EQ(Access::GetToken(c.text, -1, c.delimiters), "") << name;
  }
}

TEST(Tokens, CountOverflowsAt32768Fields) {
  std::string fields;
  // The "=" after the last field opens no further token, so the count is exactly 32,767, the
  // largest an int16_t holds.
  for (int i = 0; i < 32767; ++i) fields += "a=";
  EXPECT_EQ(Access::CountTokens(fields, "="), 32767);
  EXPECT_EQ(Access::GetToken(fields + "last", 32767, "="), "a");
  // With 32,768 fields here and 32,769 in the next check, the count stays at 32,767 instead of
  // wrapping to a negative number.
  EXPECT_EQ(Access::CountTokens(fields + "b", "="), 32767);
  EXPECT_EQ(Access::CountTokens(fields + "b=c", "="), 32767);
}

TEST(INIClass, GetMyPathAndIniFileExists) {
  // The three folders show the rule: blanks at the ends are trimmed, and a closing "/" is added
  // unless one is there.
  tavrin::platform::SetApplicationFolderForTesting("/home/staff/TavrinBackup");
  EXPECT_EQ(INIClass().GetMyPath(), "/home/staff/TavrinBackup/");
  tavrin::platform::SetApplicationFolderForTesting("/");
  EXPECT_EQ(INIClass().GetMyPath(), "/");
  tavrin::platform::SetApplicationFolderForTesting("  /opt/tavrin  ");
  EXPECT_EQ(INIClass().GetMyPath(), "/opt/tavrin/");

  TempDir dir;
  WriteFile(dir / "ro.ini", "");
  tavrin::testing::SetReadOnly(dir / "ro.ini");
  WriteFile(dir / ".hidden.ini", "");
  EXPECT_TRUE(Access::IniFileExists(dir / "ro.ini"));
  EXPECT_TRUE(Access::IniFileExists(dir / ".hidden.ini"));
  EXPECT_TRUE(Access::IniFileExists(dir.Path() + "\\RO.INI"));
  EXPECT_FALSE(Access::IniFileExists(dir.Path()));
  EXPECT_FALSE(Access::IniFileExists(dir / "missing.ini"));
  EXPECT_FALSE(Access::IniFileExists(""));
}

TEST(ReadINI, MissingFileIsReported) {
  TempDir dir;
  tavrin::platform::SetApplicationFolderForTesting(dir.Path());
  // The second pass puts a folder under the name of the file, which must be reported just like a
  // missing file.
  for (bool as_folder : {false, true}) {
    tavrin::testing::ClearMessages();
    if (as_folder) {
      ASSERT_TRUE(tavrin::testing::MakeFolder(dir / "backup.ini"));
    }
    INIClass ini;
    ini.ReadINI();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "Cannot find file " + dir / "backup.ini" +
                                        " , you need this file to configure Tavrin "
                                        "backup program.");
    EXPECT_EQ(Messages()[0].style, tavrin::platform::style::kCritical);
    EXPECT_EQ(Messages()[0].title, "Tavrin");
    for (const std::string* f :
         {&ini.split, &ini.LocationBackup, &ini.History, &ini.Database, &ini.TavrinFilename}) {
      EXPECT_EQ(*f, "");
    }
  }
}

TEST(ReadINI, LoadsTheFiveValues) {
  TempDir dir;
  tavrin::platform::SetApplicationFolderForTesting(dir.Path());
  WriteFile(dir / "backup.ini",
            "[setup]\r\nSPLIT=2\r\nLocationBackup = /media/staff/STICK/\r\nHistory=h\r\n"
            "Database=/home/staff/toys.mde\r\nTavrinFilename=Tavrinv5\r\n");
  INIClass ini;
  // ReadINI neither uses nor changes the name a caller has set: what it loads is the backup.ini of
  // the application folder.
  ini.FileName = "/somewhere/else.ini";
  ini.ReadINI();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ini.split, "2");
  EXPECT_EQ(ini.LocationBackup, "/media/staff/STICK/");
  EXPECT_EQ(ini.History, "h");
  EXPECT_EQ(ini.Database, "/home/staff/toys.mde");
  EXPECT_EQ(ini.TavrinFilename, "Tavrinv5");
  EXPECT_EQ(ini.FileName, "/somewhere/else.ini");

  // Missing keys give their missing-key texts, with the section spelled as it was read.
  WriteFile(dir / "backup.ini", "[Setup]\nDatabase=\n");
  INIClass sparse;
  sparse.ReadINI();
  EXPECT_EQ(sparse.Database, "");
  // ReadINI asks for Split and LocationBackup under "setup" and for the others under "Setup"; the
  // text repeats the spelling asked for, not that of the header in the file. Database is present
  // with nothing after "=", so it gives an empty value and no such text.
  EXPECT_EQ(sparse.split, "*** PROBLEM *** setup : Split");
  EXPECT_EQ(sparse.LocationBackup, "*** PROBLEM *** setup : LocationBackup");
  EXPECT_EQ(sparse.History, "*** PROBLEM *** Setup : History");
  EXPECT_EQ(sparse.TavrinFilename, "*** PROBLEM *** Setup : TavrinFilename");
}
