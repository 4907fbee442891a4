// Start-up of the tool's window, made, loaded and shown exactly as the program does it.
// The application folder is this program's folder; a settings file is put there first when
// there is none, so that the load shows no message box.

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "app/frmMain.h"
#include "bench/bench_startup_probe.h"
#include "platform/events.h"
#include "platform/qt/window_widgets.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  const std::string ini = tavrin::platform::ApplicationFolder() + "/backup.ini";
  if (!std::filesystem::exists(ini)) {
    std::ofstream(ini) << "[Setup]\nLocationBackup=/\nDatabase=/tavrin/toys.mde\n";
  }
  QApplication app(argc, argv);
  tavrin::platform::InstallWindowEventLoop();
  auto window = tavrin::app::CreateMainWindow();
  return bench::RunUntilShown(app, *tavrin::platform::WidgetOf(window->Me));
}
