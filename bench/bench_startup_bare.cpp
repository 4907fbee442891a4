// Start-up of a bare Qt window of the main window's size: the yardstick for the tool's.

#include <QApplication>
#include <QWidget>

#include "bench/bench_startup_probe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Tavrin Backup Program");
  window.setFixedSize(431, 194);
  window.show();
  return bench::RunUntilShown(app, window);
}
