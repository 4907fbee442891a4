// One backup at a time on a machine: two copies of the tool over one application folder, the
// second pressing "Backup Data" while the first makes a backup. A real second process: a copy
// of this test program, with the real zip program, real files and a folder standing in for the
// stick. And the lock held no longer than the run: not by a program the run starts, not while
// the run's last box is open.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/frmMain.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/process.h"
#include "platform/runlock.h"
#include "platform/runtime.h"
#include "tests/support/system.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
using tavrin::testing::Bytes;
using tavrin::testing::ChildProgram;
using tavrin::testing::Entries;
using tavrin::testing::Exists;
using tavrin::testing::Fs;
using tavrin::testing::Messages;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::Text;
using tavrin::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const platform::Volume kSystemVolume{"C:\\", ""};
#else
const platform::Volume kSystemVolume{"/", ""};
#endif

constexpr const char* kSuccess =
    "You file has been successfully transferred from the toy library computer to ";

// True once `path` exists, waiting at most `seconds` for it.
bool AppearsWithin(const std::string& path, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The tool over `folder`: its application folder app/ with the zip program, a stick folder
// that the volume list names (on another disk, its path in the file stick-root), the database
// daten.mde, and the window loaded over them.
// The clock reads 5 March 2009 at 09:`minute`.
struct Tool {
  Tool(const std::string& folder, int minute)
      : folder(folder), stick(ReadFile(folder + "/stick-root")) {
    platform::SetApplicationFolderForTesting(App());
    platform::SetVolumesForTesting(std::vector<platform::Volume>{kSystemVolume, {Stick(), ""}});
    platform::SetClockForTesting([minute] { return platform::DateTime{2009, 3, 5, 9, minute, 0}; },
                                 {});
    window = std::make_unique<frmMain>();
    window->Form_Load();
    window->txtFileName.SetText(folder + "/daten.mde");
    window->SetDriveListDrive(Stick());
    Messages().clear();
  }
  ~Tool() {
    platform::SetReadBackHookForTesting({});
    platform::SetVolumesForTesting(std::nullopt);
    platform::SetApplicationFolderForTesting(std::nullopt);
  }
  std::string App() const { return folder + "/app"; }
  std::string Stick() const { return platform::DriveRoot(stick); }
  std::string StickArchive(int minute) const {
    return stick + "/Backup/TL_TAVRIN_5_3_2009_9_" + std::to_string(minute) + ".ZIP";
  }

  std::string folder, stick;
  std::unique_ptr<frmMain> window;
};

// The scene over `folder`, its stick `stick`.
void MakeScene(const std::string& folder, const std::string& stick) {
  fs::create_directories(Fs(folder + "/app/zip"));
  fs::create_directories(Fs(stick));
  WriteFile(folder + "/stick-root", stick);
  fs::copy_file(TAVRIN_ZIP_PROGRAM,
                Fs(folder + "/app/zip/" + Text(Fs(TAVRIN_ZIP_PROGRAM).filename())));
  WriteFile(folder + "/daten.mde", Bytes(300000, 3));
}

}  // namespace

// The first copy of the tool: a backup over the scene TAVRIN_FIRST_COPY names, which holds on
// as the settings file is read back from the stick until the file "release" appears. It says
// "held" then, and writes what its box said to "first-said".
TEST(OneRunAtATime, DISABLED_FirstCopy) {
  const char* scene = std::getenv("TAVRIN_FIRST_COPY");
  if (!scene) GTEST_SKIP() << "only run as the copy of the test below";
  const std::string folder = scene;
  Tool tool(folder, 7);
  bool held = false;
  platform::SetReadBackHookForTesting([&](std::int64_t, char*, size_t) {
    if (held) return;
    held = true;
    WriteFile(folder + "/held", "");
    ASSERT_TRUE(AppearsWithin(folder + "/release", 120));
  });
  tool.window->BackupTavrin_Click();
  ASSERT_EQ(Messages().size(), 1u);
  WriteFile(folder + "/first-said", Messages()[0].prompt);
}

