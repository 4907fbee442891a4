// Every operation that writes, against a disk that fails at each of its calls in turn: no
// success is reported, the earlier files stay, no temporary file and no partial file is left.
// Then the order of the durable steps, read from the record of the calls; the stick's checks
// of its presence and its free space; and a backup killed at moments spread over its length.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/frmMain.h"
#include "archive/ArchiveCheck.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/runtime.h"
#include "platform/window.h"
#include "restore/Restore.h"
#include "settings/INIClass.h"
#include "split/SplitModule.h"
#include "tests/support/testsupport.h"
#include "util/Useful.h"

using namespace tavrin;
namespace faults = tavrin::platform::faults;
using faults::Call;
using faults::Kind;
using tavrin::testing::Bytes;
using tavrin::testing::Fs;
using tavrin::testing::Messages;
using tavrin::testing::TempDir;
using tavrin::testing::Text;
using tavrin::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

constexpr Kind kKinds[] = {
    Kind::kOpen,   Kind::kRead,        Kind::kWrite, Kind::kFlush,           Kind::kClose,
    Kind::kRename, Kind::kFolderFlush, Kind::kLink,  Kind::kCreateTemporary, Kind::kFreeSpace};

// What a disk that fills up or goes away gives: an errno value, or a Windows error code.
int ErrorFor(Kind kind) {
  const bool full = kind == Kind::kWrite || kind == Kind::kCreateTemporary;
  const int kGone = tavrin::testing::DiskGoneError();
  return full ? tavrin::testing::DiskFullError() : kGone;
}

// A folder as the platform layer names it in the seam's record, ending in a separator.
std::string RecordedFolder(std::string folder) {
#ifdef _WIN32
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  return folder + "\\";
#else
  return folder + "/";
#endif
}

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

bool IsArchiveName(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.ends_with(".zip");
}

// Long contents by their length and a hash, so that a difference reads in a line.
std::string Digest(const std::string& bytes) {
  if (bytes.size() <= 200) return bytes;
  return std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(bytes));
}

// What an entry holds, for comparing states: an archive by the one entry it holds (its own
// bytes carry times), a folder as such, any other file by its bytes.
std::string Fingerprint(const fs::path& p) {
  if (fs::is_directory(fs::symlink_status(p))) return "folder";
  if (!IsArchiveName(Text(p.filename()))) {
    try {
      return "file " + Digest(tavrin::testing::ReadFile(Text(p)));
    } catch (const std::runtime_error&) {
      // Held for the operation alone while it runs (Windows locks a file for its holder):
      // a state between two of its steps, which the end of the run shows whole.
      return "file held by the operation";
    }
  }
  const archive::ArchiveCheck check = archive::CheckArchive(Text(p), -1);
  if (!check.sound) return "archive broken: " + check.problem;
  return "archive of " + check.entry_name + ", " + std::to_string(check.length) + " bytes, crc " +
         std::to_string(check.crc32);
}

// Every entry under `root`, by its path below it.
using State = std::map<std::string, std::string>;
State Snapshot(const std::string& root) {
  State s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    s[Text(fs::relative(e.path(), Fs(root)))] = Fingerprint(e.path());
  }
  return s;
}

// A temporary name of the tool's durable writes: "." + name + ".tmp-" + six characters.
bool IsTemporaryName(const std::string& relative) {
  const std::string name = Text(Fs(relative).filename());
  return name.size() > 12 && name[0] == '.' && name.compare(name.size() - 11, 5, ".tmp-") == 0;
}

// A call to fail: the n-th of its kind.
struct Fault {
  Kind kind;
  int n;
  int error;
};

// What a run gave: whether it reported success, whether it met the fault, the calls it made.
struct Outcome {
  bool success = false;
  bool met = false;
  std::vector<Call> calls;
  std::string said;  // the last message the operation showed, if any
};

// An operation that writes, set up in its own folder. Build makes the earlier files once;
// Setup runs before every run, uncounted; Run is the operation itself.
class Scene {
 public:
  explicit Scene(std::string folder) : folder_(std::move(folder)) {}
  virtual ~Scene() = default;
  virtual void Build() = 0;
  virtual void Setup() {}
  // Runs the operation; true when it reported success. `calls_at_report` is then the number
  // of calls recorded when the success was reported.
  virtual bool Run() = 0;
  // The calls that count for the faults: those on paths that begin with this.
  virtual std::string Under() const { return RecordedFolder(folder_); }
  // The folder whose copies must be read back from the disk before success is reported.
  virtual std::string ReadBackFolder() const { return {}; }
  // Whether each block written must be flushed before the next one is read.
  virtual bool FlushesEachBlock() const { return false; }
  // Whether the operation renames an earlier file it did not write aside, to keep it.
  virtual bool RenamesAside() const { return false; }
  // Folders of the scene outside its folder, which are kept and put back with it.
  virtual std::vector<std::string> Outside() const { return {}; }
  // Runs the operation with its calls recorded and, when given, the fault set.
  virtual Outcome RunUnder(const Fault* fault) {
    faults::RecordCallsForTesting(true);
    if (fault) faults::FailCallForTesting(fault->kind, fault->n, fault->error, Under());
    Outcome outcome;
    Messages().clear();
    outcome.success = Run();
    outcome.met = faults::FaultMetForTesting();
    outcome.calls = faults::RecordedCallsForTesting();
    faults::ResetForTesting();
    if (!Messages().empty()) outcome.said = Messages().back().prompt;
    return outcome;
  }

  const std::string& Folder() const { return folder_; }
  size_t calls_at_report = 0;

 protected:
  // Records boxes; notes how far the record was when a box with this prompt start appeared.
  void WatchFor(const std::string& success_prefix) {
    platform::SetMessageBoxHookForTesting([this, success_prefix](const platform::ShownMessage& m) {
      Messages().push_back(m);
      if (m.style == platform::style::kInformation && m.prompt.starts_with(success_prefix)) {
        calls_at_report = faults::RecordedCallsForTesting().size();
        reported_ = true;
      }
    });
  }
  bool reported_ = false;
  std::string folder_;
};

