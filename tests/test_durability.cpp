// Durable writes, proven at the real system calls. Each operation that puts files in place is
// traced, and its calls must show, for every file it puts in place: the data flushed after the
// last write and before the rename, the rename, then the flush of the folder; no final name
// opened for writing or written in place; the temporary file in the folder of the final name.
// The states a crash could leave during a backup are replayed from its trace: each holds the
// earlier file or the new one whole under every name.
//
// On Linux the calls are the system calls strace sees: an operation of the tool's own process
// runs in a child process of this test program, which runs the same test again under strace.
// The runs write to a volume mounted for the test (which needs root). On Windows, under Wine,
// the calls are those of the Win32 file functions in Wine's relay log, which tests/windows.cmake
// has this program write; the operation runs in this process, and the runs write to a stick
// that is a folder of drive C.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/runtime.h"
#include "split/SplitModule.h"
#include "tests/support/crash_states.h"
#include "tests/support/syscall_trace.h"
#include "tests/support/testsupport.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace tavrin;
using tavrin::testing::Bytes;
using tavrin::testing::Fs;
using tavrin::testing::Messages;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::StickDir;
using tavrin::testing::Text;
using tavrin::testing::TracedCall;
using tavrin::testing::WriteFile;
namespace fs = std::filesystem;
namespace support = tavrin::testing;
using Op = TracedCall::Op;

