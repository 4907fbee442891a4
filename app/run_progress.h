#pragma once
// The progress of a run, told in the window's caption and on its taskbar button while the run
// works: the step it is at, how far that step is, and, once it can be judged, how long the
// step still takes ("Tavrin Backup Program - copying to the stick 80%, about 3 minutes left").
//
// The run's waits and copies report their steps through the functions below, from the event
// thread; they do nothing while no run is in progress.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/window.h"

namespace tavrin::app {

// The steps of a run, in the order the runs take them.
enum class RunStep {
  kPacking,               // the zip program packs the database
  kKeepingLocal,          // the time-stamped archive is kept in the backup folder
  kCheckingArchive,       // the archive is checked against the database
  kCopyingSettings,       // the settings file goes to the stick
  kCopyingDatabase,       // the database goes to the stick (the transfer run)
  kCopyingDatedDatabase,  // ... and its time-stamped copy
  kCopyingToStick,        // the archive goes to the stick
};

// What the caption calls a step: "packing", "copying to the stick", ...
std::string StepWords(RunStep step);

// The time left in plain words, never in seconds: "less than a minute left", "about a minute
// left", "about 3 minutes left", "about an hour left", "about 2 hours left".
std::string TimeLeftWords(double seconds);

// A step's time left in words, as the caption tells it: judged from the step's own rate since
// its first figure, and steady, its words changing only once the judgement has moved by 20
// seconds, so that a wavering rate does not make them flicker.
class TimeLeftJudge {
 public:
  // `done` of `total` now, `seconds` after the step's first figure, which was `first_done`.
  // Empty until a few seconds have passed, while nothing has moved, and once nothing is left.
  const std::string& Judge(double seconds, std::int64_t first_done, std::int64_t done,
                           std::int64_t total);

 private:
  std::string words_;
  double of_ = -1;  // the seconds left that `words_` tells; -1 for none
};

// The caption during a step: `base`, " - ", the step's words, then " " + `percent` + "%" when
// a figure is known (`percent` >= 0), then ", " + `time_left` when it is not empty.
std::string ProgressCaption(const std::string& base, RunStep step, int percent,
                            const std::string& time_left);

// A run's progress for the life of the run. Made as the run begins, it shows what the run
// reports in `form`'s caption and on its taskbar button: the normal state with the step's
// figure while it works (no known figure: the state of work of no known length), the error
// state while a failure box is open, the paused state while a question waits for an answer;
// a box of news (the success) ends the steps, and the caption is as described while it is
// open. Gone, however the run ended (done, told a failure, or an exception), the caption is the one
// `form` had when the run began and the button shows no progress.
class RunProgress {
 public:
  explicit RunProgress(platform::Form& form);
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  struct State;  // what it shows and why, the module's own

 private:
  State* state_;
};

// A step of the run in progress begins; nothing of it is known done yet.
void BeginStep(RunStep step);
// The step in progress has done `done` of `total` (bytes, say); its figure never goes back, and
// stays at `most_percent` at most until the step reports its end by another step.
void StepDone(std::int64_t done, std::int64_t total, int most_percent = 100);
// The step in progress goes on: its caption is brought up to date (the time left).
void StepGoesOn();

// For the wait for the zip program, which reads the database (`length` bytes) once, from its
// start: the packing's figure is the share of it that the program has read, as the system
// counts its reads. Below 100 % until the program has ended, as its last reads are not the end
// of its work.
std::function<void(std::int32_t process_id)> PackingProgress(std::int64_t length);

// `steps` of a copy with the copy's progress reported as `step`, which begins with the copy.
platform::CopySteps WithProgress(RunStep step, platform::CopySteps steps);

// The step of a copy to the stick, by the name `to` it gets there: the settings file, the
// database's fixed-name or time-stamped copy, or the archive.
RunStep StickCopyStep(const std::string& to);

// Test seam: while set, called after every change that a run's progress made to the caption
// or the taskbar button, so that a test can read them from the form as they were shown.
void SetRunProgressObserverForTesting(std::function<void()> observer);

}  // namespace tavrin::app
