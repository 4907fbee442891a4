#include "app/run_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/backup_names.h"
#include "platform/characters.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "settings/INIClass.h"

namespace tavrin::app {

namespace {

using Clock = std::chrono::steady_clock;

// A step's rate is judged once its figures have moved for this long: the first seconds of a
// copy or a zip say little of the rest.
constexpr double kJudgeAfterSeconds = 3;
// The words of the time left change only once the judgement has moved this far from the one
// they were made of, so that a rate that wavers near the turn of a minute does not make them
// flicker between two.
constexpr double kTimeLeftSteadySeconds = 20;

std::function<void()>& Observer() {
  static std::function<void()> observer;
  return observer;
}

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

std::string StepWords(RunStep step) {
  switch (step) {
    case RunStep::kPacking:
      return "packing";
    case RunStep::kKeepingLocal:
      return "keeping the copy on this computer";
    case RunStep::kCheckingArchive:
      return "checking the archive";
    case RunStep::kCopyingSettings:
      return "copying the settings";
    case RunStep::kCopyingDatabase:
      return "copying the database to the stick";
    case RunStep::kCopyingDatedDatabase:
      return "copying the dated database to the stick";
    case RunStep::kCopyingToStick:
      return "copying to the stick";
  }
  return "working";
}

std::string TimeLeftWords(double seconds) {
  if (!(seconds >= 0)) seconds = 0;  // NaN too
  if (seconds < 45) return "less than a minute left";
  if (seconds < 90) return "about a minute left";
  const double minutes = std::round(seconds / 60);
  if (minutes < 60)
    return "about " + std::to_string(static_cast<long long>(minutes)) + " minutes left";
  const double hours = std::round(seconds / 3600);
  if (hours < 2) return "about an hour left";
  return "about " + std::to_string(static_cast<long long>(hours)) + " hours left";
}

const std::string& TimeLeftJudge::Judge(double seconds, std::int64_t first_done, std::int64_t done,
                                        std::int64_t total) {
  if (!(seconds >= kJudgeAfterSeconds) || done <= first_done || done >= total) {
    words_.clear();
    of_ = -1;
    return words_;
  }
  const double rate = static_cast<double>(done - first_done) / seconds;
  const double left = static_cast<double>(total - done) / rate;
  if (of_ < 0 || std::abs(left - of_) >= kTimeLeftSteadySeconds) {
    words_ = TimeLeftWords(left);
    of_ = left;
  }
  return words_;
}

std::string ProgressCaption(const std::string& base, RunStep step, int percent,
                            const std::string& time_left) {
  std::string caption = base + " - " + StepWords(step);
  if (percent >= 0) caption += " " + std::to_string(percent) + "%";
  if (!time_left.empty()) caption += ", " + time_left;
  return caption;
}

struct RunProgress::State {
  platform::Form& form;
  std::string base;  // the caption the run began with
  State* outer = nullptr;
  platform::MessageBoxObserver outer_boxes;

  std::optional<RunStep> step;
  int percent = -1;  // the step's figure; -1 while none is known
  TimeLeftJudge judge;
  std::string time_left;
  bool timed = false;  // the step's first figure came at `first_at`, with `first_done`
  Clock::time_point first_at;
  std::int64_t first_done = 0;
  int failure_boxes = 0, question_boxes = 0;  // open now

  explicit State(platform::Form& f) : form(f), base(f.Caption()) {}

  void Show() {
    const std::string caption = step ? ProgressCaption(base, *step, percent, time_left) : base;
    platform::TaskbarProgress taskbar;
    if (step) {
      taskbar.state =
          percent >= 0 ? platform::TaskbarState::kNormal : platform::TaskbarState::kIndeterminate;
      taskbar.percent = std::max(percent, 0);
    }
    if (failure_boxes > 0) {
      // The failure stands out in full where no figure was known yet.
      taskbar.state = platform::TaskbarState::kError;
      if (percent < 0) taskbar.percent = 100;
    } else if (question_boxes > 0 && step) {
      taskbar.state = platform::TaskbarState::kPaused;
      if (percent < 0) taskbar.percent = 100;
    }
    bool changed = false;
    if (form.Caption() != caption) {
      form.SetCaption(caption);
      changed = true;
    }
    const platform::TaskbarProgress now = form.Taskbar();
    if (now.state != taskbar.state || now.percent != taskbar.percent) {
      form.SetTaskbarProgress(taskbar);
      changed = true;
    }
    if (changed && Observer()) Observer()();
  }

