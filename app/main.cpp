// Starts the tool: loads and shows the main window, then handles its events.

#include <memory>

#include "app/frmMain.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  return tavrin::platform::RunWindowProgram(
      argc, argv, [] { return std::shared_ptr<void>(tavrin::app::CreateMainWindow()); });
}