// The system disk's volume and its root as the settings store it; a stick is a folder of it
// that the test's own volume list names.
#ifdef _WIN32
const platform::Volume kSystemVolume{"C:\\", ""};
constexpr const char* kSystemRoot = "c:\\";
#else
const platform::Volume kSystemVolume{"/", ""};
constexpr const char* kSystemRoot = "/";
#endif

// The backup run (or the transfer run) of a window over an application folder, a stick and a
// database, which hold an earlier complete backup of an earlier database.
class RunScene : public Scene {
 public:
  enum class Where { kLocal, kStick };
  RunScene(std::string folder, bool transfer, Where where)
      : Scene(std::move(folder)), transfer_(transfer), where_(where) {}

  void Build() override {
    fs::create_directories(App() + "/zip");
    sticks_ = std::make_unique<tavrin::testing::StickDir>();
    WriteFile(folder_ + "/stick-root", sticks_->Path() + "/stick");
    fs::create_directories(Stick());
    fs::copy_file(TAVRIN_ZIP_PROGRAM,
                  Fs(App() + "/zip/" + Text(Fs(TAVRIN_ZIP_PROGRAM).filename())));
    WriteFile(App() + "/backup.ini",
              std::string("[Setup]\nLocationBackup=") + kSystemRoot + "\nDatabase=\n");
    WriteFile(Database(), Bytes(20000, 1));
    Setup();
    ASSERT_TRUE(Run()) << (Messages().empty() ? "" : Messages().back().prompt);
    WriteFile(Database(), Bytes(30000, 2));
  }

  void Setup() override {
    platform::SetApplicationFolderForTesting(App());
    platform::SetVolumesForTesting(
        std::vector<platform::Volume>{kSystemVolume, {StickRoot(), "STICK"}});
    platform::SetClockForTesting([] { return platform::DateTime{2009, 3, 5, 9, 7, 0}; }, {});
    window_ = std::make_unique<frmMain>();
    window_->Form_Load();
    window_->txtFileName.SetText(Database());
    window_->SetDriveListDrive(StickRoot());
    Messages().clear();
  }

  bool Run() override {
    reported_ = false;
    WatchFor(transfer_ ? "You file has been successfully transferred from the toy library "
                         "computer, and backed up to  "
                       : "You file has been successfully transferred from the toy library "
                         "computer to ");
    if (transfer_) {
      FrmMainTestAccess::TransferData(*window_);
    } else {
      window_->BackupTavrin_Click();
    }
    return reported_;
  }

  std::string Under() const override {
    return where_ == Where::kLocal ? RecordedFolder(App() + "/backup") : StickRoot();
  }
  std::string ReadBackFolder() const override { return StickRoot(); }

  std::string App() const { return folder_ + "/app"; }
  // On another disk than the database's and the system's, as a run wants it; named in the
  // scene's folder, so that a copy of this program that runs the scene finds it too.
  std::string Stick() const { return tavrin::testing::ReadFile(folder_ + "/stick-root"); }
  std::vector<std::string> Outside() const override { return {Stick()}; }
  // The stick's root as the volume list gives it, and the record names the files under it.
  std::string StickRoot() const { return RecordedFolder(Stick()); }
  std::string Database() const { return folder_ + "/daten.mde"; }
  // The room the run needs on the stick at its fullest. It copies the settings file (for the
  // transfer then the database twice) and the archive, one after the other, and a copy
  // replaces the file of its name only once it is whole: while it is made, both are on the
  // stick, and after it only the copy. Without earlier files that is all it copies.
  std::int64_t RoomNeeded() const {
    const std::string folder = Stick() + (transfer_ ? "/Transfer" : "/Backup");
    std::vector<std::pair<std::string, std::string>> copies{{App() + "/backup.ini", "backup.ini"}};
    if (transfer_) {
      copies.emplace_back(Database(), "Tavrinv7.mde");
      copies.emplace_back(Database(), "TL_TAVRIN_5_3_2009_9_7.mde");
    }
    copies.emplace_back(App() + "/backup/TL_TAVRIN_5_3_2009_9_7.ZIP", "TL_TAVRIN_5_3_2009_9_7.ZIP");
    std::int64_t peak = 0, used = 0;
    for (const auto& [from, name] : copies) {
      const auto size = static_cast<std::int64_t>(fs::file_size(Fs(from)));
      peak = std::max(peak, used + size);
      std::error_code ec;
      const std::uintmax_t earlier = fs::file_size(Fs(folder + "/" + name), ec);
      used += size - (ec ? 0 : static_cast<std::int64_t>(earlier));
    }
    return peak;
  }

 private:
  bool transfer_;
  Where where_;
  std::unique_ptr<tavrin::testing::StickDir> sticks_;  // made by Build
  std::unique_ptr<frmMain> window_;
};

// "Save Settings" over a settings file that holds more than the two keys.
class SettingsScene : public Scene {
 public:
  using Scene::Scene;
  void Build() override {
    fs::create_directories(folder_);
    WriteFile(folder_ + "/backup.ini", std::string("[Setup]\r\nSplit=3\r\nLocationBackup=") +
                                           kSystemRoot +
                                           "\r\nHistory=h\r\nDatabase=" + kSystemRoot +
                                           "old.mde\r\n; kept\r\n[Other]\r\nKey=value\r\n");
  }
  void Setup() override {
    platform::SetApplicationFolderForTesting(folder_);
    window_ = std::make_unique<frmMain>();
    window_->Form_Load();
    // The drive stays as it was: each of the two writes of a save then makes a state of its
    // own, the earlier file or the saved one.
    window_->txtFileName.SetText(std::string(kSystemRoot) + "new" + tavrin::testing::kSeparator +
                                 "place" + tavrin::testing::kSeparator + "daten.mde");
    Messages().clear();
  }
  bool Run() override {
    reported_ = false;
    WatchFor("Successfully saved to backup.ini file!");
    window_->Save_Settings.Click();  // a save that fails tells it in a box of its own
    return reported_;
  }

