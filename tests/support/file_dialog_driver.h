#pragma once
// Drives the open and save dialog as a user does, for the tests of the file dialog. What a
// test does is the same on both toolkits (file_dialog_driver.cpp); how a window is found, read
// and pressed has one form for Qt's dialog on the offscreen platform
// (file_dialog_driver_qt.cpp) and one for the system's own dialog of Windows
// (file_dialog_driver_win32.cpp). Texts are UTF-8.

#include <functional>
#include <string>

#ifndef _WIN32
class QAbstractButton;
class QFileDialog;
#endif

namespace tavrin::testing {

// How a message box that the dialog shows over itself is answered.
enum class Answer { kOk, kYes, kNo };

// A file dialog on screen.
class FileDialogDriver {
 public:
  // What the dialog shows: its title, the folder it lists, the selected filter's description
  // and the name in its name box.
  std::string Title() const;
  std::string Folder() const;
  std::string Filter() const;
  std::string Name() const;

  // Types `name` into the name box.
  void Type(const std::string& name);
  // Answers the next message box shown over the dialog with `answer`, after keeping its text in
  // `text`; the test fails when none is shown before the dialog closes.
  void AnswerNextBox(Answer answer, std::string* text);
  // Presses Open or Save, and returns once the dialog has handled it (a message box it shows is
  // answered as armed with AnswerNextBox).
  void Press();
  // Presses Cancel.
  void Cancel();
  // True while the dialog is on screen.
  bool IsOpen() const;

  // The toolkit's window of the dialog.
  explicit FileDialogDriver(void* window) : window_(window) {}
#ifndef _WIN32
  QFileDialog* Dialog() const;
  QAbstractButton* AcceptButton() const;
#endif

 private:
  void* window_;
};

// Calls `show`, which shows a file dialog and returns once it closes, and runs `act` on the
// dialog as soon as it is on screen. The test fails when no dialog appears, when an answer
// armed finds no message box, or when a dialog or box is still open some seconds after `show`
// began: that one is then closed, so that a failing test never hangs.
std::string DriveFileDialog(const std::function<std::string()>& show,
                            const std::function<void(FileDialogDriver&)>& act);

// True when `call` showed no file dialog; one that shows is cancelled.
bool ShowsNoDialog(const std::function<void()>& call);

// What each toolkit's form gives the driver.
namespace toolkit {

// The file dialog, or the message box over it, when it is the window on top that takes input;
// else null.
void* FileDialogOnTop();
void* MessageBoxOnTop();
// The text of a message box.
std::string MessageBoxText(void* box);
// Presses the box's button of `answer`; false, with the box dismissed another way, when it has
// no such button.
bool AnswerMessageBox(void* box, Answer answer);
// Dismisses the message box or cancels the dialog on top, if any.
void CloseWindowOnTop();

}  // namespace toolkit

}  // namespace tavrin::testing
