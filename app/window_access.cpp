/*
 * Reads or focuses the main window's file name box, looking the window up anew on each call.
 */
#include "app/window_access.h"

#include "app/frmMain.h"

namespace tavrin::app {

std::string MainFileNameText() {
  frmMain* window = frmMain::Open();
  return window ? window->txtFileName.Text() : std::string();
}

void FocusMainFileName() {
  if (frmMain* window = frmMain::Open()) window->txtFileName.SetFocus();
}

}  // namespace tavrin::app