// A second copy of the tool that presses "Backup Data" while the first makes a backup is told
// so, and changes nothing; the first copy's backup ends well; once it has, the second copy's
// next press makes its backup.
TEST(OneRunAtATime, ASecondCopyOfTheToolIsToldAndNeitherRunIsHarmed) {
  TempDir dir;
  const tavrin::testing::StickDir sticks;
  const std::string folder = dir / "scene";
  MakeScene(folder, sticks / "stick");
  Tool second(folder, 8);

  tavrin::testing::TestProgramCopy first("OneRunAtATime.DISABLED_FirstCopy", "TAVRIN_FIRST_COPY",
                                         folder);
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(AppearsWithin(folder + "/held", 120)) << "the first copy never began its copies";

  const std::string settings = ReadFile(folder + "/app/backup.ini");
  const std::vector<std::string> app_before = Entries(folder + "/app");
  const std::vector<std::string> local_before = Entries(folder + "/app/backup");
  second.window->BackupTavrin_Click();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].style, platform::style::kCritical);
  EXPECT_EQ(Messages()[0].prompt.rfind("Another copy of Tavrin Backup, or Restore Tavrin Backup, "
                                       "is working on the backups now. Please wait until it has "
                                       "finished, then press \"Backup Data\" again.",
                                       0),
            0u)
      << Messages()[0].prompt;
  // Nothing of the first copy's run was touched: its settings, its working archive, its
  // local backup; nothing reached the stick.
  EXPECT_EQ(ReadFile(folder + "/app/backup.ini"), settings);
  EXPECT_EQ(Entries(folder + "/app"), app_before);
  EXPECT_EQ(Entries(folder + "/app/backup"), local_before);
  EXPECT_FALSE(Exists(second.StickArchive(8)));

  WriteFile(folder + "/release", "");
  ASSERT_TRUE(first.Wait(120)) << "the first copy still runs";
  ASSERT_TRUE(Exists(folder + "/first-said"));
  EXPECT_EQ(ReadFile(folder + "/first-said").rfind(kSuccess, 0), 0u)
      << ReadFile(folder + "/first-said");
  EXPECT_TRUE(Exists(second.StickArchive(7)));

  Messages().clear();
  second.window->BackupTavrin_Click();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].prompt.rfind(kSuccess, 0), 0u) << Messages()[0].prompt;
  EXPECT_TRUE(Exists(second.StickArchive(8)));
}

// The lock belongs to what holds it, not to the process: a second taker in the same process is
// refused too, and the lock is free again once its holder lets it go.
TEST(OneRunAtATime, TheLockIsRefusedWhileHeldAndFreeOnceLetGo) {
  TempDir dir;
  platform::SetApplicationFolderForTesting(dir.Path());
  {
    std::unique_ptr<platform::RunLock> held = platform::RunLock::TryTake();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(platform::RunLock::TryTake(), nullptr);
  }
  EXPECT_NE(platform::RunLock::TryTake(), nullptr);
  platform::SetApplicationFolderForTesting(std::nullopt);
}

// A program that a run starts (the zip program, started as the runs start it) gets nothing of
// the lock: once the run lets it go, the next run takes it, though the program still runs. A
// program that kept it would leave every later start told that another copy is working, for
// as long as it runs, and after the tool itself has died.
TEST(OneRunAtATime, AProgramStartedWhileTheLockIsHeldDoesNotHoldIt) {
  const std::string program = ChildProgram();  // beside this test program
  TempDir dir;
  platform::SetApplicationFolderForTesting(dir.Path());
  std::unique_ptr<platform::RunLock> held = platform::RunLock::TryTake();
  ASSERT_NE(held, nullptr);
  const std::int32_t pid =
      platform::StartProgram(program, {"sleep", "600000"}, platform::kShowMinimizedNoActivate);
  const platform::ProcessHandle child =
      platform::OpenProcess(platform::kProcessQueryInformation, false, pid);
  held.reset();
  EXPECT_NE(platform::RunLock::TryTake(), nullptr) << "the started program holds the lock";
  EXPECT_FALSE(platform::HasEnded(child)) << "the program ended before the lock was tried";

  tavrin::testing::StopProcess(pid);
  for (int i = 0; i < 1200 && !platform::HasEnded(child); ++i) {
    platform::WaitForProcessOrEvents(child, 100);
  }
  EXPECT_TRUE(platform::HasEnded(child));
  platform::CloseProcessHandle(child);
  platform::SetApplicationFolderForTesting(std::nullopt);
}

// A run lets the lock go before its last box, which may stay open as long as the user leaves
// it: a second copy of the tool (or the restore) may start then. So it is for the success of
// "Backup Data" and of the transfer, and for a run that failed.
TEST(OneRunAtATime, TheLockIsFreeWhileARunsLastBoxIsOpen) {
  TempDir dir;
  const tavrin::testing::StickDir sticks;
  const std::string folder = dir / "scene";
  MakeScene(folder, sticks / "stick");
  Tool tool(folder, 9);
  std::vector<bool> free_at_box;
  platform::SetMessageBoxHookForTesting([&](const platform::ShownMessage& m) {
    Messages().push_back(m);
    free_at_box.push_back(platform::RunLock::TryTake() != nullptr);
  });

  struct Case {
    const char* what;
    std::function<void()> run;
    std::string said;  // what the box begins with
    int style;
  };
  const Case cases[] = {
      {"a backup", [&] { tool.window->BackupTavrin_Click(); }, kSuccess,
       platform::style::kInformation},
      {"a transfer", [&] { FrmMainTestAccess::TransferData(*tool.window); },
       "You file has been successfully transferred from the toy library computer, and backed "
       "up to  ",
       platform::style::kInformation},
      {"a backup without the stick",
       [&] {
         platform::SetVolumesForTesting(std::vector<platform::Volume>{kSystemVolume});
         tool.window->BackupTavrin_Click();
       },
       "The memory stick ", platform::style::kCritical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Messages().clear();
    free_at_box.clear();
    c.run();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt.rfind(c.said, 0), 0u) << Messages()[0].prompt;
    EXPECT_EQ(Messages()[0].style, c.style);
    EXPECT_TRUE(free_at_box[0]) << "the lock was still held while the box was open";
  }
  platform::SetMessageBoxHookForTesting(
      [](const platform::ShownMessage& m) { Messages().push_back(m); });
}