namespace {

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
bool IsTemporary(const std::string& path) {
  return !platform::FinalNameOfTemporary(NameOf(path)).empty();
}

// A call that changes a file's data.
bool Writes(const TracedCall& c) {
  return c.op == Op::kWrite || c.op == Op::kTruncate || (c.op == Op::kOpen && c.truncates);
}

// What an operation must put in place, by paths relative to the folder it works in: the files
// it renames into place, and the files it writes under their own names by design.
struct Placed {
  std::set<std::string> renamed;
  std::set<std::string> written_in_place = {};
};

// Checks the calls under `root` of an operation that ended with the last of them.
void ExpectDurable(const std::vector<TracedCall>& calls, const std::string& root,
                   const Placed& want) {
  const auto under = [&](const std::string& p) { return p.starts_with(root + "/"); };
  const auto relative = [&](const std::string& p) { return p.substr(root.size() + 1); };
  std::set<std::string> renamed, targets, in_place;

  for (size_t r = 0; r < calls.size(); ++r) {
    const TracedCall& rename = calls[r];
    if (rename.op != Op::kRename || !under(rename.target)) continue;
    const std::string& temporary = rename.path;
    const std::string& target = rename.target;
    renamed.insert(relative(target));
    targets.insert(target);
    SCOPED_TRACE(rename.line);
    EXPECT_EQ(FolderOf(temporary), FolderOf(target))
        << "the temporary file is not in the folder of its final name";
    EXPECT_EQ(platform::FinalNameOfTemporary(NameOf(temporary)), NameOf(target))
        << "what is renamed into place is not a temporary file of the final name";

    const TracedCall* last_write = nullptr;
    for (size_t i = 0; i < r; ++i) {
      if (Writes(calls[i]) && calls[i].path == temporary) last_write = &calls[i];
    }
    if (!last_write) {
      ADD_FAILURE() << "nothing was written to " << temporary;
      continue;
    }
    bool flushed = false;
    for (size_t i = 0; i < r; ++i) {
      flushed |= calls[i].op == Op::kFlush && calls[i].path == temporary &&
                 calls[i].start > last_write->end && calls[i].end < rename.start;
    }
    EXPECT_TRUE(flushed) << temporary
                         << " is not flushed after its last write and before the rename";
    bool folder_flushed = false;
    for (size_t i = r + 1; i < calls.size(); ++i) {
      folder_flushed |= calls[i].op == Op::kFlush && calls[i].path == FolderOf(target) &&
                        calls[i].start > rename.end;
    }
    EXPECT_TRUE(folder_flushed) << "the folder " << FolderOf(target)
                                << " is not flushed after the rename";
  }

  // Everything else is written to temporary files only, but for what is written in place by
  // design; that is flushed after its last write.
  std::map<std::string, const TracedCall*> last_in_place;
  std::set<std::string> told;  // the files written in place by fault, told once each
  for (const TracedCall& c : calls) {
    if (!under(c.path)) continue;
    if (c.op == Op::kOpen && (c.writing || c.truncates) && targets.count(c.path)) {
      ADD_FAILURE() << "the final name " << c.path << " is opened for writing: " << c.line;
    }
    if (!Writes(c) || IsTemporary(c.path)) continue;
    if (!want.written_in_place.count(relative(c.path))) {
      if (told.insert(c.path).second) ADD_FAILURE() << c.path << " is written in place: " << c.line;
      continue;
    }
    in_place.insert(relative(c.path));
    last_in_place[c.path] = &c;
  }
  for (const auto& [path, last_write] : last_in_place) {
    bool flushed = false;
    for (const TracedCall& c : calls) {
      flushed |= c.op == Op::kFlush && c.path == path && c.start > last_write->end;
    }
    EXPECT_TRUE(flushed) << path << " is not flushed after its last write";
  }

  EXPECT_EQ(renamed, want.renamed) << "the files renamed into place";
  EXPECT_EQ(in_place, want.written_in_place) << "the files written in place";
}

#ifndef _WIN32
// Set in the child process that runs a test again under strace: the folder of the test.
constexpr char kChildFolder[] = "TAVRIN_TRACED_TEST_FOLDER";

int Shell(const std::string& command) { return std::system(command.c_str()); }
using tavrin::testing::ShellQuote;

// A test's folder: `root` holds what the operation works on; beside it lie the trace and the
// log of the child. In the child, the folder is the one of the test that started it.
class Durability : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* folder = std::getenv(kChildFolder)) {
      base_ = folder;
    } else {
      if (!support::StraceInstalled()) {
        GTEST_FAIL() << "strace is not installed; scripts/setup-debian.sh installs it";
      }
      const std::string why = support::WhyNoTracing();
      if (!why.empty()) GTEST_SKIP() << why;
      base_ = fs::canonical(dir_.Path()).string();
      fs::create_directory(base_ + "/root");
    }
    root_ = base_ + "/root";
  }

  static bool InChild() { return std::getenv(kChildFolder) != nullptr; }

  // In the child, runs `operation` between the marks of the trace, and the test ends there.
  bool OnlyTheOperation(const std::function<void()>& operation) {
    if (!InChild()) return false;
    support::MarkTrace("begin");
    operation();
    support::MarkTrace("end");
    return true;
  }

  // Runs this test again in a child process of this test program, under strace, where
  // OnlyTheOperation runs the operation; gives the calls between its marks. `before_` is then
  // what the root held before, `after_` what it holds now.
  std::vector<TracedCall> Traced(const std::function<void()>&) {
    before_ = support::ReadTree(root_);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    int status = 0;
    const std::vector<TracedCall> calls = support::RunTraced(
        {fs::read_symlink("/proc/self/exe").string(),
         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
        {std::string(kChildFolder) + "=" + base_}, base_ + "/trace", base_ + "/log", status);
    const std::string log = ReadFile(base_ + "/log");
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    after_ = support::ReadTree(root_);
    const std::vector<TracedCall> run = support::Between(calls, "begin", "end");
    EXPECT_FALSE(run.empty()) << "the trace holds no calls between the marks";
    return run;
  }

  std::string Root() const { return root_; }

  TempDir dir_;
  std::string base_, root_;
  support::Tree before_, after_;
};
#else
// The relay log of this program's file calls, and of those of the programs it starts, which
// tests/windows.cmake has Wine write to the file that TAVRIN_RELAY_LOG names.
class Durability : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* log = std::getenv("TAVRIN_RELAY_LOG");
    if (!log || !*log) GTEST_SKIP() << "runs only with Wine's relay log (tests/windows.cmake)";
    log_ = log;
    base_ = dir_.Path();
    root_ = base_ + "\\root";
    fs::create_directory(Fs(root_));
  }

  // The operation runs in this process.
  static bool InChild() { return false; }
  static bool OnlyTheOperation(const std::function<void()>&) { return false; }

  // Runs `operation` between two marks of the log; gives the calls it made. `before_` is then
  // what the root held before, `after_` what it holds now.
  std::vector<TracedCall> Traced(const std::function<void()>& operation) {
    static int runs = 0;
    const std::string n = std::to_string(++runs);
    before_ = support::ReadTree(root_);
    support::MarkTrace("begin " + n);
    operation();
    support::MarkTrace("end " + n);
    after_ = support::ReadTree(root_);
    const std::vector<TracedCall> calls =
        support::Between(support::ReadRelayLog(log_), "begin " + n, "end " + n);
    EXPECT_FALSE(calls.empty()) << "the relay log " << log_ << " holds no calls between the marks";
    return calls;
  }

  std::string Root() const { return support::TracedPath(root_); }

  // On a disk apart from the system's, as a memory stick is: the runs refuse a stick on drive C.
  StickDir dir_;
  std::string log_, base_, root_;
  support::Tree before_, after_;
};
#endif

