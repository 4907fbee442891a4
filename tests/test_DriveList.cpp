// The main window's drive list as each system shows it, and the stick drive root that follows
// it: the real window (Qt's widgets on Linux, the system's own controls on Windows) over a
// volume list of the test's own and a settings file in a temporary application folder; and
// whether a stick is there, asked of real folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "platform/drives.h"
#include "platform/runtime.h"
#include "tests/support/testsupport.h"

namespace tavrin {
namespace {

using testing::kSeparator;
using testing::Messages;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What the list shows of the chosen drive, and the Drive it gives the window.
struct Shown {
  std::string drive, closed, opened, tip;
};

Shown ShownBy(const frmMain& w) {
  return {w.Drive, w.DriveListBox.Text(), w.DriveListBox.ListText(), w.DriveListBox.TipText()};
}

void ExpectShown(const frmMain& w, const Shown& want) {
  const Shown got = ShownBy(w);
  EXPECT_EQ(got.drive, want.drive);
  EXPECT_EQ(got.closed, want.closed);
  EXPECT_EQ(got.opened, want.opened);
  EXPECT_EQ(got.tip, want.tip);
}

// An application folder whose backup.ini stores `stick`, and the window loaded over it.
class Loaded {
 public:
  Loaded(const std::vector<platform::Volume>& volumes, const std::string& stick) {
    platform::SetApplicationFolderForTesting(app_.Path());
    platform::SetVolumesForTesting(volumes);
    WriteFile(Ini(), "[Setup]\r\nLocationBackup=" + stick + "\r\nDatabase=toys.mde\r\n");
    window_ = std::make_unique<frmMain>();
    window_->Form_Load();
  }
  frmMain& operator*() { return *window_; }
  frmMain* operator->() { return window_.get(); }
  std::string Ini() const { return app_ / "backup.ini"; }
  // The stick as a save writes it into backup.ini.
  std::string SavedStick() {
    window_->Save(0);
    const std::string ini = ReadFile(Ini());
    const std::string key = "LocationBackup=";
    const size_t at = ini.find(key);
    if (at == std::string::npos) return "<none>";
    return ini.substr(at + key.size(), ini.find_first_of("\r\n", at) - at - key.size());
  }

 private:
  TempDir app_;
  std::unique_ptr<frmMain> window_;
};

// A stored stick in any of the forms the tool and a user write it selects its drive; Drive
// then follows the list's own text, and a save writes it so.
TEST(DriveList, DriveFollowsTheListAndAStoredStickInAnyFormSelectsIt) {
  TempDir media;
#ifdef _WIN32
  const std::vector<platform::Volume> volumes = {
      {"C:\\", "SYSTEM"}, {"E:\\", "STICK"}, {"F:\\", "KINGSTON DATATRAVELER"}};
  const Shown stick = {"e:\\", "e: [STICK]", "e: [STICK]", "e: [STICK]"};
  // A label too long for the closed box is cut there when drawn; the whole of it is in the
  // opened list and the tooltip.
  const std::string kingston = "f: [KINGSTON DATATRAVELER]";
  const Shown long_label = {"f:\\", kingston, kingston, kingston};
  const Shown system = {"c:\\", "c: [SYSTEM]", "c: [SYSTEM]", "c: [SYSTEM]"};
  struct Case {
    std::string stored;
    Shown shown;
  } cases[] = {
      {"E:\\", stick}, {"e:\\", stick}, {"E:", stick}, {"e:", stick}, {"F:\\", long_label}};
#else
  const std::string root = media / "STICK/";
  const std::string long_root = media / "KINGSTON/";
  const std::vector<platform::Volume> volumes = {
      {"/", ""}, {root, "STICK"}, {long_root, "KINGSTON DATATRAVELER"}};
  const Shown stick = {root, "STICK", root + " [STICK]", root};
  const Shown long_label = {long_root, "KINGSTON DATATRAVELER",
                            long_root + " [KINGSTON DATATRAVELER]", long_root};
  const Shown system = {"/", "/", "/", "/"};
  struct Case {
    std::string stored;
    Shown shown;
  } cases[] = {{root, stick},
               {root.substr(0, root.size() - 1), stick},
               {"/" + root, stick},
               {long_root, long_label}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Loaded w(volumes, c.stored);
    EXPECT_TRUE(Messages().empty());
    ExpectShown(*w, c.shown);
    EXPECT_EQ(w.SavedStick(), c.shown.drive);
  }

  // The user picks a drive: Drive follows at once, in the list's form.
  Loaded w(volumes, volumes[1].root);
  ASSERT_TRUE(w->DriveListBox.SetDrive(volumes[0].root));
  ExpectShown(*w, system);
  ASSERT_TRUE(w->DriveListBox.SetDrive(volumes[2].root));
  ExpectShown(*w, long_label);
}

// A stored stick that is out stays the chosen drive, shown in the form of the other entries
// and short in the closed box; the opened list and the tooltip say that it is not present.
TEST(DriveList, AnAbsentStoredStickStaysChosenInTheFormOfTheOtherEntries) {
#ifdef _WIN32
  const std::vector<platform::Volume> volumes = {{"C:\\", "SYSTEM"}};
  const std::string stored = "E:\\";
  const Shown absent = {"e:\\", "e: (absent)", "e: (not present)", "e: (not present)"};
  const std::vector<std::string> roots = {"c:\\", "e:\\"};
#else
  const std::vector<platform::Volume> volumes = {{"/", ""}};
  const std::string stored = "/media/nobody/GONE";
  const std::string gone = "/media/nobody/GONE/";
  const Shown absent = {gone, "(absent)", gone + " (not present)", gone + " (not present)"};
  const std::vector<std::string> roots = {"/", gone};
#endif
  Loaded w(volumes, stored);
  EXPECT_TRUE(Messages().empty());
  ExpectShown(*w, absent);
  EXPECT_EQ(w->DriveListBox.Roots(), roots);
  EXPECT_EQ(w.SavedStick(), absent.drive);
}

// A stick is there while its root is a mounted volume's and can be read: a folder that went
// away is not, even while the list of volumes still names it (as Wine keeps a drive letter
// whose folder has gone).
TEST(DriveList, AStickIsPresentOnlyWhileItsRootCanBeRead) {
  EXPECT_TRUE(platform::DriveIsPresent(platform::VolumeOf(platform::CurrentFolder()).root));
  TempDir media;
  const std::string folder = media / "STICK";
  const std::string root = folder + kSeparator;
  ASSERT_TRUE(testing::MakeFolder(folder));
  platform::SetVolumesForTesting(
      std::vector<platform::Volume>{platform::VolumeOf(media.Path()), {root, "STICK"}});
  EXPECT_TRUE(platform::DriveIsPresent(root));
  EXPECT_TRUE(platform::DriveIsPresent(folder));
  std::filesystem::remove(testing::Fs(folder));
  EXPECT_FALSE(platform::DriveIsPresent(root));
  ASSERT_TRUE(testing::MakeFolder(folder));
  platform::SetVolumesForTesting(std::vector<platform::Volume>{platform::VolumeOf(media.Path())});
  EXPECT_FALSE(platform::DriveIsPresent(root));
}

}  // namespace
}  // namespace tavrin
