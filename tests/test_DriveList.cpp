// The main window's drive list as each system shows it, and the stick drive root that follows
// it: the real window (Qt's widgets on Linux, the system's own controls on Windows) over a
// volume list of the test's own and a settings file in a temporary application folder; and
// whether a stick is there, asked of real folders; and how long the machine's real volumes, made
// silent, hold the window.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/frmMain.h"
#include "platform/drives.h"
#include "platform/runtime.h"
#include "platform/volume_answers.h"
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

// The tooltip's first line: what the list says of the drive (the last backup's note, on a line
// below it, is tested with the drive list's changes).
std::string ListsTip(const std::string& tip) { return tip.substr(0, tip.find_first_of("\r\n")); }

void ExpectShown(const frmMain& w, const Shown& want) {
  const Shown got = ShownBy(w);
  EXPECT_EQ(got.drive, want.drive);
  EXPECT_EQ(got.closed, want.closed);
  EXPECT_EQ(got.opened, want.opened);
  EXPECT_EQ(ListsTip(got.tip), want.tip);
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

#ifndef _WIN32
// Two volumes of the test's own (tmpfs) in `dir`, mounted in a mount namespace of this process
// alone, so that a look at the drives has several volumes to ask on any machine; none where
// this process may not mount (not root).
class OwnVolumes {
 public:
  explicit OwnVolumes(const TempDir& dir) {
    if (::geteuid() != 0 || !testing::KeepMountsToThisProgram()) return;
    for (const char* name : {"ONE", "TWO"}) {
      const std::string point = dir / name;
      if (testing::MakeFolder(point) &&
          ::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") == 0) {
        points_.push_back(point);
      }
    }
  }
  ~OwnVolumes() {
    for (const std::string& point : points_) ::umount2(point.c_str(), MNT_DETACH);
  }
  OwnVolumes(const OwnVolumes&) = delete;
  OwnVolumes& operator=(const OwnVolumes&) = delete;

 private:
  std::vector<std::string> points_;
};
#endif

// The machine's own volumes (on Linux two of the test's own beside them), every one silent (its
// question held by the test), and the window opened over them with one of them stored as the stick:
// the look-up holds the window one bound, however many volumes there are and however often its
// loading looks at them, and a second window opened while they are still silent is not held at all.
// Each wait is at least what it waits for, so a deadline per volume or a silent volume asked again
// at each look always passes the limits. A volume mounted meanwhile (the machine's other tests
// mount sticks) is answered at once as not ready, so that only the test's silent volumes are waited
// for.
TEST(DriveList, VolumesThatNeverAnswerHoldTheWindowOneBoundAndLaterLooksNotAtAll) {
  using Clock = std::chrono::steady_clock;
  const auto bound = std::chrono::duration_cast<Clock::duration>(platform::kVolumeAnswerTime);
#ifndef _WIN32
  TempDir media;
  const OwnVolumes own(media);
#endif
  std::vector<std::string> roots;
  for (const platform::Volume& v : platform::MountedVolumes()) roots.push_back(v.root);
  ASSERT_FALSE(roots.empty());
  TempDir app;
  platform::SetApplicationFolderForTesting(app.Path());
  const std::string stick = roots.back();
  WriteFile(app / "backup.ini", "[Setup]\r\nLocationBackup=" + stick + "\r\nDatabase=toys.mde\r\n");

  // The gate is opened and the seam put back however the test ends, once every silent
  // question has been answered, so that nothing after the test meets them outstanding.
  struct Gate {
    std::mutex lock;
    std::condition_variable opened_cv;
    bool opened = false;
  };
  struct SilentVolumes {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::vector<std::string> roots;
    explicit SilentVolumes(const std::vector<std::string>& silent) : roots(silent) {
      platform::SetVolumeQuestionForTesting(
          [gate = gate, silent](const std::string& root) -> std::optional<platform::Volume> {
            if (std::find(silent.begin(), silent.end(), root) == silent.end()) return {};
            std::unique_lock<std::mutex> lock(gate->lock);
            gate->opened_cv.wait(lock, [&] { return gate->opened; });
            return platform::Volume{root, ""};
          });
    }
    // True once every silent question has its answer (bounded).
    bool Answer() {
      {
        std::lock_guard<std::mutex> guard(gate->lock);
        gate->opened = true;
      }
      gate->opened_cv.notify_all();
      const auto end = Clock::now() + std::chrono::seconds(60);
      const auto answered = [this] {
        for (const std::optional<platform::Volume>& v :
             platform::AskVolumes(roots, [](const std::string& root) {
               return std::optional<platform::Volume>(platform::Volume{root, ""});
             })) {
          if (!v) return false;
        }
        return true;
      };
      while (!answered()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return true;
    }
    ~SilentVolumes() {
      Answer();
      platform::SetVolumeQuestionForTesting({});
    }
  } silent(roots);

  Clock::time_point start = Clock::now();
  auto w = std::make_unique<frmMain>();
  w->Form_Load();
  Clock::duration took = Clock::now() - start;
  EXPECT_LT(took, bound * 3 / 2) << "silent volumes held the window more than one bound";
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(w->Drive, w->DriveListBox.Drive());
  const std::string closed = w->DriveListBox.Text();
  EXPECT_EQ(closed.substr(closed.size() - std::min<size_t>(closed.size(), 8)), "(absent)")
      << closed << ": a silent volume was taken as the stick";
  for (const std::string& root : roots) EXPECT_FALSE(platform::DriveExists(root)) << root;

  start = Clock::now();
  auto again = std::make_unique<frmMain>();
  again->Form_Load();
  took = Clock::now() - start;
  EXPECT_LT(took, bound) << "a later look waited again for volumes known to be silent";

  EXPECT_TRUE(silent.Answer()) << "the silent volumes' answers never came in";
  platform::SetVolumeQuestionForTesting({});
  EXPECT_TRUE(platform::DriveExists(roots.front())) << roots.front();
}

}  // namespace
}  // namespace tavrin