  // `show`: at once; else with the figure that comes with the step's beginning.
  void Begin(RunStep s, bool show = true) {
    step = s;
    percent = -1;
    judge = {};
    time_left.clear();
    timed = false;
    if (show) Show();
  }

  void Done(std::int64_t done, std::int64_t total, int most_percent) {
    if (!step) return;
    done = std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 0));
    int figure = total > 0 ? static_cast<int>(static_cast<long double>(done) * 100 / total) : 100;
    figure = std::clamp(figure, 0, std::clamp(most_percent, 0, 100));
    percent = std::max(percent, figure);
    if (!timed) {
      timed = true;
      first_at = Clock::now();
      first_done = done;
    }
    time_left = judge.Judge(SecondsSince(first_at), first_done, done, total);
    Show();
  }

  void OnBox(int style, bool open) {
    const int icon = style & 0x70;
    const int buttons = style & 0x0F;
    int* open_now = nullptr;
    if (icon == platform::style::kCritical) {
      open_now = &failure_boxes;
    } else if (icon == platform::style::kQuestion || buttons != platform::style::kOkOnly) {
      open_now = &question_boxes;
    } else {
      // A box of news ends the work it tells of (the success of a run): the caption and the
      // button are at rest while it is open; a step that still came after it would begin anew.
      if (open && step) {
        step.reset();
        Show();
      }
      return;
    }
    *open_now = std::max(*open_now + (open ? 1 : -1), 0);
    Show();
  }
};

namespace {
RunProgress::State* current = nullptr;

// What the progress shows is never a reason for a run to fail: the window's failures to show
// it are let go.
template <typename F>
void Quietly(F&& show) {
  if (!current) return;
  try {
    show(*current);
  } catch (...) {
  }
}
}  // namespace

RunProgress::RunProgress(platform::Form& form) : state_(new State(form)) {
  state_->outer = current;
  current = state_;
  State* state = state_;
  state_->outer_boxes = platform::SetMessageBoxObserver([state](int style, bool open) {
    try {
      state->OnBox(style, open);
    } catch (...) {
    }
  });
}

RunProgress::~RunProgress() {
  platform::SetMessageBoxObserver(std::move(state_->outer_boxes));
  current = state_->outer;
  try {
    state_->step.reset();
    state_->failure_boxes = state_->question_boxes = 0;
    state_->Show();
  } catch (...) {
  }
  delete state_;
}

void BeginStep(RunStep step) {
  Quietly([&](RunProgress::State& s) { s.Begin(step); });
}

void StepDone(std::int64_t done, std::int64_t total, int most_percent) {
  Quietly([&](RunProgress::State& s) { s.Done(done, total, most_percent); });
}

void StepGoesOn() {
  // Nothing new is known: the figure and the time left stay until the next figure.
  Quietly([](RunProgress::State& s) { s.Show(); });
}

std::function<void(std::int32_t process_id)> PackingProgress(std::int64_t length) {
  return [length](std::int32_t process_id) {
    // What the program read besides the database (its libraries' headers, the time zone) is a
    // few kilobytes: within the figure's rounding for a database worth watching.
    const std::int64_t read = platform::BytesReadBy(process_id);
    if (read < 0) {
      StepGoesOn();
      return;
    }
    StepDone(std::min(read, length), length, 99);
  };
}

platform::CopySteps WithProgress(RunStep step, platform::CopySteps steps) {
  auto begun = std::make_shared<bool>(false);
  steps.progress = [step, begun](std::int64_t done, std::int64_t total) {
    Quietly([&](RunProgress::State& s) {
      if (!*begun) {
        *begun = true;
        s.Begin(step, false);
      }
      s.Done(done, total, 100);
    });
  };
  return steps;
}

RunStep StickCopyStep(const std::string& to) {
  const std::string name = platform::LastComponentOf(platform::NativePath(to));
  if (platform::SameIgnoringCase(name, kSettingsFileName)) return RunStep::kCopyingSettings;
  if (platform::SameIgnoringCase(name, names::kDatabaseCopyName)) return RunStep::kCopyingDatabase;
  const std::string_view ext = names::kDatabaseExtension;
  if (name.size() >= ext.size() &&
      platform::SameIgnoringCase(std::string_view(name).substr(name.size() - ext.size()), ext)) {
    return RunStep::kCopyingDatedDatabase;
  }
  return RunStep::kCopyingToStick;
}

void SetRunProgressObserverForTesting(std::function<void()> observer) {
  Observer() = std::move(observer);
}

}  // namespace tavrin::app
