// Start-up of a plain Qt window holding the same kinds and number of controls as the tool's
// window, with the toolkit's default font and look and none of the tool's code: the part of
// the tool's start-up that any window with these controls pays.

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "bench/bench_startup_probe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Tavrin Backup Program");
  window.setFixedSize(431, 194);
  auto* frame = new QGroupBox(&window);
  frame->setGeometry(0, 8, 417, 177);
  (new QPushButton("Clear", &window))->setGeometry(376, 240, 33, 27);
  (new QPushButton("Backup Data", frame))->setGeometry(16, 128, 89, 33);
  (new QPushButton("Save Settings", frame))->setGeometry(256, 128, 73, 33);
  auto* drives = new QComboBox(frame);
  drives->setGeometry(264, 56, 81, 21);
  drives->addItem("/");
  (new QPushButton("...", frame))->setGeometry(344, 32, 25, 17);
  (new QLineEdit(frame))->setGeometry(16, 32, 321, 19);
  (new QPushButton("Exit", frame))->setGeometry(336, 128, 73, 33);
  (new QPushButton("Clear", frame))->setGeometry(376, 32, 33, 19);
  (new QLabel("Memory Stick Drive:", frame))->setGeometry(152, 56, 105, 17);
  (new QLabel("Tavrin Data File Location:", frame))->setGeometry(16, 8, 125, 13);
  (new QLabel("TavrinV5", &window))->setGeometry(16, 64, 45, 13);
  window.show();
  return bench::RunUntilShown(app, window);
}
