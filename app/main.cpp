// Starts the tool: loads and shows the main window, then runs its event loop.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/frmMain.h"
#include "platform/events.h"

namespace {

bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// Window system plug-ins that draw without a desktop.
bool NeedsNoDisplay(const std::string& platform) {
  for (const char* p :
       {"offscreen", "minimal", "minimalegl", "linuxfb", "eglfs", "vnc", "vkkhrdisplay"}) {
    if (platform == p) return true;
  }
  return false;
}

// True when the window can be shown: a display is named, or the window system chosen for the
// program (first choice of a ';' list, options after ':' dropped) needs none.
bool CanShowWindow() {
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return true;
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (!chosen) return false;
  std::string list(chosen);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    name = name.substr(0, name.find(':'));
    if (NeedsNoDisplay(name)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!CanShowWindow()) {
    std::fputs(
        "TavrinBackup needs a graphical desktop: no display was found (DISPLAY is not set).\n",
        stderr);
    return 1;
  }
  QApplication app(argc, argv);
  tavrin::platform::InstallWindowEventLoop();
  auto window = tavrin::app::CreateMainWindow();
  return app.exec();
}