TEST_F(Durability, TheSettingsSave) {
  const std::string app = root_ + "/app";
  const auto save = [&] {
    platform::SetApplicationFolderForTesting(app);
    frmMain window;
    window.Form_Load();
    window.txtFileName.SetText(root_ + "/new/daten.mde");
    Messages().clear();
    window.Save(-1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, "Successfully saved to backup.ini file!");
  };
  if (OnlyTheOperation(save)) return;
  fs::create_directories(app);
  WriteFile(app + "/backup.ini", "[Setup]\r\nSplit=3\r\nDatabase=old.mde\r\n; kept\r\n");
  ExpectDurable(Traced(save), Root(), {{"app/backup.ini"}});
  EXPECT_NE(ReadFile(app + "/backup.ini").find("Database=" + root_ + "/new/daten.mde"),
            std::string::npos);
}

// A copy to a volume, read back before it replaces an earlier copy.
TEST_F(Durability, TheCopyToAVolume) {
  const std::string stick = root_ + "/stick", copy = stick + "/Transfer/Tavrinv7.mde";
  const auto copying = [&] { platform::CopyFile(root_ + "/daten.mde", copy, stick); };
  if (OnlyTheOperation(copying)) return;
  fs::create_directories(stick + "/Transfer");
  WriteFile(root_ + "/daten.mde", Bytes(300000, 7));
  WriteFile(copy, "the earlier copy");
  ExpectDurable(Traced(copying), Root(), {{"stick/Transfer/Tavrinv7.mde"}});
  EXPECT_EQ(ReadFile(copy), Bytes(300000, 7));
}

