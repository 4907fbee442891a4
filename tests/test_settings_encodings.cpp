// backup.ini files written by Windows editors, through the window: the load shows their text,
// and "Save Settings" and the save at the start of a backup write them back in their own
// encoding, every byte the user did not change kept.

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

  // A character the file cannot hold is not saved, and no success is reported.
  if (std::string(GetParam().name) == "Windows1252") {
    platform::WidgetOf(w->txtFileName)
        ->setText(QString::fromUtf8("/home/staff/\xC5\x81\xC3\xB3"
                                    "d\xC5\xBA/toys.mde"));
    Messages().clear();
    QTest::mouseClick(platform::WidgetOf(w->Save_Settings), Qt::LeftButton);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ReadFile(Ini()), GetParam().file(stick_, changed));
  }
}

INSTANTIATE_TEST_SUITE_P(, SettingsFileEncodings,
                         ::testing::Values(Encoding{"Windows1252", Windows1252},
                                           Encoding{"Utf16LE", Utf16LE},
                                           Encoding{"Utf16BE", Utf16BE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin
