// The progress of the runs in the window's caption and on its taskbar button, recorded from a
// real backup run (the real zip program, a database big enough for many steps of each copy) on
// the real window of each system: Qt's widgets on Linux, the system's own under Wine. And the
// wait for a program that tells its caller while it waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "app/run_progress.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/drives.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/window.h"
#include "tests/support/system.h"
#include "tests/support/testsupport.h"
#include "util/Useful.h"

using namespace tavrin;
using platform::TaskbarState;
using tavrin::testing::Messages;
using tavrin::testing::Native;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCaption = "Tavrin Backup Program";

TEST(RunProgressWords, TimeLeftIsToldInWholeMinutesOrHours) {
  const struct {
    double seconds;
    const char* words;
  } cases[] = {
      {0, "less than a minute left"},
      {44.9, "less than a minute left"},
      {45, "about a minute left"},
      {89, "about a minute left"},
      {90, "about 2 minutes left"},
      {200, "about 3 minutes left"},
      {59 * 60 + 29, "about 59 minutes left"},
      {59 * 60 + 31, "about an hour left"},
      {5399, "about an hour left"},
      {5400, "about 2 hours left"},
      {-3, "less than a minute left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::TimeLeftWords(c.seconds), c.words) << c.seconds << " s";
  }
}

TEST(RunProgressWords, TimeLeftIsJudgedFromTheStepsOwnRateAfterAFewSecondsAndStaysSteady) {
  // One step after another, each fed to a judge of its own in turn: seconds since the first
  // figure, the first figure, the figure now, the whole, and the words the caption tells.
  struct Moment {
    double seconds;
    std::int64_t first, done, total;
    const char* words;
  };
  const std::vector<std::vector<Moment>> steps = {
      {{2.9, 0, 50, 100, ""}},                      // too early to judge
      {{10, 40, 40, 100, ""}},                      // nothing moved since the first figure
      {{10, 0, 100, 100, ""}},                      // nothing left
      {{60, 0, 20, 100, "about 4 minutes left"}},   // 20 in a minute, 80 to go
      {{30, 50, 60, 100, "about 2 minutes left"}},  // its own rate since its first figure
      {{3, 0, 999, 1000, "less than a minute left"}},
      // 215 s left, then 196 s: under 20 s from the judgement the words were made of, they
      // stay, though 196 s alone would be told as 3 minutes; 194 s is far enough.
      {{60, 0, 1000, 4583, "about 4 minutes left"},
       {60, 0, 1000, 4267, "about 4 minutes left"},
       {60, 0, 1000, 4233, "about 3 minutes left"}},
      // Judged afresh once nothing could be judged.
      {{60, 0, 1000, 4583, "about 4 minutes left"},
       {60, 0, 1000, 1000, ""},
       {60, 0, 1000, 4267, "about 3 minutes left"}},
  };
  for (const auto& moments : steps) {
    app::TimeLeftJudge judge;
    for (const Moment& m : moments) {
      EXPECT_EQ(judge.Judge(m.seconds, m.first, m.done, m.total), m.words)
          << m.seconds << " s, " << m.first << " then " << m.done << " of " << m.total;
    }
  }
  EXPECT_EQ(app::ProgressCaption(kCaption, app::RunStep::kPacking, 42, ""),
            "Tavrin Backup Program - packing 42%");
  EXPECT_EQ(
      app::ProgressCaption(kCaption, app::RunStep::kCopyingToStick, 80, "about 3 minutes left"),
      "Tavrin Backup Program - copying to the stick 80%, about 3 minutes left");
  EXPECT_EQ(app::ProgressCaption(kCaption, app::RunStep::kCheckingArchive, -1, ""),
            "Tavrin Backup Program - checking the archive");
}

TEST(RunProgressWords, ACopyToTheStickIsNamedByWhatItCopies) {
  const struct {
    const char* to;
    app::RunStep step;
  } cases[] = {
      {"e:/Backup/backup.ini", app::RunStep::kCopyingSettings},
      {"e:/Backup/BACKUP.INI", app::RunStep::kCopyingSettings},
      {"e:/Transfer/Tavrinv7.mde", app::RunStep::kCopyingDatabase},
      {"e:/Transfer/TL_TAVRIN_5_3_2009_9_7.mde", app::RunStep::kCopyingDatedDatabase},
      {"e:/Backup/TL_TAVRIN_5_3_2009_9_7.ZIP", app::RunStep::kCopyingToStick},
  };
  for (const auto& c : cases) EXPECT_EQ(app::StickCopyStep(c.to), c.step) << c.to;
}

// While a box is open the button tells what it waits for: a failure in the error state, a
// question paused, both at the step's figure; a box of news ends the steps. After a failure or
// a question the step goes on as it was.
TEST(RunProgressBoxes, TheButtonTellsWhatAnOpenBoxWaitsFor) {
  platform::Form form("frmProgress", kCaption, 6465, 2910);
  const struct {
    int style;
    TaskbarState during;
    bool step_after;
  } cases[] = {
      {platform::style::kCritical, TaskbarState::kError, true},
      {platform::style::kYesNo | platform::style::kQuestion | platform::style::kDefaultButton2,
       TaskbarState::kPaused, true},
      {platform::style::kInformation, TaskbarState::kNoProgress, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    platform::TaskbarProgress during;
    std::string caption_during;
    platform::SetMessageBoxHookForTesting([&](const platform::ShownMessage&) {
      during = form.Taskbar();
      caption_during = form.Caption();
    });
    {
      const app::RunProgress progress(form);
      app::BeginStep(app::RunStep::kCopyingToStick);
      app::StepDone(30, 100);
      platform::MsgBox("a box", c.style, "Tavrin");
      EXPECT_EQ(during.state, c.during);
      if (c.step_after) {
        EXPECT_EQ(during.percent, 30);
        EXPECT_EQ(caption_during, "Tavrin Backup Program - copying to the stick 30%");
        EXPECT_EQ(form.Taskbar().state, TaskbarState::kNormal);
        EXPECT_EQ(form.Caption(), caption_during);
      } else {
        EXPECT_EQ(caption_during, kCaption);
        EXPECT_EQ(form.Taskbar().state, TaskbarState::kNoProgress);
      }
    }
    EXPECT_EQ(form.Caption(), kCaption);
    EXPECT_EQ(form.Taskbar().state, TaskbarState::kNoProgress);
  }
  // Without a run, the steps reported change nothing.
  app::BeginStep(app::RunStep::kPacking);
  app::StepDone(1, 2);
  EXPECT_EQ(form.Caption(), kCaption);
  EXPECT_EQ(form.Taskbar().state, TaskbarState::kNoProgress);
}

// What the window showed at one moment: its caption and its taskbar button.
struct Shown {
  std::string caption;
  platform::TaskbarProgress taskbar;
};

// A caption read back: the step's words, its figure (-1 without one) and the time left.
struct ReadCaption {
  bool progress = false;  // false: the described caption alone
  std::string step;
  int percent = -1;
  std::string time_left;
};
ReadCaption Read(const std::string& caption) {
  ReadCaption r;
  if (caption == kCaption) return r;
  static const std::regex form(
      "Tavrin Backup Program - ([a-z' ]+?)(?: ([0-9]+)%)?(?:, ((?:about|less than) [a-z0-9 ]+ "
      "left))?");
  std::smatch m;
  if (!std::regex_match(caption, m, form)) {
    ADD_FAILURE() << "a caption of no known form: " << caption;
    return r;
  }
  r.progress = true;
  r.step = m[1];
  r.percent = m[2].matched ? std::stoi(m[2]) : -1;
  r.time_left = m[3];
  return r;
}

// An application folder holding the shipped zip program, a database of 24 MiB that the zip
// program cannot shrink (so that every copy takes many steps), a stick apart from the
// computer's disk, and the window loaded over them. Every change that the run's progress makes
// is recorded as the window shows it, and so is what it shows while a box is open.
class RunProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_ / "Tavrin Backup";
    stick_ = sticks_ / "STICK";
    ASSERT_TRUE(tavrin::testing::MakeApplicationFolder(app_, TAVRIN_ZIP_PROGRAM));
    ASSERT_TRUE(tavrin::testing::MakeFolder(stick_));
    platform::SetApplicationFolderForTesting(app_);
    const std::string system_root = platform::NativePath("C:\\");
    platform::SetVolumesForTesting(std::vector<platform::Volume>{
        {system_root, ""}, {stick_ + tavrin::testing::kSeparator, "STICK"}});
    const platform::DateTime t{2009, 3, 5, 9, 7, 0};
    platform::SetClockForTesting([t] { return t; }, {});
    database_ = dir_ / "daten.mde";
    WriteFile(database_, tavrin::testing::Bytes(24 << 20, 7));
    window_ = std::make_unique<frmMain>();
    window_->Form_Load();
    window_->txtFileName.SetText(database_);
    window_->SetDriveListDrive(stick_ + tavrin::testing::kSeparator);
    Messages().clear();
    app::SetRunProgressObserverForTesting([this] { shown_.push_back(Now()); });
    platform::SetMessageBoxHookForTesting([this](const platform::ShownMessage& m) {
      Messages().push_back(m);
      at_boxes_.push_back(Now());
      if (throw_at_box_) throw std::runtime_error("the box could not be shown");
    });
  }
  void TearDown() override { app::SetRunProgressObserverForTesting({}); }

  Shown Now() const { return {window_->Me.Caption(), window_->Me.Taskbar()}; }

  // The steps the captions told, in order, each once for as long as it lasted, with the
  // shown moments of each.
  struct Step {
    std::string words;
    std::vector<Shown> moments;
  };
  std::vector<Step> Steps() const {
    std::vector<Step> steps;
    for (const Shown& s : shown_) {
      const ReadCaption r = Read(s.caption);
      if (!r.progress) continue;
      if (steps.empty() || steps.back().words != r.step) steps.push_back({r.step, {}});
      steps.back().moments.push_back(s);
    }
    return steps;
  }

  // Within every step the figures stay within 0-100 and never go back; the taskbar button
  // shows the caption's figure in the normal state, or the state of work of no known length
  // while no figure is known; packing stays below 100 %.
  void ExpectSoundFigures() const {
    for (const Step& step : Steps()) {
      SCOPED_TRACE(step.words);
      int last = -1;
      for (const Shown& s : step.moments) {
        const ReadCaption r = Read(s.caption);
        // While a box is open the button tells the box (see the tests of boxes).
        const bool box =
            s.taskbar.state == TaskbarState::kError || s.taskbar.state == TaskbarState::kPaused;
        if (r.percent < 0) {
          EXPECT_EQ(last, -1) << "a figure went away: " << s.caption;
          if (!box) {
            EXPECT_EQ(s.taskbar.state, TaskbarState::kIndeterminate) << s.caption;
          }
          continue;
        }
        EXPECT_GE(r.percent, last) << s.caption;
        EXPECT_LE(r.percent, 100) << s.caption;
        if (step.words == "packing") {
          EXPECT_LT(r.percent, 100) << s.caption;
        }
        last = r.percent;
        if (!box) {
          EXPECT_EQ(s.taskbar.state, TaskbarState::kNormal) << s.caption;
        }
        EXPECT_EQ(s.taskbar.percent, r.percent) << s.caption;
      }
    }
  }

  // The described caption and no progress.
  ::testing::AssertionResult AtRest(const Shown& s) const {
    if (s.caption == kCaption && s.taskbar.state == TaskbarState::kNoProgress) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the window shows \"" << s.caption << "\" and taskbar state "
           << static_cast<int>(s.taskbar.state);
  }

 public:
  TempDir dir_;
  tavrin::testing::StickDir sticks_;  // another disk than the database's and the system's
  std::string app_, stick_, database_;
  std::unique_ptr<frmMain> window_;
  std::vector<Shown> shown_;     // every change the run's progress made
  std::vector<Shown> at_boxes_;  // what the window showed while each box was open
  bool throw_at_box_ = false;
};

