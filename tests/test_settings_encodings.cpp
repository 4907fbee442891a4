// backup.ini files written by Windows editors, through the window: the load shows their text,
// and "Save Settings" and the save at the start of a backup write them back in their own
// encoding, every byte the user did not change kept, or in UTF-8 where their own cannot hold a
// path the user chose. A path that no settings file can hold (a line break in it) is told, and
// nothing is saved or backed up.

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "app/frmMain.h"
#include "platform/drives.h"
#include "platform/qt/window_widgets.h"
#include "platform/runtime.h"
#include "tests/support/testsupport.h"

namespace tavrin {
namespace {

using testing::Messages;
using testing::ReadFile;
using testing::TempDir;
using testing::Utf16File;
using testing::WriteFile;

// The settings file in one encoding, for a stick root and a database path (ASCII, or with the
// letters ü and ö).
struct Encoding {
  const char* name;
  std::string (*file)(const std::string& stick, const std::u16string& database);
};

// Windows-1252: ü and ö are one byte each; the comment holds the euro sign (0x80).
std::string Windows1252(const std::string& stick, const std::u16string& database) {
  std::string db;
  for (char16_t c : database) db.push_back(static_cast<char>(c));  // Latin-1 letters only
  return "[Setup]\r\nLocationBackup=" + stick + "\r\nDatabase=" + db +
         "\r\n; Stra\xDF"
         "e 5, 10 \x80\r\n";
}

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

std::u16string Text16(const std::string& stick, const std::u16string& database) {
  return u"[Setup]\r\nLocationBackup=" + std::u16string(stick.begin(), stick.end()) +
         u"\r\nDatabase=" + database + u"\r\n; Stra\u00DFe 5, 10 \u20AC\r\n";
}
std::string Utf8(const std::string& stick, const std::u16string& database) {
  return QString::fromStdU16String(Text16(stick, database)).toStdString();
}
std::string Utf16LE(const std::string& stick, const std::u16string& database) {
  return Utf16File(Text16(stick, database), true);
}
std::string Utf16BE(const std::string& stick, const std::u16string& database) {
  return Utf16File(Text16(stick, database), false);
}

class SettingsFileEncodings : public ::testing::TestWithParam<Encoding> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(stick_);
    stick_ += "/";
    platform::SetApplicationFolderForTesting(app_.Path());
    platform::SetVolumesForTesting(std::vector<platform::Volume>{{"/", ""}, {stick_, "STICK"}});
  }
  std::string Ini() const { return app_ / "backup.ini"; }

  TempDir app_;
  TempDir media_;
  std::string stick_ = media_ / "STICK";
};

TEST_P(SettingsFileEncodings, LoadShowsTheTextAndEverySaveKeepsTheBytes) {
  const std::u16string database = u"/home/staff/Spielzeug B\u00FCcherei/toys.mde";
  const std::string before = GetParam().file(stick_, database);
  WriteFile(Ini(), before);

  auto w = std::make_unique<frmMain>();
  w->Form_Load();
  w->Me.Show();
  EXPECT_EQ(platform::WidgetOf(w->txtFileName)->text(), QString::fromStdU16String(database));
  EXPECT_EQ(w->Drive, stick_);

  // "Save Settings", the user having changed nothing.
  Messages().clear();
  QTest::mouseClick(platform::WidgetOf(w->Save_Settings), Qt::LeftButton);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].prompt, "Successfully saved to backup.ini file!");
  EXPECT_EQ(ReadFile(Ini()), before);

  // The save at the start of a backup (which then fails: this folder has no zip program).
  w->BackupTavrin_Click();
  EXPECT_EQ(ReadFile(Ini()), before);

  // A path the user changes is written in the file's encoding.
  const std::u16string changed = u"/home/staff/K\u00F6ln/toys.mde";
  platform::WidgetOf(w->txtFileName)->setText(QString::fromStdU16String(changed));
  Messages().clear();
  QTest::mouseClick(platform::WidgetOf(w->Save_Settings), Qt::LeftButton);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(ReadFile(Ini()), GetParam().file(stick_, changed));

  // A path the file's encoding cannot hold is saved all the same: a file in the code page
  // becomes UTF-8, its other lines and their text kept; the others hold it as they are.
  const std::u16string polish = u"/home/staff/\u0141\u00F3d\u017A/toys.mde";
  platform::WidgetOf(w->txtFileName)->setText(QString::fromStdU16String(polish));
  Messages().clear();
  QTest::mouseClick(platform::WidgetOf(w->Save_Settings), Qt::LeftButton);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].prompt, "Successfully saved to backup.ini file!");
  const bool code_page = std::string(GetParam().name) == "Windows1252";
  EXPECT_EQ(ReadFile(Ini()), (code_page ? Utf8 : GetParam().file)(stick_, polish));
  auto again = std::make_unique<frmMain>();
  again->Form_Load();
  EXPECT_EQ(platform::WidgetOf(again->txtFileName)->text(), QString::fromStdU16String(polish));
}