 private:
  std::unique_ptr<frmMain> window_;
};

// The split of a file of two and a half pieces.
class SplitScene : public Scene {
 public:
  using Scene::Scene;
  void Build() override {
    fs::create_directories(folder_);
    WriteFile(folder_ + "/toys.bin", Bytes(2500, 3));
  }
  bool Run() override {
    tavrin::testing::StatusLabel status;
    const bool ok = SplitModule::SplitFile(folder_ + "/toys.bin", *status, 1000) == 1;
    calls_at_report = faults::RecordedCallsForTesting().size();
    return ok;
  }
  bool FlushesEachBlock() const override { return true; }
};

// The join of three pieces over an earlier target.
class JoinScene : public Scene {
 public:
  using Scene::Scene;
  void Build() override {
    fs::create_directories(folder_);
    const std::string bytes = Bytes(2500, 4);
    for (int n = 1; n <= 3; ++n) {
      WriteFile(SplitModule::PieceName(Target(), n), bytes.substr((n - 1) * 1000, 1000));
    }
    WriteFile(Target(), "the earlier target");
  }
  bool Run() override {
    tavrin::testing::StatusLabel status;
    const bool ok = SplitModule::JoinFiles(Target(), *status);
    calls_at_report = faults::RecordedCallsForTesting().size();
    return ok;
  }
  bool FlushesEachBlock() const override { return true; }

 private:
  std::string Target() const { return folder_ + "/toys.bin"; }
};

// A copy made the durable way, read back before it replaces an earlier file of its name.
class CopyScene : public Scene {
 public:
  using Scene::Scene;
  void Build() override {
    fs::create_directories(folder_ + "/stick/Transfer");
    WriteFile(folder_ + "/daten.mde", Bytes(300000, 7));
    WriteFile(Copy(), "the earlier copy");
  }
  bool Run() override {
    try {
      platform::CopyFile(folder_ + "/daten.mde", Copy(), folder_ + "/stick");
    } catch (const platform::Failure&) {
      return false;
    }
    calls_at_report = faults::RecordedCallsForTesting().size();
    return true;
  }
  std::string ReadBackFolder() const override { return RecordedFolder(folder_ + "/stick"); }

 private:
  std::string Copy() const { return folder_ + "/stick/Transfer/Tavrinv7.mde"; }
};

// One value written into a settings file that holds more.
class IniWriteScene : public Scene {
 public:
  using Scene::Scene;
  void Build() override {
    fs::create_directories(folder_);
    WriteFile(folder_ + "/backup.ini",
              "[Setup]\r\nSplit=3\r\nLocationBackup=e:\\\r\nDatabase=c:\\old.mde\r\n");
  }
  bool Run() override {
    INIClass ini;
    ini.FileName = folder_ + "/backup.ini";
    const bool written = ini.WriteKey("Setup", "Database", "c:\\toys\\new.mde") != 0;
    calls_at_report = faults::RecordedCallsForTesting().size();
    return written;
  }
};

// The zip program (a process of its own, its test build) packing a database over an earlier
// archive.
class ZipScene : public Scene {
 public:
  using Scene::Scene;
  void Build() override {
    fs::create_directories(folder_);
    WriteFile(Database(), Bytes(300000, 5));
    const Useful::RunOutcome run =
        Useful::RunAndWait({TAVRIN_ZIP_PROGRAM, {Archive(), Database()}}, 0);
    ASSERT_EQ(run.exit_code, 0u) << run.last_line;
    WriteFile(Database(), Bytes(400000, 6));
  }
  bool Run() override { return RunUnder(nullptr).success; }
  Outcome RunUnder(const Fault* fault) override {
    const std::string record = Text(Fs(folder_).parent_path() / "zip-record");
    const std::string plan = record + "|" +
                             (fault ? std::to_string(static_cast<int>(fault->kind)) : "-1") + "|" +
                             std::to_string(fault ? fault->n : 0) + "|" +
                             std::to_string(fault ? fault->error : 0) + "|" + Under();
    SetEnvironment("TAVRIN_ZIP_FAULTS", plan);
    const Useful::RunOutcome run =
        Useful::RunAndWait({TAVRIN_ZIP_WITH_FAULTS, {Archive(), Database()}}, 0);
    SetEnvironment("TAVRIN_ZIP_FAULTS", "");
    Outcome outcome;
    outcome.success = run.started && run.ended && run.exit_code == 0;
    std::istringstream lines(tavrin::testing::ReadFile(record));
    std::string line;
    std::getline(lines, line);
    outcome.met = line == "1";
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string kind, writing, error;
      Call c{};
      std::getline(fields, kind, '\t');
      std::getline(fields, writing, '\t');
      std::getline(fields, error, '\t');
      std::getline(fields, c.path, '\t');
      std::getline(fields, c.target);
      c.kind = static_cast<Kind>(std::stoi(kind));
      c.writing = writing == "1";
      c.error = std::stoi(error);
      outcome.calls.push_back(c);
    }
    calls_at_report = outcome.calls.size();
    return outcome;
  }

 private:
  std::string Database() const { return folder_ + "/daten.mde"; }
  std::string Archive() const { return folder_ + "/Tavrinv5.zip"; }
};