TEST_F(RunProgressTest, ABackupToldStepByStepAndTheCaptionAsDescribedAfterIt) {
  ASSERT_TRUE(AtRest(Now()));
  window_->BackupTavrin.Click();
  ASSERT_EQ(Messages().size(), 1u);
  ASSERT_EQ(Messages()[0].style, platform::style::kInformation) << Messages()[0].prompt;

  std::vector<std::string> words;
  for (const Step& s : Steps()) words.push_back(s.words);
  EXPECT_EQ(words, (std::vector<std::string>{"packing", "keeping the copy on this computer",
                                             "checking the archive", "copying the settings",
                                             "copying to the stick"}));
  ExpectSoundFigures();
  // The copies of the archive went by many figures, up to its end.
  for (const Step& step : Steps()) {
    if (step.words != "keeping the copy on this computer" && step.words != "copying to the stick") {
      continue;
    }
    SCOPED_TRACE(step.words);
    EXPECT_GE(step.moments.size(), 10u);
    EXPECT_EQ(Read(step.moments.back().caption).percent, 100);
  }
  // The work was done when its success was told.
  ASSERT_EQ(at_boxes_.size(), 1u);
  EXPECT_TRUE(AtRest(at_boxes_[0]));
  EXPECT_TRUE(AtRest(shown_.back()));
  EXPECT_TRUE(AtRest(Now()));
}

