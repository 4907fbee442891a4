// What a test of the file dialog does, the same on both toolkits: wait for the dialog, act on
// it, answer the message boxes it shows, and close whatever stays open too long.

#include "tests/support/file_dialog_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>

#include "tests/support/system.h"

namespace tavrin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long a dialog may stay open, from the call that shows it: far more than a test needs
// (a dialog under Wine is up and driven within a few tenths of a second).
constexpr auto kLimit = std::chrono::seconds(8);
constexpr int kPollMs = 20;

struct Session {
  std::function<void(FileDialogDriver&)> act;
  Clock::time_point start = Clock::now();
  bool acted = false;
  bool overdue = false;
  bool answer_armed = false;
  Answer answer = Answer::kOk;
  std::string* answer_text = nullptr;
  std::unique_ptr<Ticker> answer_ticker;
};

Session* current = nullptr;

// Runs `act` so that nothing it throws unwinds through the toolkit's event loop.
void Guarded(const char* what, const std::function<void()>& act) {
  try {
    act();
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << " threw: " << e.what();
  } catch (...) {
    ADD_FAILURE() << what << " threw";
  }
}

std::string Run(const std::function<std::string()>& show,
                const std::function<void(FileDialogDriver&)>& act, bool expect_dialog) {
  Session session;
  session.act = act;
  current = &session;
  std::string chosen;
  {
    Ticker on_dialog(kPollMs, [&] {
      void* window = toolkit::FileDialogOnTop();
      if (!window || session.acted) return;
      session.acted = true;
      FileDialogDriver dialog(window);
      Guarded("acting on the dialog", [&] { session.act(dialog); });
    });
    Ticker watch(100, [&] {
      if (Clock::now() - session.start < kLimit) return;
      if (!session.overdue && (toolkit::FileDialogOnTop() || toolkit::MessageBoxOnTop())) {
        session.overdue = true;
        ADD_FAILURE() << "a file dialog or its message box is still open after " << kLimit.count()
                      << " s; it is closed";
      }
      toolkit::CloseWindowOnTop();
    });
    try {
      chosen = show();
    } catch (...) {
      current = nullptr;
      throw;
    }
  }
  current = nullptr;
  if (expect_dialog && !session.acted) ADD_FAILURE() << "no file dialog was shown";
  if (session.answer_armed) ADD_FAILURE() << "the dialog showed no message box to answer";
  return chosen;
}

}  // namespace

void FileDialogDriver::AnswerNextBox(Answer answer, std::string* text) {
  if (!current) {
    ADD_FAILURE() << "no dialog is being driven";
    return;
  }
  Session& session = *current;
  session.answer_armed = true;
  session.answer = answer;
  session.answer_text = text;
  session.answer_ticker = std::make_unique<Ticker>(kPollMs, [&session] {
    void* box = toolkit::MessageBoxOnTop();
    if (!box || !session.answer_armed) return;
    session.answer_armed = false;
    Guarded("answering the message box", [&] {
      *session.answer_text = toolkit::MessageBoxText(box);
      if (!toolkit::AnswerMessageBox(box, session.answer)) {
        ADD_FAILURE() << "the message box has not the button asked for: " << *session.answer_text;
      }
    });
  });
}

std::string DriveFileDialog(const std::function<std::string()>& show,
                            const std::function<void(FileDialogDriver&)>& act) {
  return Run(show, act, true);
}

bool ShowsNoDialog(const std::function<void()>& call) {
  bool shown = false;
  Run(
      [&] {
        call();
        return std::string();
      },
      [&](FileDialogDriver& dialog) {
        shown = true;
        dialog.Cancel();
      },
      false);
  return !shown;
}

}  // namespace tavrin::testing
