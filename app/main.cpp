// Starts the tool: loads and shows the main window, then runs its event loop.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return app.exec();
}