INSTANTIATE_TEST_SUITE_P(, SettingsFileEncodings,
                         ::testing::Values(Encoding{"Windows1252", Windows1252},
                                           Encoding{"Utf8", Utf8}, Encoding{"Utf16LE", Utf16LE},
                                           Encoding{"Utf16BE", Utf16BE}),
                         [](const auto& info) { return std::string(info.param.name); });

// An application folder with the zip program, a database and a stick, over which a backup
// succeeds; then a line break in the database path or in the stick's root.
class SettingsLineBreaks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(app_ / "zip");
    std::filesystem::copy_file(TAVRIN_ZIP_PROGRAM, app_ / "zip/zip");
    platform::SetApplicationFolderForTesting(app_.Path());
    WriteFile(app_ / "backup.ini", kIni);
  }

  // The window over `stick` (a folder made for it, the machine's one stick) and `database`.
  std::unique_ptr<frmMain> Window(const std::string& stick, const std::string& database) {
    std::filesystem::create_directory(stick);
    platform::SetVolumesForTesting(std::vector<platform::Volume>{{"/", ""}, {stick + "/", "S"}});
    WriteFile(database, "the library's records");
    auto w = std::make_unique<frmMain>();
    w->Form_Load();
    w->Me.Show();
    w->SetDriveListDrive(stick + "/");
    platform::WidgetOf(w->txtFileName)->setText(QString::fromStdString(database));
    Messages().clear();
    return w;
  }

  static constexpr const char* kIni = "[Setup]\r\nLocationBackup=/\r\nDatabase=/old.mde\r\n";
  TempDir app_;
  TempDir data_;
  tavrin::testing::StickDir sticks_;  // another disk than the database's and the system's
};

TEST_F(SettingsLineBreaks, AreToldAndNothingIsSavedOrBackedUp) {
  struct Case {
    const char* what;
    std::string stick, database, cause;
  } cases[] = {
      {"a line feed in the database path", sticks_ / "STICK", data_ / "toys\n.mde",
       "The Tavrin Data File Location holds a line break"},
      {"a carriage return in the database path", sticks_ / "STICK", data_ / "toys\r.mde",
       "The Tavrin Data File Location holds a line break"},
      {"a line feed in the stick's root", sticks_ / "MY\nSTICK", data_ / "toys.mde",
       "The name of the memory stick holds a line break"},
      {"no line break", sticks_ / "STICK", data_ / "toys.mde", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(app_ / "backup.ini", kIni);
    auto w = Window(c.stick, c.database);

    QTest::mouseClick(platform::WidgetOf(w->Save_Settings), Qt::LeftButton);
    ASSERT_EQ(Messages().size(), 1u);
    if (c.cause.empty()) {
      EXPECT_EQ(Messages()[0].prompt, "Successfully saved to backup.ini file!");
    } else {
      EXPECT_EQ(Messages()[0].style, platform::style::kCritical);
      EXPECT_EQ(Messages()[0].title, "Tavrin");
      EXPECT_EQ(Messages()[0].prompt.rfind(c.cause, 0), 0u) << Messages()[0].prompt;
      EXPECT_NE(Messages()[0].prompt.find("Nothing was saved. Please "), std::string::npos);
      EXPECT_NE(Messages()[0].prompt.find("\n\nDetails: "), std::string::npos);
      EXPECT_EQ(ReadFile(app_ / "backup.ini"), kIni);
    }

    Messages().clear();
    w->BackupTavrin.Click();
    ASSERT_EQ(Messages().size(), 1u);
    if (c.cause.empty()) {
      EXPECT_EQ(Messages()[0].style, platform::style::kInformation) << Messages()[0].prompt;
      EXPECT_FALSE(testing::Entries(c.stick + "/Backup").empty());
    } else {
      EXPECT_EQ(Messages()[0].style, platform::style::kCritical);
      EXPECT_EQ(Messages()[0].prompt.rfind(c.cause, 0), 0u) << Messages()[0].prompt;
      EXPECT_NE(Messages()[0].prompt.find("nothing was backed up"), std::string::npos);
      EXPECT_TRUE(testing::Entries(c.stick).empty());
      EXPECT_FALSE(testing::Exists(app_ / "backup"));
      EXPECT_EQ(ReadFile(app_ / "backup.ini"), kIni);
    }
    std::filesystem::remove_all(c.stick);
    std::filesystem::remove_all(app_ / "backup");
  }
}

}  // namespace
}  // namespace tavrin
