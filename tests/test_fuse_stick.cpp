// Volumes whose driver runs in user space (FUSE), served by a daemon of the tests' own
// (support/fuse_stick.cpp): a volume whose daemon is stopped while the window loads, and sticks
// that keep none of the writes, against the copy's read-back.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/frmMain.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/qt/window_widgets.h"
#include "platform/runtime.h"
#include "tests/support/testsupport.h"

namespace tavrin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The tests' mounts are made in a mount namespace of this process's own, so that no other
// program on the machine meets a volume whose daemon a test stops. True when it is so.
bool PrivateMounts() { return testing::KeepMountsToThisProgram(); }

// Why the FUSE tests cannot run here; empty when they can.
std::string SkipReason() {
  if (std::string(TAVRIN_FUSE_STICK).empty()) return "built without the FUSE library (libfuse3)";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing";
  if (::geteuid() != 0) return "mounting a FUSE file system here needs root";
  if (!PrivateMounts()) return "cannot keep the test's mounts to itself (unshare of the mounts)";
  return {};
}

bool Mounted(const std::string& point) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(" " + point + " ") != std::string::npos) return true;
  }
  return false;
}

// A loop device over the image file `image`, standing for a stick's device; detached at the end
// of the scope. Path() is empty when none could be set up.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    FILE* out =
        ::popen(("losetup -f --show " + testing::ShellQuote(image) + " 2>/dev/null").c_str(), "r");
    if (!out) return;
    char line[256] = {};
    if (std::fgets(line, sizeof line, out)) path_ = line;
    ::pclose(out);
    while (!path_.empty() && (path_.back() == '\n' || path_.back() == ' ')) path_.pop_back();
  }
  ~LoopDevice() {
    if (!path_.empty()) std::system(("losetup -d " + testing::ShellQuote(path_)).c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// One FUSE daemon of ours mounted at `point` ("forgetful" or "cached", as the daemon tells);
// unmounted, and its daemon ended, at the end of the scope.
class FuseStick {
 public:
  FuseStick(const std::string& mode, const std::string& point, const std::string& device = {})
      : point_(point) {
    testing::MakeFolder(point);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(TAVRIN_FUSE_STICK, TAVRIN_FUSE_STICK, mode.c_str(), point.c_str(),
              device.empty() ? static_cast<char*>(nullptr) : device.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until the mount is there or the daemon has ended; bounded.
    for (int i = 0; i < 2000 && pid_ > 0 && !Mounted(point_); ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FuseStick() {
    if (pid_ <= 0) return;
    Continue();
    ::umount2(point_.c_str(), MNT_DETACH);
    for (int i = 0; i < 2000; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Up() const { return pid_ > 0 && Mounted(point_); }
  void Stop() const { ::kill(pid_, SIGSTOP); }
  void Continue() const { ::kill(pid_, SIGCONT); }

 private:
  std::string point_;
  pid_t pid_ = -1;
};

// Lets the stopped daemon go on if the code under test has not finished within a generous
// bound, so that a test of a call that waits on the volume fails instead of hanging.
class Watchdog {
 public:
  explicit Watchdog(const FuseStick& stick)
      : thread_([this, &stick] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!finished_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
            fired_ = true;
            stick.Continue();
          }
        }) {}
  // True when the code under test was held by the volume until the watchdog let it go.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    finished_cv_.notify_all();
    thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

bool Listed(const std::vector<platform::Volume>& volumes, const std::string& root) {
  for (const platform::Volume& v : volumes) {
    if (v.root == root) return true;
  }
  return false;
}

// Runs a copy or a check of one that the stick did not keep: it must fail with a description
// that holds `said`; `lost` says what would have been taken as good.
void ExpectDamaged(const std::function<void()>& copy_or_check, const std::string& said,
                   const std::string& lost) {
  try {
    copy_or_check();
    ADD_FAILURE() << lost << " was taken as good";
  } catch (const platform::Failure& f) {
    EXPECT_NE(f.Description().find(said), std::string::npos) << f.Description();
  }
}

TEST(FuseVolumes, AVolumeThatDoesNotAnswerHoldsNeitherTheWindowNorTheDriveList) {
  if (const std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
  testing::ResetSeams();
  TempDir app, media;
  const std::string point = media / "BUSY";
  const std::string root = point + "/";
  FuseStick busy("cached", point);
  ASSERT_TRUE(busy.Up());
  platform::SetApplicationFolderForTesting(app.Path());
  const std::string before = platform::CurrentFolder();

  struct Case {
    const char* what;
    std::string stored;  // LocationBackup in backup.ini
  };
  for (const Case& c : {Case{"nothing stored, the current folder on the busy volume", ""},
                        Case{"the busy volume stored as the stick", root}}) {
    SCOPED_TRACE(c.what);
    WriteFile(app / "backup.ini", "[Setup]\nLocationBackup=" + c.stored + "\nDatabase=x\n");
    ASSERT_EQ(::chdir(point.c_str()), 0);  // before the daemon stops: the look-up needs it
    busy.Stop();
    Watchdog watchdog(busy);
    auto w = std::make_unique<frmMain>();
    w->Form_Load();
    w->Me.Show();
    QComboBox* box = platform::WidgetOf(w->DriveListBox);
    const bool held = watchdog.Finish();
    ASSERT_EQ(::chdir(before.c_str()), 0);
    EXPECT_FALSE(held) << "the window waited on a volume whose daemon is stopped";
    EXPECT_GE(box->findData(QString("/")), 0) << "the drive list did not fill";
    // The volume that does not answer is never the drive a run would take as present.
    EXPECT_FALSE(platform::DriveExists(root));
    const int at = box->findData(QString::fromStdString(root));
    if (at >= 0 && at == box->currentIndex()) {
      EXPECT_EQ(box->currentText().toStdString(), "(absent)");
      EXPECT_EQ(w->Drive, root);  // the stored stick, kept as a stick that is out
    } else {
      EXPECT_NE(w->Drive, root);
    }
    busy.Continue();
  }

  // Once its daemon answers again, the volume is listed again (its outstanding question
  // answered first; bounded, with room for a daemon that a busy machine wakes late).
  bool listed = false;
  for (int i = 0; i < 3000 && !listed; ++i) {
    listed = Listed(platform::MountedVolumes(), root);
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(platform::DriveExists(root));
  platform::SetApplicationFolderForTesting(std::nullopt);
}

// The read-back of a copy against sticks that keep none of the writes.
TEST(FuseReadBack, ACopyTheStickDidNotKeepIsCaughtPastTheKernelsCache) {
  if (const std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
  TempDir work;
  const std::string point = work / "STICK";
  FuseStick stick("forgetful", point);
  ASSERT_TRUE(stick.Up());
  const std::string src = work / "Tavrinv5.zip";
  const std::string bytes = testing::Bytes(3 << 20, 7);
  WriteFile(src, bytes);

  // The kernel's cache holds what was written: an ordinary read after the flush is answered
  // from it and shows nothing wrong.
  const std::string cached = point + "/cached.bin";
  WriteFile(cached, bytes);
  EXPECT_EQ(ReadFile(cached), bytes);

  const std::string dst = point + "/Tavrinv5.zip";
  ExpectDamaged([&] { platform::CopyFile(src, dst, point + "/"); },
                "The copy " + dst + " is damaged", "a copy the stick did not keep");
  EXPECT_FALSE(testing::Exists(dst));
  EXPECT_EQ(testing::Entries(point), std::vector<std::string>{"cached.bin"});

  // A copy made by another program is checked the same way.
  ExpectDamaged([&] { platform::VerifyCopy(cached, src); }, "is damaged",
                "a file the stick did not keep");
}

// A driver that reads the stick through the system's cache of its device: the medium loses the
// copy after it was checked (the image under the loop device overwritten behind the device's
// back), the device's cache still holds it, and the read-back drops that cache to see the loss.
TEST(FuseReadBack, ADeviceThatLostTheCopyIsCaughtPastTheDevicesCache) {
  if (const std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
  TempDir work;
  const std::string image = work / "stick.img";
  const std::string blank(32 << 20, '\0');
  WriteFile(image, blank);
  LoopDevice loop(image);
  if (loop.Path().empty()) GTEST_SKIP() << "no loop device can be set up here";
  const std::string point = work / "STICK";
  FuseStick stick("device", point, loop.Path());
  ASSERT_TRUE(stick.Up());
  const std::string src = work / "Tavrinv5.zip";
  const std::string bytes = testing::Bytes(3 << 20, 5);
  WriteFile(src, bytes);
  const std::string dst = point + "/Tavrinv5.zip";
  ASSERT_NO_THROW(platform::CopyFile(src, dst, point + "/"));

  WriteFile(image, blank);
  // The device's cache still answers with the copy (its first file lies at the start).
  std::string cached = ReadFile(loop.Path()).substr(0, bytes.size());
  EXPECT_EQ(cached, bytes);
  ExpectDamaged([&] { platform::VerifyCopy(dst, src); }, "The copy " + dst + " is damaged",
                "a copy the medium lost");
}

// The same with the drivers of real sticks in user space (NTFS through ntfs-3g, exFAT through
// exfat-fuse) over a stick image whose medium loses the copy after the copy was checked.
TEST(FuseReadBack, ARealStickThatLostTheCopyIsCaughtThroughItsUserSpaceDriver) {
  if (const std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
  struct Driver {
    const char* name;
    const char* format;  // the program that makes the file system, given the device
    const char* mount;   // the driver, given the device and the folder
    const char* package;
  };
  for (const Driver& d : {Driver{"NTFS", "mkntfs -q -F -f", "ntfs-3g", "ntfs-3g"},
                          Driver{"exFAT", "mkfs.exfat", "mount.exfat-fuse", "exfat-fuse"}}) {
    SCOPED_TRACE(d.name);
    const std::string format_program =
        std::string(d.format).substr(0, std::string(d.format).find(' '));
    if (std::system(("command -v " + format_program + " >/dev/null && command -v " + d.mount +
                     " >/dev/null")
                        .c_str()) != 0) {
      std::printf("[   INFO   ] %s skipped: %s and %s are not installed\n", d.name,
                  format_program.c_str(), d.mount);
      continue;
    }
    TempDir work;
    const std::string image = work / "stick.img";
    const std::string blank(64 << 20, '\0');
    WriteFile(image, blank);
    LoopDevice loop(image);
    if (loop.Path().empty()) GTEST_SKIP() << "no loop device can be set up here";
    const std::string point = work / "STICK";
    testing::MakeFolder(point);
    const std::string q = testing::ShellQuote(loop.Path());
    ASSERT_EQ(std::system((std::string(d.format) + " " + q + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((std::string(d.mount) + " " + q + " " + testing::ShellQuote(point) +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    struct Unmount {
      std::string point;
      ~Unmount() { std::system(("umount " + testing::ShellQuote(point)).c_str()); }
    } unmount{point};
    const std::string src = work / "Tavrinv5.zip";
    const std::string bytes = testing::Bytes(3 << 20, 9);
    WriteFile(src, bytes);
    const std::string dst = point + "/Tavrinv5.zip";
    ASSERT_NO_THROW(platform::CopyFile(src, dst, point + "/"));

    WriteFile(image, blank);
    ExpectDamaged([&] { platform::VerifyCopy(dst, src); }, "The copy " + dst + " is damaged",
                  "a copy the medium lost");
  }
}

// What no read-back from this side can reach: a driver that answers reads from a cache in its
// own memory. The copy passes though the medium holds nothing, as the README says.
TEST(FuseReadBack, ADriverAnsweringFromItsOwnMemoryIsBeyondTheReadBack) {
  if (const std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
  TempDir work;
  const std::string point = work / "STICK";
  FuseStick stick("cached", point);
  ASSERT_TRUE(stick.Up());
  const std::string src = work / "Tavrinv5.zip";
  WriteFile(src, testing::Bytes(1 << 20, 3));
  EXPECT_NO_THROW(platform::CopyFile(src, point + "/Tavrinv5.zip", point + "/"));
}

}  // namespace
}  // namespace tavrin