// A backup put back over a database: the archive's entry inflated into a file beside it, read
// back, and renamed over it, the earlier database kept aside under a second name.
class RestoreScene : public Scene {
 public:
  using Scene::Scene;
  void Build() override {
    fs::create_directories(folder_ + "/lib");
    const std::string packed = folder_ + "/Tavrinv7.mde";
    WriteFile(packed, Bytes(300000, 8));
    const Useful::RunOutcome run = Useful::RunAndWait({TAVRIN_ZIP_PROGRAM, {Archive(), packed}}, 0);
    ASSERT_EQ(run.exit_code, 0u) << run.last_line;
    fs::remove(Fs(packed));
    WriteFile(Database(), Bytes(200000, 9));
  }
  void Setup() override {
    platform::SetClockForTesting([] { return platform::DateTime{2026, 12, 18, 14, 5, 0}; }, {});
  }
  bool Run() override {
    try {
      restore::RestoreBackup({Archive(), restore::Place::kStick, {5, 3, 2009, 9, 7}, 0}, Database(),
                             {});
    } catch (const platform::Failure&) {
      return false;
    }
    calls_at_report = faults::RecordedCallsForTesting().size();
    return true;
  }
  std::string Under() const override { return RecordedFolder(folder_ + "/lib"); }
  std::string ReadBackFolder() const override { return Under(); }
  bool RenamesAside() const override { return true; }

 private:
  std::string Archive() const { return folder_ + "/TL_TAVRIN_5_3_2009_9_7.ZIP"; }
  std::string Database() const { return folder_ + "/lib/Tavrinv7.mde"; }
};

struct Operation {
  const char* name;
  std::function<std::unique_ptr<Scene>(const std::string& folder)> make;
};

void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

const Operation kOperations[] = {
    {"BackupRunLocalFolder",
     [](const std::string& f) {
       return std::make_unique<RunScene>(f, false, RunScene::Where::kLocal);
     }},
    {"BackupRunStick",
     [](const std::string& f) {
       return std::make_unique<RunScene>(f, false, RunScene::Where::kStick);
     }},
    {"TransferRunStick",
     [](const std::string& f) {
       return std::make_unique<RunScene>(f, true, RunScene::Where::kStick);
     }},
    {"SettingsSave", [](const std::string& f) { return std::make_unique<SettingsScene>(f); }},
    {"Split", [](const std::string& f) { return std::make_unique<SplitScene>(f); }},
    {"Join", [](const std::string& f) { return std::make_unique<JoinScene>(f); }},
    {"ZipProgram", [](const std::string& f) { return std::make_unique<ZipScene>(f); }},
    {"CopyToAVolume", [](const std::string& f) { return std::make_unique<CopyScene>(f); }},
    {"SettingsValueWrite", [](const std::string& f) { return std::make_unique<IniWriteScene>(f); }},
    {"Restore", [](const std::string& f) { return std::make_unique<RestoreScene>(f); }},
};

// The scene of one operation, built once and put back as it was before every run.
class Stage {
 public:
  explicit Stage(const Operation& op)
      : folder_(root_ / "scene"), template_(root_ / "template"), scene_(op.make(folder_)) {
    scene_->Build();
    outside_ = scene_->Outside();
    for (const std::string& o : outside_) fs::rename(Fs(o), Fs(o + ".template"));
    fs::rename(folder_, template_);
  }
  Scene& Restore() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::copy(template_, folder_, fs::copy_options::recursive);
    for (const std::string& o : outside_) {
      fs::remove_all(Fs(o), ec);
      fs::copy(Fs(o + ".template"), Fs(o), fs::copy_options::recursive);
    }
    scene_->Setup();
    return *scene_;
  }
  const std::string& Folder() const { return folder_; }

 private:
  TempDir root_;
  std::string folder_, template_;
  std::unique_ptr<Scene> scene_;
  std::vector<std::string> outside_;
};

bool Written(const std::vector<Call>& calls, const std::string& path) {
  return std::any_of(calls.begin(), calls.end(), [&](const Call& c) {
    return c.error == 0 && ((c.kind == Kind::kWrite && c.path == path) ||
                            (c.kind == Kind::kRename && c.target == path));
  });
}

// A failed call that loses nothing when the operation still delivers its whole result: an
// open tried again later on the same path, the close or flush of a file this operation did
// not write, reading a volume's state.
bool MayPassUnnoticed(const Call& failed, const std::vector<Call>& calls) {
  switch (failed.kind) {
    case Kind::kOpen: {
      auto it = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.error; });
      return std::any_of(std::next(it), calls.end(), [&](const Call& c) {
        return c.kind == Kind::kOpen && c.error == 0 && c.path == failed.path;
      });
    }
    case Kind::kClose:
    case Kind::kFlush:
      return !failed.writing || !Written(calls, failed.path);
    case Kind::kFreeSpace:
      return true;
    default:
      return false;
  }
}

// After a call that failed for real, the file that was being written gets no more writes,
// flushes or renames: its durable write was abandoned. Gives the first call that went on.
const Call* WentOnAfterFailure(const std::vector<Call>& calls) {
  auto failed = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.error; });
  std::string writing;
  for (auto it = calls.begin(); it != std::next(failed); ++it) {
    if (it->kind == Kind::kWrite || it->kind == Kind::kCreateTemporary) writing = it->path;
  }
  for (auto it = std::next(failed); it != calls.end(); ++it) {
    if ((it->kind == Kind::kWrite || it->kind == Kind::kFlush || it->kind == Kind::kRename) &&
        it->path == writing) {
      return &*it;
    }
  }
  return nullptr;
}

std::string Describe(const Call& c) {
  return std::string(faults::KindName(c.kind)) + " " + c.path +
         (c.target.empty() ? "" : " -> " + c.target);
}

class DiskFaults : public ::testing::TestWithParam<Operation> {};

// What a run of an operation may leave under each name: the state before it, its end, and
// each state it passes right after one of its renames.
struct Reachable {
  State earlier, done;
  std::map<std::string, std::set<std::string>> allowed;
};

