#pragma once
// The machine the main window's tests run on: a temporary application folder and a fake stick.
// The volume list holds the system drive and a folder of the TempDir as a mounted stick.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/frmMain.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "tests/support/testsupport.h"

namespace tavrin::testing {

// The root of the system drive, where the window's Drive starts: "/" on Linux, "C:\" on Windows.
inline const std::string kSystemRoot = platform::NativePath("C:\\");

struct Machine {
  TempDir app;
  TempDir media;
  std::string stick = media / "STICK";
  std::string here = platform::CurrentFolder();

  Machine() {
    EXPECT_TRUE(MakeFolder(stick));
    stick += kSeparator;
    platform::SetApplicationFolderForTesting(app.Path());
    SetVolumes({{kSystemRoot, ""}, {stick, "STICK"}});
  }
  static void SetVolumes(std::vector<platform::Volume> v) {
    platform::SetVolumesForTesting(std::move(v));
  }
  std::string Ini() const { return app / "backup.ini"; }
  void WriteIni(const std::string& text) const { WriteFile(Ini(), text); }
  // The entry the drive list shows for the drive that holds the current folder.
  std::string HereRoot() const {
    return platform::DriveListEntryOf(platform::VolumeOf(here), true).root;
  }
};

// The main window, loaded and shown as the program starts it.
inline std::unique_ptr<frmMain> LoadAndShow() {
  auto w = std::make_unique<frmMain>();
  w->Form_Load();
  w->Me.Show();
  return w;
}

}  // namespace tavrin::testing