// A copy goes to the disk as it is written, a step of kCopyStep bytes at a time, so that its
// last flush is short however slow the stick and the window handles its events meanwhile.
// Each step is started on its way to the disk before much more is written, and waited for a
// step later: between the copy's writes the trace shows them (on Windows each step flushed;
// on Linux written back with sync_file_range, the step before waited for), never all of them
// at the end.
TEST_F(Durability, TheCopyPutsItsStepsOnTheDiskAsItGoes) {
  constexpr std::int64_t kStep = platform::native::kCopyStep, kBlock = 1 << 20;
  const std::string copy = root_ + "/stick/Tavrinv7.mde";
  const auto copying = [&] { platform::CopyFile(root_ + "/daten.mde", copy); };
  if (OnlyTheOperation(copying)) return;
  fs::create_directories(Fs(root_ + "/stick"));
  const std::int64_t length = 6 * kStep + 123;
  WriteFile(root_ + "/daten.mde", Bytes(length, 9));
  const std::vector<TracedCall> calls = Traced(copying);
  ExpectDurable(calls, Root(), {{"stick/Tavrinv7.mde"}});

  std::string temporary;
  for (const TracedCall& c : calls) {
    if (c.op == Op::kRename && c.target == support::TracedPath(copy)) temporary = c.path;
  }
  ASSERT_NE(temporary, "") << "the copy was not renamed into place";
  // As each write of the temporary file begins: how much written before it has not been
  // started on its way to the disk, and how much is not known to be there.
  std::int64_t written = 0, started = 0, on_disk = 0, most_unstarted = 0, most_unsettled = 0;
  for (const TracedCall& c : calls) {
    if (c.path != temporary) continue;
    if (c.op == Op::kWrite) {
      most_unstarted = std::max(most_unstarted, written - started);
      most_unsettled = std::max(most_unsettled, written - on_disk);
      written += c.bytes;
    } else if (c.op == Op::kFlush) {
      started = on_disk = written;
    } else if (c.op == Op::kWriteBack) {
      started = std::max(started, c.offset + c.bytes);
      if (c.waits) on_disk = std::max(on_disk, c.offset + c.bytes);
    }
  }
  EXPECT_EQ(written, length) << "the trace does not show every write of " << temporary;
  EXPECT_LE(most_unstarted, kStep + kBlock)
      << "a write began with more than a step of the copy not started on its way to the disk";
  EXPECT_LE(most_unsettled, 2 * kStep + kBlock)
      << "a write began with more than two steps of the copy not yet on the disk";
  EXPECT_EQ(ReadFile(copy), Bytes(length, 9));
}

// The split puts each piece in place the durable way; an earlier piece of its name is deleted
// before the new one takes it, so that a split cut off leaves a gap, never a mix of two.
TEST_F(Durability, TheSplit) {
  const std::string source = root_ + "/toys.bin";
  const auto split = [&] {
    support::StatusLabel status;
    EXPECT_EQ(SplitModule::SplitFile(source, *status, 1000), 1);
  };
  if (OnlyTheOperation(split)) return;
  WriteFile(source, Bytes(2500, 3));
  for (int n = 1; n <= 3; ++n) WriteFile(SplitModule::PieceName(source, n), "an earlier piece");
  const std::vector<TracedCall> calls = Traced(split);
  ExpectDurable(calls, Root(), {{"toys.bin Disk 1", "toys.bin Disk 2", "toys.bin Disk 3"}});
  for (int n = 1; n <= 3; ++n) {
    const std::string piece = SplitModule::PieceName(source, n);
    bool deleted = false;
    for (const TracedCall& c : calls) {
      if (c.op == Op::kUnlink && c.path == support::TracedPath(piece)) deleted = true;
      if (c.op == Op::kRename && c.target == support::TracedPath(piece)) {
        EXPECT_TRUE(deleted) << "the earlier " << piece << " is still there: " << c.line;
        break;
      }
    }
    EXPECT_EQ(ReadFile(piece), Bytes(2500, 3).substr((n - 1) * 1000, 1000));
  }
}

TEST_F(Durability, TheJoin) {
  const std::string target = root_ + "/toys.bin";
  const auto join = [&] {
    support::StatusLabel status;
    EXPECT_TRUE(SplitModule::JoinFiles(target, *status));
  };
  if (OnlyTheOperation(join)) return;
  const std::string bytes = Bytes(2500, 4);
  for (int n = 1; n <= 3; ++n) {
    WriteFile(SplitModule::PieceName(target, n), bytes.substr((n - 1) * 1000, 1000));
  }
  WriteFile(target, "the earlier target");
  ExpectDurable(Traced(join), Root(), {{"toys.bin"}});
  EXPECT_EQ(ReadFile(target), bytes);
}