// Runs the operation once without a fault, watching the states it passes.
Reachable RunWatched(Stage& stage) {
  Reachable r;
  Scene& scene = stage.Restore();
  r.earlier = Snapshot(stage.Folder());
  auto allow = [&](const State& s) {
    for (const auto& [name, print] : s) r.allowed[name].insert(print);
  };
  allow(r.earlier);
  bool after_rename = false;
  faults::SetCallHookForTesting([&](const Call& c) {
    if (after_rename) allow(Snapshot(stage.Folder()));
    after_rename = c.kind == Kind::kRename || c.kind == Kind::kLink;
  });
  EXPECT_TRUE(scene.Run()) << (Messages().empty() ? "" : Messages().back().prompt);
  faults::ResetForTesting();
  r.done = Snapshot(stage.Folder());
  allow(r.done);
  return r;
}

// Nothing partial under a final name, the earlier files still there (but those in
// `may_be_missing`), and, unless `temporaries` may stay, no temporary file.
void ExpectNothingLost(const State& after, const Reachable& r, bool temporaries,
                       const std::set<std::string>& may_be_missing = {}) {
  for (const auto& [name, print] : after) {
    if (IsTemporaryName(name)) {
      EXPECT_TRUE(temporaries) << "temporary file left: " << name;
      continue;
    }
    auto it = r.allowed.find(name);
    EXPECT_TRUE(it != r.allowed.end() && it->second.count(print))
        << "partial or unknown file: " << name;
  }
  for (const auto& [name, print] : r.earlier) {
    if (r.done.count(name) && !may_be_missing.count(name)) {
      EXPECT_TRUE(after.count(name)) << "earlier file lost: " << name;
    }
  }
}

TEST_P(DiskFaults, EveryFailedCallIsAFailureAndLosesNothing) {
  Stage stage(GetParam());
  const Reachable reachable = RunWatched(stage);
  ASSERT_FALSE(HasFailure());

  for (Kind kind : kKinds) {
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 2000) << "no end to the calls of " << faults::KindName(kind);
      Scene& scene = stage.Restore();
      const Fault fault{kind, n, ErrorFor(kind)};
      const Outcome outcome = scene.RunUnder(&fault);
      const State after = Snapshot(stage.Folder());
      if (!outcome.met) {
        // The operation made fewer such calls: it must now have done its whole work.
        EXPECT_TRUE(outcome.success) << faults::KindName(kind) << " " << n << ": " << outcome.said;
        EXPECT_EQ(after, reachable.done) << faults::KindName(kind) << " " << n;
        break;
      }
      const std::vector<Call>& calls = outcome.calls;
      const Call& failed =
          *std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.error != 0; });
      SCOPED_TRACE("call " + std::to_string(n) + " of its kind failed: " + Describe(failed));
      const bool harmless = MayPassUnnoticed(failed, calls);
      if (harmless && outcome.success) {
        EXPECT_EQ(after, reachable.done);
        continue;
      }
      if (!harmless) {
        EXPECT_FALSE(outcome.success) << "success reported";
        if (const Call* went_on = WentOnAfterFailure(calls)) {
          ADD_FAILURE() << "went on after the failure: " << Describe(*went_on);
        }
      }
      ExpectNothingLost(after, reachable, false);
    }
  }
}

// The durable steps of one run, from the record of its calls: every file written is flushed
// after its last write and before it is closed, renamed, or reported; every rename is
// followed by a flush of its folder before the report; copies made in the read-back folder
// are read back after their data was flushed, before the report. With `flush_each_block`,
// what was written is flushed before anything more is read. With `renames_aside`, a file the
// run did not write may be renamed (kept aside), its folder flushed after it all the same.
void ExpectDurableOrder(const std::vector<Call>& calls, size_t report,
                        const std::string& read_back_folder, bool flush_each_block,
                        bool renames_aside) {
  std::map<std::string, size_t> last_write;
  std::set<std::string> flushed;
  std::set<std::string> folders_to_flush;
  std::map<std::string, std::string> renamed;  // final name -> the temporary it came from
  std::set<std::string> read_after_flush;
  for (size_t i = 0; i < calls.size() && i < report; ++i) {
    const Call& c = calls[i];
    SCOPED_TRACE(std::to_string(i) + ": " + Describe(c));
    switch (c.kind) {
      case Kind::kWrite:
        last_write[c.path] = i;
        flushed.erase(c.path);
        break;
      case Kind::kFlush:
        if (last_write.count(c.path)) flushed.insert(c.path);
        break;
      case Kind::kRead:
        if (flushed.count(c.path)) read_after_flush.insert(c.path);
        if (flush_each_block) {
          for (const auto& [path, at] : last_write) {
            EXPECT_TRUE(flushed.count(path)) << path << " not flushed before the next read";
          }
        }
        break;
      case Kind::kClose:
        if (c.writing && last_write.count(c.path)) {
          EXPECT_TRUE(flushed.count(c.path)) << "closed before it was flushed";
        }
        break;
      case Kind::kLink:
        // A second name of the earlier file, which keeps it: on the disk before the report.
        folders_to_flush.insert(Text(Fs(c.target).parent_path()));
        break;
      case Kind::kRename:
        if (renames_aside && !last_write.count(c.path) && !IsTemporaryName(c.path)) {
          folders_to_flush.insert(Text(Fs(c.target).parent_path()));
          break;
        }
        EXPECT_TRUE(last_write.count(c.path)) << "renamed a file that was not written";
        EXPECT_TRUE(flushed.count(c.path)) << "renamed before it was flushed";
        folders_to_flush.insert(Text(Fs(c.target).parent_path()));
        renamed[c.target] = c.path;
        last_write[c.target] = last_write[c.path];
        flushed.insert(c.target);
        if (read_after_flush.count(c.path)) read_after_flush.insert(c.target);
        break;
      case Kind::kFolderFlush:
        folders_to_flush.erase(c.path);
        break;
      default:
        break;
    }
  }
  for (const auto& [path, at] : last_write) {
    EXPECT_TRUE(flushed.count(path)) << path << " not flushed before the report";
  }
  for (const std::string& folder : folders_to_flush) {
    ADD_FAILURE() << "folder " << folder << " not flushed after a rename, before the report";
  }
  if (!read_back_folder.empty()) {
    for (const auto& [target, from] : renamed) {
      if (!target.starts_with(read_back_folder)) continue;
      EXPECT_TRUE(read_after_flush.count(target)) << target << " not read back after its flush";
    }
  }
}

