// The backups the restore lists from this computer's backup folder and the stick's, over real
// folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/characters.h"
#include "platform/drives.h"
#include "restore/Backups.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
using restore::Place;
using restore::Stamp;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace {

bool operator==(const Stamp& a, const Stamp& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year && a.hour == b.hour &&
         a.minute == b.minute;
}

// An application folder with its backup folder, and a stick with its own: both hold archives
// of the runs' names among other files.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    tavrin::testing::MakeFolder(app_ / "backup");
    tavrin::testing::MakeFolder(stick_ / "Backup");  // any letter case, as the runs take it
    volumes_ = platform::MountedVolumes();
    SetStickThere(true);
  }
  void SetStickThere(bool there) {
    std::vector<platform::Volume> volumes = volumes_;
    if (there) volumes.push_back({StickRoot(), "STICK"});
    platform::SetVolumesForTesting(volumes);
  }
  std::string StickRoot() const { return stick_.Path() + tavrin::testing::kSeparator; }
  std::string Local(const std::string& name) const { return app_ / ("backup/" + name); }
  std::string OnStick(const std::string& name) const { return stick_ / ("Backup/" + name); }

  TempDir app_, stick_;
  std::vector<platform::Volume> volumes_;
};

TEST_F(Folders, BothFoldersAreListedNewestFirstWithTheSticksFirstAtOneMoment) {
  WriteFile(Local("TL_TAVRIN_5_3_2009_9_7.ZIP"), "a");
  WriteFile(Local("TL_TAVRIN_6_3_2009_10_0.ZIP"), "bb");
  WriteFile(Local("Tavrinv5.zip"), "working archive");
  WriteFile(Local(".TL_TAVRIN_7_3_2009_9_7.ZIP.tmp-a1B2c3"), "cut-off copy");
  tavrin::testing::MakeFolder(Local("TL_TAVRIN_8_3_2009_9_7.ZIP"));
  WriteFile(OnStick("TL_TAVRIN_6_3_2009_10_0.ZIP"), "ccc");
  WriteFile(OnStick("tl_tavrin_1_1_2010_0_0.zip"), "dddd");
  WriteFile(OnStick("backup.ini"), "[Setup]\n");

  const restore::Listing listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_TRUE(listing.stick_present);
  EXPECT_EQ(listing.stick_problem, "");
  struct Seen {
    std::string path;
    Place place;
    std::int64_t size;
  };
  const std::vector<Seen> expected = {
      {OnStick("tl_tavrin_1_1_2010_0_0.zip"), Place::kStick, 4},
      {OnStick("TL_TAVRIN_6_3_2009_10_0.ZIP"), Place::kStick, 3},
      {Local("TL_TAVRIN_6_3_2009_10_0.ZIP"), Place::kThisComputer, 2},
      {Local("TL_TAVRIN_5_3_2009_9_7.ZIP"), Place::kThisComputer, 1},
  };
  ASSERT_EQ(listing.backups.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Windows takes the folder's name as written, in any letter case.
    EXPECT_EQ(platform::FoldCase(listing.backups[i].path), platform::FoldCase(expected[i].path))
        << i;
    EXPECT_EQ(listing.backups[i].place, expected[i].place) << i;
    EXPECT_EQ(listing.backups[i].size, expected[i].size) << i;
  }
  EXPECT_TRUE(listing.backups[0].when == (Stamp{1, 1, 2010, 0, 0}));
}

TEST_F(Folders, AStickThatIsNotThereIsSaidPlainlyAndTheLocalBackupsAreStillListed) {
  WriteFile(Local("TL_TAVRIN_5_3_2009_9_7.ZIP"), "a");
  WriteFile(OnStick("TL_TAVRIN_6_3_2009_10_0.ZIP"), "ccc");
  SetStickThere(false);
  restore::Listing listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_FALSE(listing.stick_present);
  EXPECT_NE(listing.stick_problem.find("The memory stick " + StickRoot() + " is not there"),
            std::string::npos)
      << listing.stick_problem;
  ASSERT_EQ(listing.backups.size(), 1u);
  EXPECT_EQ(listing.backups[0].place, Place::kThisComputer);

  // No stick in the settings at all; a stick without a backup folder.
  listing = restore::ListBackups(app_.Path(), "");
  EXPECT_FALSE(listing.stick_present);
  EXPECT_NE(listing.stick_problem.find("No memory stick"), std::string::npos);
  SetStickThere(true);
  std::filesystem::remove_all(tavrin::testing::Fs(stick_ / "Backup"));
  listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_TRUE(listing.stick_present);
  EXPECT_NE(listing.stick_problem.find("holds no backup folder"), std::string::npos);
  EXPECT_EQ(listing.backups.size(), 1u);
}

}  // namespace
