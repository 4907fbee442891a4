// Starts the restore program: lists the backups in its window, then handles its events.

#include <memory>

#include "platform/window.h"
#include "restore/frmRestore.h"

int main(int argc, char** argv) {
  return tavrin::platform::RunWindowProgram(
      argc, argv, [] { return std::shared_ptr<void>(tavrin::restore::CreateRestoreWindow()); });
}