TEST_P(DiskFaults, DurableStepsComeInOrder) {
  Stage stage(GetParam());
  Scene& scene = stage.Restore();
  const Outcome outcome = scene.RunUnder(nullptr);
  ASSERT_TRUE(outcome.success) << outcome.said;
  ASSERT_FALSE(outcome.calls.empty());
  ExpectDurableOrder(outcome.calls, scene.calls_at_report, scene.ReadBackFolder(),
                     scene.FlushesEachBlock(), scene.RenamesAside());
}

// A run over a stick that holds nothing of the tool's yet.
std::unique_ptr<RunScene> FreshStickRun(const std::string& folder, bool transfer) {
  auto scene = std::make_unique<RunScene>(folder, transfer, RunScene::Where::kStick);
  scene->Build();
  fs::remove_all(scene->Stick());
  fs::create_directories(scene->Stick());
  scene->Setup();
  return scene;
}

// A run over a stick that holds the earlier backup, made by the same names.
std::unique_ptr<RunScene> EarlierStickRun(const std::string& folder, bool transfer) {
  auto scene = std::make_unique<RunScene>(folder, transfer, RunScene::Where::kStick);
  scene->Build();
  scene->Setup();
  return scene;
}

// The free space a run needs is what it copies, less what the files it replaces free once
// they are replaced: a stick where that exactly fits takes the backup; one byte less is refused
// before anything is written to the stick, and the stick keeps what it held. On a stick that
// holds the earlier backup, only the credit for the files replaced lets the backup fit.
TEST(StickChecks, FreeSpaceThatExactlyFitsIsEnoughAndOneByteLessIsRefused) {
  for (bool transfer : {false, true}) {
    for (bool earlier : {false, true}) {
      for (int short_by : {0, 1}) {
        SCOPED_TRACE(std::string(transfer ? "transfer" : "backup") +
                     (earlier ? ", a stick with the earlier backup" : ", an empty stick") +
                     ", short by " + std::to_string(short_by));
        TempDir root;
        auto scene = earlier ? EarlierStickRun(root / "scene", transfer)
                             : FreshStickRun(root / "scene", transfer);
        const State before = Snapshot(scene->Stick());
        EXPECT_EQ(before.empty(), !earlier);
        std::int64_t room = -1;
        faults::SetFreeSpaceForTesting([&](const std::string&) {
          room = scene->RoomNeeded();  // when the run asks: its archive is made by then
          return room - short_by;
        });
        const bool success = scene->Run();
        faults::ResetForTesting();
        EXPECT_GT(room, 0) << "the free space was not asked for";
        if (short_by == 0) {
          EXPECT_TRUE(success) << (Messages().empty() ? "" : Messages().back().prompt);
          continue;
        }
        EXPECT_FALSE(success);
        EXPECT_EQ(Snapshot(scene->Stick()), before);
        if (!transfer) {
          ASSERT_FALSE(Messages().empty());
          EXPECT_NE(Messages().back().prompt.find("has no room"), std::string::npos)
              << Messages().back().prompt;
        }
      }
    }
  }
}

// The stick is looked for again before each copy: pulled out after the settings file went
// to it, it gets nothing more, and the run fails.
TEST(StickChecks, AStickPulledOutBetweenTwoCopiesGetsNothingMore) {
  for (bool transfer : {false, true}) {
    SCOPED_TRACE(transfer ? "transfer" : "backup");
    TempDir root;
    auto scene = FreshStickRun(root / "scene", transfer);
    faults::SetCallHookForTesting([&](const Call& c) {
      if (c.kind == Kind::kRename && c.target.starts_with(scene->StickRoot())) {
        platform::SetVolumesForTesting(std::vector<platform::Volume>{kSystemVolume});
      }
    });
    EXPECT_FALSE(scene->Run());
    faults::ResetForTesting();
    const std::string folder = scene->Stick() + (transfer ? "/Transfer" : "/Backup");
    EXPECT_EQ(tavrin::testing::Entries(folder), (std::vector<std::string>{"backup.ini"}));
    if (!transfer) {
      ASSERT_FALSE(Messages().empty());
      EXPECT_NE(Messages().back().prompt.find("is not present"), std::string::npos)
          << Messages().back().prompt;
    }
  }
}