TEST_F(RunProgressTest, AfterEveryEndTheCaptionIsAsDescribedAndTheButtonShowsNoProgress) {
  const struct {
    const char* name;
    std::function<void(RunProgressTest&)> arrange;
    int box_style;  // of the one box; 0: the run ended by an exception
  } cases[] = {
      {"success", [](RunProgressTest&) {}, platform::style::kInformation},
      // Fails once the local steps are done: a file where the stick's backup folder belongs.
      {"a told failure",
       [](RunProgressTest& t) { WriteFile(Native(t.stick_ + "/Backup"), "not a folder"); },
       platform::style::kCritical},
      {"no database", [](RunProgressTest& t) { t.window_->txtFileName.SetText(""); },
       platform::style::kCritical},
      {"an exception", [](RunProgressTest& t) { t.throw_at_box_ = true; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tavrin::testing::Fs(stick_));
    ASSERT_TRUE(tavrin::testing::MakeFolder(stick_));
    window_->txtFileName.SetText(database_);
    throw_at_box_ = false;
    Messages().clear();
    shown_.clear();
    at_boxes_.clear();
    c.arrange(*this);
    if (c.box_style == 0) {
      // The handler itself, as the click would end the program on a failure it lets through:
      // neither the success box nor the failure box of it can be shown.
      EXPECT_THROW(window_->BackupTavrin_Click(), std::runtime_error);
      EXPECT_EQ(at_boxes_.size(), 2u);
      platform::SetScreenMousePointer(platform::pointer::kDefault);  // as the program's end
    } else {
      window_->BackupTavrin.Click();
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(Messages()[0].style, c.box_style) << Messages()[0].prompt;
      ASSERT_EQ(at_boxes_.size(), 1u);
    }
    if (c.box_style == platform::style::kCritical) {
      // The failure stands out on the button while its box is open.
      EXPECT_EQ(at_boxes_[0].taskbar.state, TaskbarState::kError) << at_boxes_[0].caption;
      EXPECT_GT(at_boxes_[0].taskbar.percent, 0);
    } else if (c.box_style != 0) {
      EXPECT_TRUE(AtRest(at_boxes_[0]));
    }
    ExpectSoundFigures();
    ASSERT_FALSE(shown_.empty());
    EXPECT_TRUE(AtRest(shown_.back()));
    EXPECT_TRUE(AtRest(Now()));
  }
}

TEST_F(RunProgressTest, ATransferToldStepByStep) {
  // The transfer copies the settings that a save wrote before.
  WriteFile(Native(app_ + "/backup.ini"), "[Setup]\nDatabase=" + database_ + "\n");
  FrmMainTestAccess::TransferData(*window_);
  ASSERT_EQ(Messages().size(), 1u);
  ASSERT_EQ(Messages()[0].style, platform::style::kInformation) << Messages()[0].prompt;
  std::vector<std::string> words;
  for (const Step& s : Steps()) words.push_back(s.words);
  EXPECT_EQ(words, (std::vector<std::string>{
                       "packing", "keeping the copy on this computer", "checking the archive",
                       "copying the settings", "copying the database to the stick",
                       "copying the dated database to the stick", "copying to the stick"}));
  ExpectSoundFigures();
  EXPECT_TRUE(AtRest(Now()));
}

// The wait tells its caller the program's id while the program runs, also after a call that
// failed; here the second call ends the program, which would otherwise sleep for ten minutes.
TEST(RunAndWaitTelling, TellsTheProgramsIdWhileItRunsAndGoesOnAfterAFailedCall) {
  std::vector<std::int32_t> ids;
  std::vector<std::int64_t> read;
  const Useful::RunOutcome outcome = Useful::RunAndWait(
      {tavrin::testing::ChildProgram(), {"sleep", "600000"}}, 0, [&](std::int32_t id) {
        ids.push_back(id);
        read.push_back(platform::BytesReadBy(id));
        if (ids.size() == 1) throw std::runtime_error("the caller could not show it");
        if (ids.size() == 2) tavrin::testing::StopProcess(id);
      });
  ASSERT_TRUE(outcome.started) << outcome.failure;
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.exit_code, tavrin::testing::kStoppedExitCode);
  ASSERT_GE(ids.size(), 2u);
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i], ids[0]);
#ifndef _WIN32
    // Wine counts no reads, and tells so: only Linux must know them here.
    EXPECT_GE(read[i], 0) << "the system told nothing of the running program's reads";
#endif
  }
  // An ended program's id may be another's: nothing is told of it.
  EXPECT_EQ(platform::BytesReadBy(ids[0]), -1);
}

}  // namespace