// The zip program, a process of its own, over an earlier archive.
TEST_F(Durability, TheZipProgram) {
  const std::string database = root_ + "/daten.mde", archive = root_ + "/Tavrinv5.zip";
  WriteFile(database, Bytes(300000, 5));
  WriteFile(archive, "an earlier archive");
#ifdef _WIN32
  const std::vector<TracedCall> calls = Traced([&] {
    EXPECT_EQ(support::RunSharingErrorOutput({TAVRIN_ZIP_PROGRAM, archive, database}), 0);
  });
#else
  int status = 0;
  const std::vector<TracedCall> calls = support::RunTraced(
      {TAVRIN_ZIP_PROGRAM, archive, database}, {}, base_ + "/trace", base_ + "/log", status);
  ASSERT_EQ(status, 0) << ReadFile(base_ + "/log");
#endif
  ExpectDurable(calls, Root(), {{"Tavrinv5.zip"}});
  EXPECT_EQ(ReadFile(archive).substr(0, 2), "PK");
}

#ifndef _WIN32
// A volume mounted as the memory stick for one test (root only): a small ext4 image on a loop
// device, or a tmpfs where no loop device can be had. Unmounted at the end of the scope.
class MountedStick {
 public:
  MountedStick(const std::string& image, const std::string& folder) : folder_(folder) {
    fs::create_directories(folder);
    if (::geteuid() != 0) return;
    tavrin::testing::KeepMountsToThisProgram();  // no other test's drive list meets it
    const std::string at = ShellQuote(folder);
    mounted_ =
        Shell("truncate -s 32M " + ShellQuote(image) + " && mkfs.ext4 -q " + ShellQuote(image) +
              " && mount -o loop " + ShellQuote(image) + " " + at + " 2>/dev/null") == 0 ||
        Shell("mount -t tmpfs -o size=32m tavrin-stick " + at) == 0;
  }
  ~MountedStick() {
    if (mounted_) Shell("umount " + ShellQuote(folder_));
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// The system disk as the volume list gives it, and as the settings file names it.
const platform::Volume kSystemVolume{"/", ""};
constexpr const char* kSystemRoot = "/";
#else
const platform::Volume kSystemVolume{"C:\\", ""};
constexpr const char* kSystemRoot = "c:\\";
#endif

// A folder as the volume list names a root: "\\" between its components on Windows, and a
// separator at its end.
std::string VolumeRoot(std::string folder) {
#ifdef _WIN32
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
#endif
  return folder + support::kSeparator;
}

// The clock of every run: 5 March 2009, 09:07, so that a run replaces the archives of the run
// before it.
constexpr char kStamp[] = "5_3_2009_9_7";

// The backup run (or the transfer run) of a window over the application folder `root`/app and
// the stick `root`/stick, backing up `database`. True when it reported success.
bool RunTheWindow(const std::string& root, const std::string& database, bool transfer) {
  platform::SetApplicationFolderForTesting(root + "/app");
  const std::string stick = VolumeRoot(root + "/stick");
  platform::SetVolumesForTesting(std::vector<platform::Volume>{kSystemVolume, {stick, "STICK"}});
  platform::SetClockForTesting([] { return platform::DateTime{2009, 3, 5, 9, 7, 0}; }, {});
  frmMain window;
  window.Form_Load();
  window.txtFileName.SetText(database);
  window.SetDriveListDrive(stick);
  Messages().clear();
  if (transfer) {
    FrmMainTestAccess::TransferData(window);
  } else {
    window.BackupTavrin_Click();
  }
  for (const platform::ShownMessage& m : Messages()) {
    if (m.style == platform::style::kInformation &&
        m.prompt.starts_with("You file has been successfully transferred")) {
      return true;
    }
  }
  ADD_FAILURE() << (Messages().empty() ? "no message" : Messages().back().prompt);
  return false;
}

// The backup run and the transfer run to a stick (on Linux a mounted volume, on Windows a
// folder of a disk apart from drive C), each over an earlier run of its own kind that backed up
// another database.
class DurableRun : public Durability {
 protected:
  void SetUp() override {
    Durability::SetUp();
    if (IsSkipped() || HasFatalFailure() || InChild()) return;
#ifndef _WIN32
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a volume as the memory stick";
    stick_ = std::make_unique<MountedStick>(base_ + "/stick.img", root_ + "/stick");
    if (!stick_->Mounted()) GTEST_SKIP() << "cannot mount a volume as the memory stick here";
#else
    fs::create_directories(Fs(root_ + "/stick"));
#endif
    fs::create_directories(Fs(root_ + "/app/zip"));
    fs::copy_file(Fs(TAVRIN_ZIP_PROGRAM),
                  Fs(root_ + "/app/zip/" + Text(Fs(TAVRIN_ZIP_PROGRAM).filename())));
    WriteFile(root_ + "/app/backup.ini",
              std::string("[Setup]\r\nLocationBackup=") + kSystemRoot + "\r\nDatabase=\r\n");
    WriteFile(OldDatabase(), Bytes(120000, 7));
    WriteFile(Database(), Bytes(150000, 8));
  }

  // The earlier run, in this process, untraced.
  void RunEarlier(bool transfer) { ASSERT_TRUE(RunTheWindow(root_, OldDatabase(), transfer)); }
  // Beside the application folder; on Windows, where the stick is a folder of the root on the
  // sticks' disk, on drive C, since a stick on the database's own disk is refused.
#ifdef _WIN32
  std::string Database() const { return databases_ / "daten.mde"; }
  std::string OldDatabase() const { return databases_ / "old.mde"; }
  TempDir databases_;
#else
  std::string Database() const { return root_ + "/daten.mde"; }
  std::string OldDatabase() const { return root_ + "/old.mde"; }
#endif
  // The run of a test: in the child on Linux, in this process on Windows.
  std::function<void()> Run(bool transfer) {
    return [this, transfer] { RunTheWindow(root_, Database(), transfer); };
  }

#ifndef _WIN32
  std::unique_ptr<MountedStick> stick_;
#endif
};

TEST_F(DurableRun, TheBackupRun) {
  if (OnlyTheOperation(Run(false))) return;
  RunEarlier(false);
  const std::string archive = std::string("TL_TAVRIN_") + kStamp + ".ZIP";
  ExpectDurable(Traced(Run(false)), Root(),
                {{"app/backup.ini", "app/backup/Tavrinv5.zip", "app/backup/" + archive,
                  "stick/Backup/backup.ini", "stick/Backup/" + archive}});
}

TEST_F(DurableRun, TheTransferRun) {
  if (OnlyTheOperation(Run(true))) return;
  RunEarlier(true);
  const std::string stamped = std::string("TL_TAVRIN_") + kStamp;
  ExpectDurable(Traced(Run(true)), Root(),
                {{"app/backup/Tavrinv5.zip", "app/backup/" + stamped + ".ZIP",
                  "stick/Transfer/backup.ini", "stick/Transfer/Tavrinv7.mde",
                  "stick/Transfer/" + stamped + ".mde", "stick/Transfer/" + stamped + ".ZIP"}});
}

// Every state a crash could leave during a backup (see crash_states.h for what a crash keeps),
// written into a copy of the stick's folder and of the local backup files and read back: under
// every name, the earlier file whole or the new one whole, or nothing where the name is new
// (or is the working archive, which the run deletes before zip makes it anew); never a file
// cut short or empty. And a crash right after the run ended keeps the whole new backup.
// Over an earlier backup (every file replaced), and to a stick that holds nothing yet.
class CrashDuringABackup : public DurableRun, public ::testing::WithParamInterface<bool> {};

TEST_P(CrashDuringABackup, LeavesTheEarlierOrTheNewFileWholeUnderEveryName) {
  const bool fresh_stick = GetParam();
  if (OnlyTheOperation(Run(false))) return;
  RunEarlier(false);
  if (fresh_stick) {
    for (const auto& e : fs::directory_iterator(root_ + "/stick")) fs::remove_all(e.path());
  }
  const std::vector<TracedCall> calls = Traced(Run(false));
  ASSERT_FALSE(HasFailure());
  const support::CrashStates crashes(Root(), before_, after_, calls);
  ASSERT_EQ(crashes.Mismatches(), std::vector<std::string>{})
      << "the replay of " << base_ << "/trace";

  const auto checked = [](const std::string& p) {
    return (p.starts_with("stick/") || p.starts_with("app/backup")) && !IsTemporary(p);
  };
  std::set<std::string> names;
  for (const support::Tree* tree : {&before_, &after_}) {
    for (const auto& [path, entry] : *tree) {
      if (!entry.folder && checked(path)) names.insert(path);
    }
  }
  ASSERT_TRUE(names.count("stick/Backup/backup.ini"));
  const std::string working = "app/backup/Tavrinv5.zip";

  int states = 0, failed = 0;
  crashes.ForEach([&](const support::Tree& state, const std::string& when) {
    // The state on a disk of its own, read back from there.
    support::Tree copy;
    for (const auto& [path, entry] : state) {
      if (checked(path) || entry.folder) copy[path] = entry;
    }
    const std::string folder = base_ + "/state-" + std::to_string(++states);
    support::WriteTree(copy, folder);
    const support::Tree read = support::ReadTree(folder);
    fs::remove_all(folder);
    std::string wrong;
    for (const std::string& name : names) {
      const auto was = before_.find(name), is = after_.find(name);
      const auto now = read.find(name);
      if (now == read.end()) {
        if (was != before_.end() && name != working)
          wrong += "\n  the earlier " + name + " is lost";
        continue;
      }
      // A version between the earlier file and the new one, flushed whole after its last
      // write, whose bytes a trace without data (Wine's relay log) cannot show.
      if (const auto kept = state.find(name); kept->second.unknown) {
        if (!support::kTraceShowsData) continue;
        wrong += "\n  the trace does not show the bytes of " + name;
        continue;
      }
      const bool earlier = was != before_.end() && now->second.bytes == was->second.bytes;
      const bool newer = is != after_.end() && now->second.bytes == is->second.bytes;
      if (!earlier && !newer) {
        wrong += "\n  " + name + " holds " + std::to_string(now->second.bytes.size()) +
                 " bytes: neither the earlier file nor the new one";
      }
    }
    // The first few states that are wrong tell enough.
    if (!wrong.empty() && ++failed <= 3) ADD_FAILURE() << "a crash " << when << ":" << wrong;
  });
  EXPECT_EQ(failed, 0) << "states of " << states << " hold a file that is not whole";
  EXPECT_GT(states, 4);

  const support::Tree end = crashes.OnTheDiskAtTheEnd();
  for (const std::string& name : names) {
    const auto is = after_.find(name);
    if (is == after_.end()) continue;
    const auto kept = end.find(name);
    EXPECT_TRUE(kept != end.end() && kept->second.bytes == is->second.bytes)
        << "a crash right after the run reported success loses the new " << name;
  }
}

// A stick that holds nothing yet gets its folder made new. Windows has no call that flushes a
// new folder into the folder that holds it, so the replay of a Windows trace cannot tell when
// that folder is on the disk; there only the backup over an earlier one is replayed.
#ifdef _WIN32
constexpr bool kFreshSticks[] = {false};
#else
constexpr bool kFreshSticks[] = {false, true};
#endif
INSTANTIATE_TEST_SUITE_P(Stick, CrashDuringABackup, ::testing::ValuesIn(kFreshSticks),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Fresh" : "WithAnEarlierBackup");
                         });

}  // namespace