// Whether a path of the seam's record names the file `path`, in any letter case and with
// either separator.
bool NamesFile(const std::string& recorded, const std::string& path) {
  auto normal = [](std::string p) {
    for (char& c : p) {
      c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return p;
  };
  return normal(recorded) == normal(path);
}

// A file the run means to copy that is gone by the time of its copy fails the run, which
// copies nothing more and reports no success: never a copy skipped. It goes before its copy
// (deleted while the settings file went to the stick), or as its copy opens it, after the
// run found it there: then the copy fails, and the run looks again at the source.
TEST(StickChecks, ACopyWhoseSourceIsGoneFailsTheRun) {
  struct Case {
    bool transfer, gone_database, as_it_is_opened;
  };
  for (const Case& c :
       {Case{false, false, false}, Case{true, false, false}, Case{true, true, false},
        Case{false, false, true}, Case{true, false, true}, Case{true, true, true}}) {
    SCOPED_TRACE(std::string(c.transfer ? "transfer" : "backup") +
                 (c.gone_database ? ", the database gone" : ", the local archive gone") +
                 (c.as_it_is_opened ? " as its copy opens it" : " before its copy"));
    TempDir root;
    auto scene = FreshStickRun(root / "scene", c.transfer);
    const std::string gone =
        c.gone_database ? scene->Database() : scene->App() + "/backup/TL_TAVRIN_5_3_2009_9_7.ZIP";
    const std::string folder = scene->Stick() + (c.transfer ? "/Transfer" : "/Backup");
    std::atomic<bool> removed{false};
    faults::SetCallHookForTesting([&](const Call& call) {
      if (removed) return;
      if (c.as_it_is_opened) {
        // Opened for reading while the run's folder is on the stick: the copy to the stick.
        if (call.kind != Kind::kOpen || call.writing || !NamesFile(call.path, gone) ||
            !fs::exists(Fs(folder))) {
          return;
        }
      } else {
        std::string target = call.target;
        for (char& ch : target) {
          ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        if (call.kind != Kind::kRename || !call.target.starts_with(scene->StickRoot()) ||
            !target.ends_with("backup.ini")) {
          return;
        }
      }
      removed = true;
      std::error_code ec;
      fs::remove(Fs(gone), ec);
    });
    EXPECT_FALSE(scene->Run());
    faults::ResetForTesting();
    EXPECT_TRUE(removed);
    EXPECT_FALSE(tavrin::testing::Exists(gone));
    const std::vector<std::string> kept =
        c.transfer && !c.gone_database
            ? std::vector<std::string>{"TL_TAVRIN_5_3_2009_9_7.mde", "Tavrinv7.mde", "backup.ini"}
            : std::vector<std::string>{"backup.ini"};
    EXPECT_EQ(tavrin::testing::Entries(folder), kept);
    if (!c.transfer) {
      ASSERT_FALSE(Messages().empty());
      EXPECT_NE(Messages().back().prompt.find(" was gone from the computer when it was to be "
                                              "copied to the memory stick "),
                std::string::npos)
          << Messages().back().prompt;
    }
  }
}

// The child's part of a kill test, started with TAVRIN_KILL_CHILD="<scene>|<n>|<report>": the
// scene `make` gives for the folder is set up and run, killed at its n-th file call (0: never);
// a run that ends writes whether it reported success and how many file calls it made. Gives
// false, having done nothing, outside such a child.
bool RunKilledAtPlannedCall(const std::function<std::unique_ptr<Scene>(const std::string&)>& make) {
  const char* plan = std::getenv("TAVRIN_KILL_CHILD");
  if (!plan) return false;
  std::istringstream in(plan);
  std::string folder, kill_at, report;
  std::getline(in, folder, '|');
  std::getline(in, kill_at, '|');
  std::getline(in, report);
  const std::unique_ptr<Scene> scene = make(folder);
  scene->Setup();
  int calls = 0;
  const int n = std::stoi(kill_at);
  faults::SetCallHookForTesting([&](const Call&) {
    if (++calls == n) tavrin::testing::KillOwnProcess();
  });
  const bool success = scene->Run();
  faults::ResetForTesting();
  WriteFile(report, std::string(success ? "1 " : "0 ") + std::to_string(calls));
  return true;
}

// A backup run in a process of its own, which the tests kill: the run of the test below, in
// this same test program.
TEST(DiskKills, DISABLED_BackupInAChildProcess) {
  if (!RunKilledAtPlannedCall([](const std::string& folder) {
        return std::make_unique<RunScene>(folder, false, RunScene::Where::kStick);
      })) {
    GTEST_SKIP() << "only run as the child of the kill test";
  }
}

// A run of the test above in a copy of this test program; its zip program goes on when the
// copy is killed, and is waited for.
class Child {
 public:
  Child(const std::string& folder, int kill_at, const std::string& report,
        const std::string& test = "DiskKills.DISABLED_BackupInAChildProcess")
      : report_(Reset(report)),
        copy_(test, "TAVRIN_KILL_CHILD", folder + "|" + std::to_string(kill_at) + "|" + report) {}
  bool Started() const { return copy_.Started(); }
  void Kill() { copy_.Kill(); }
  // Waits for the child and what it left running; gives the child's report, empty when it
  // was killed.
  std::string Wait() {
    EXPECT_TRUE(copy_.Wait(120)) << "the child or its zip program still runs";
    return tavrin::testing::Exists(report_) ? tavrin::testing::ReadFile(report_) : "";
  }

 private:
  static std::string Reset(const std::string& report) {
    std::error_code ec;
    fs::remove(Fs(report), ec);
    return report;
  }
  std::string report_;
  tavrin::testing::TestProgramCopy copy_;
};

// A backup killed at moments spread over its whole length: at a spread of its file calls, and
// at a spread of times, zip's work included. After each kill the stick and the local folder
// hold the earlier backup or the new one, whole; the next run succeeds and leaves no
// temporary file.
TEST(DiskKills, ABackupKilledAtAnyMomentLeavesTheEarlierOrTheNewBackupWhole) {
  const Operation op{"Kill", [](const std::string& f) {
                       return std::make_unique<RunScene>(f, false, RunScene::Where::kStick);
                     }};
  Stage stage(op);
  const Reachable reachable = RunWatched(stage);
  ASSERT_FALSE(HasFailure());
  const std::string report = Text(Fs(stage.Folder()).parent_path() / "child-report");

  // One whole run in a child: how many file calls, and how long.
  stage.Restore();
  const auto begin = std::chrono::steady_clock::now();
  Child whole(stage.Folder(), 0, report);
  ASSERT_TRUE(whole.Started());
  const std::string said = whole.Wait();
  const auto length = std::chrono::steady_clock::now() - begin;
  ASSERT_EQ(said.substr(0, 2), "1 ") << said;
  const int calls = std::stoi(said.substr(2));
  ASSERT_GT(calls, 10);

  constexpr int kAtCalls = 24;
#ifdef _WIN32
  // Under Wine a copy killed from outside while it starts up can leave a process of its job
  // running for good: only the kills at file calls, which the copy makes itself, are tried.
  constexpr int kAtTimes = 0;
#else
  constexpr int kAtTimes = 8;
#endif
  for (int i = 0; i < kAtCalls + kAtTimes; ++i) {
    const bool by_call = i < kAtCalls;
    const int at_call = by_call ? 1 + i * (calls - 1) / (kAtCalls - 1) : 0;
    const auto at_time = length * (i - kAtCalls + 1) / (kAtTimes + 1);
    SCOPED_TRACE(
        by_call ? "killed at file call " + std::to_string(at_call) + " of " + std::to_string(calls)
                : "killed after " +
                      std::to_string(
                          std::chrono::duration_cast<std::chrono::milliseconds>(at_time).count()) +
                      " ms");
    stage.Restore();
    Child child(stage.Folder(), at_call, report);
    ASSERT_TRUE(child.Started());
    if (!by_call) {
      std::this_thread::sleep_for(at_time);
      child.Kill();
    }
    child.Wait();
    // The working archive is removed before zip makes it anew: a kill in between leaves none.
    ExpectNothingLost(Snapshot(stage.Folder()), reachable, true,
                      {Text(Fs("app") / "backup" / "Tavrinv5.zip")});

    Child next(stage.Folder(), 0, report);
    ASSERT_TRUE(next.Started());
    EXPECT_EQ(next.Wait().substr(0, 2), "1 ") << "the next run did not succeed";
    EXPECT_EQ(Snapshot(stage.Folder()), reachable.done);
  }

#ifndef _WIN32
  // Killed from the zip program's side, around the database's two reads that only the check
  // of its content makes, which no file call of the seam shows: as the zip program starts
  // (the database read once), and as it has made its archive (the database about to be read
  // again beside the archive check). The shipped zip program is put back before the look.
  for (const std::string& wrapper : {std::string("kill -9 $PPID\nexit 1"),
                                     std::string("\"$0.real\" \"$@\" || exit 1\nkill -9 $PPID")}) {
    SCOPED_TRACE("killed by the zip program: " + wrapper);
    stage.Restore();
    const std::string zip = stage.Folder() + "/app/zip/zip";
    fs::rename(Fs(zip), Fs(zip + ".real"));
    WriteFile(zip, "#!/bin/sh\n" + wrapper + "\n");
    fs::permissions(Fs(zip), fs::perms::owner_all);
    Child child(stage.Folder(), 0, report);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), "") << "the run was not killed";
    fs::remove(Fs(zip));
    fs::rename(Fs(zip + ".real"), Fs(zip));
    ExpectNothingLost(Snapshot(stage.Folder()), reachable, true,
                      {Text(Fs("app") / "backup" / "Tavrinv5.zip")});
    Child next(stage.Folder(), 0, report);
    ASSERT_TRUE(next.Started());
    EXPECT_EQ(next.Wait().substr(0, 2), "1 ") << "the next run did not succeed";
    EXPECT_EQ(Snapshot(stage.Folder()), reachable.done);
  }
#endif
}

