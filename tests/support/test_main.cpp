// Test entry point: the window system's event loop (on Linux a QApplication on the offscreen
// platform), and the seams reset before every test so that no test sees another's application
// folder, clock or message boxes.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <QApplication>
#endif
#include <cstdlib>

#include "platform/events.h"
#include "tests/support/testsupport.h"

namespace {
class ResetSeamsListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { tavrin::testing::ResetSeams(); }
  void OnTestEnd(const ::testing::TestInfo&) override { tavrin::testing::ResetSeams(); }
};
}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
#endif
  tavrin::platform::InstallWindowEventLoop();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSeamsListener);
  return RUN_ALL_TESTS();
}