// A restore in a process of its own, killed at its n-th file call, as the backup above.
TEST(DiskKills, DISABLED_RestoreInAChildProcess) {
  if (!RunKilledAtPlannedCall(
          [](const std::string& folder) { return std::make_unique<RestoreScene>(folder); })) {
    GTEST_SKIP() << "only run as the child of the kill test";
  }
}

// A restore killed at any of its file calls leaves the earlier database at its path, or the
// restored one there with the earlier kept aside: the path is never empty, as the earlier file
// gets its kept name as a second name before the restored one is renamed over it. The next
// restore then succeeds and leaves no temporary file.
TEST(DiskKills, ARestoreKilledAtAnyFileCallLeavesTheDatabaseOrItsKeptCopy) {
  const Operation op{"Kill",
                     [](const std::string& f) { return std::make_unique<RestoreScene>(f); }};
  Stage stage(op);
  const Reachable reachable = RunWatched(stage);
  ASSERT_FALSE(HasFailure());
  const std::string report = Text(Fs(stage.Folder()).parent_path() / "child-report");
  const std::string test = "DiskKills.DISABLED_RestoreInAChildProcess";
  const std::string db = Text(Fs("lib") / "Tavrinv7.mde");
  const std::string kept = Text(Fs("lib") / "Tavrinv7.before-restore-18_12_2026_14_05.mde");

  stage.Restore();
  Child whole(stage.Folder(), 0, report, test);
  ASSERT_TRUE(whole.Started());
  const std::string said = whole.Wait();
  ASSERT_EQ(said.substr(0, 2), "1 ") << said;
  const int calls = std::stoi(said.substr(2));
  ASSERT_GT(calls, 10);

#ifdef _WIN32
  const int kills = 6;  // each copy of the test program under Wine costs about a second
#else
  const int kills = calls;
#endif
  for (int i = 0; i < kills; ++i) {
    const int at_call = kills == calls ? i + 1 : 1 + i * (calls - 1) / (kills - 1);
    SCOPED_TRACE("killed at file call " + std::to_string(at_call) + " of " + std::to_string(calls));
    stage.Restore();
    Child child(stage.Folder(), at_call, report, test);
    ASSERT_TRUE(child.Started());
    child.Wait();
    const State after = Snapshot(stage.Folder());
    ExpectNothingLost(after, reachable, true, {db});
    const std::string earlier = reachable.earlier.at(db);
    EXPECT_TRUE(after.count(db)) << "no file at the database's path";
    if (after.count(kept)) {
      EXPECT_EQ(after.at(kept), earlier);
    }

    Child next(stage.Folder(), 0, report, test);
    ASSERT_TRUE(next.Started());
    EXPECT_EQ(next.Wait().substr(0, 2), "1 ") << "the next restore did not succeed";
    const State then = Snapshot(stage.Folder());
    EXPECT_EQ(then.at(db), reachable.done.at(db));
    for (const auto& [name, print] : then) {
      EXPECT_FALSE(IsTemporaryName(name)) << "temporary file left: " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, DiskFaults, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
