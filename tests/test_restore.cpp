// The restore's logic: the archive names read as moments, the backups listed from both
// folders, the check of an archive, and the restore itself over real files, with archives
// made by the real zip program and a database held open by another process.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/told.h"
#include "platform/characters.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/fileuse.h"
#include "platform/process.h"
#include "restore/Backups.h"
#include "restore/Restore.h"
#include "tests/support/testsupport.h"
#include "util/Useful.h"

using namespace tavrin;
using restore::Backup;
using restore::Place;
using restore::Stamp;
using tavrin::testing::Bytes;
using tavrin::testing::Entries;
using tavrin::testing::Exists;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace {

// Compares down to the minute, the finest part a Stamp carries. It is found where a comparison is
// written in this namespace, as in EXPECT_TRUE(a == b); EXPECT_EQ would compare inside gtest's own
// templates, which look in the operands' namespaces and not here.
bool operator==(const Stamp& a, const Stamp& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year && a.hour == b.hour &&
         a.minute == b.minute;
}

// The archive the zip program makes of `file`.
void Zip(const std::string& archive, const std::string& file) {
  // The failed ASSERT leaves this helper but not the test that called it, so a test can run on
  // without its archive; the message then carries the program's last line and the reason it did
  // not start or end well.
  const Useful::RunOutcome run = Useful::RunAndWait({TAVRIN_ZIP_PROGRAM, {archive, file}}, 0);
  ASSERT_TRUE(run.started && run.ended && run.exit_code == 0) << run.last_line << run.failure;
}

// Takes the day first, as Stamp does, while DateTime starts with the year, so the order is turned
// round here. The lambda copies the numbers because the clock is read long after this call has
// returned. Time stands still at second 0 until the clock is set again.
void UseClock(int day, int month, int year, int hour, int minute) {
  platform::SetClockForTesting(
      [=] { return platform::DateTime{year, month, day, hour, minute, 0}; }, {});
}

TEST(ArchiveNames, ReadAsTheMomentsTheRunsWrote) {
  struct Case {
    const char* name;
    // Empty for a name that must be refused.
    std::optional<Stamp> when;
  };
  // The refused rows each break one rule: a year of two or five digits, a day of three, a part
  // missing or one too many, a sign or a space among the digits, a suffix after the extension. The
  // leap days follow the Gregorian rule: 2000 divides by 400 and has its 29 February, 2100 divides
  // by 100 but not by 400 and has none, and 2023 does not divide by 4.
  const Case cases[] = {
      {"TL_TAVRIN_5_3_2009_9_7.ZIP", Stamp{5, 3, 2009, 9, 7}},
      {"tl_tavrin_5_3_2009_9_7.zip", Stamp{5, 3, 2009, 9, 7}},
      {"Tl_Tavrin_5_3_2009_9_7.Zip", Stamp{5, 3, 2009, 9, 7}},
      {"TL_TAVRIN_18_12_2026_14_35.ZIP", Stamp{18, 12, 2026, 14, 35}},
      {"TL_TAVRIN_1_10_2010_10_1.ZIP", Stamp{1, 10, 2010, 10, 1}},
      {"TL_TAVRIN_31_1_2011_23_59.ZIP", Stamp{31, 1, 2011, 23, 59}},
      // Midnight, and the turn of the century, its leap day included.
      {"TL_TAVRIN_1_1_2000_0_0.ZIP", Stamp{1, 1, 2000, 0, 0}},
      {"TL_TAVRIN_31_12_1999_23_59.ZIP", Stamp{31, 12, 1999, 23, 59}},
      {"TL_TAVRIN_29_2_2000_12_0.ZIP", Stamp{29, 2, 2000, 12, 0}},
      {"TL_TAVRIN_29_2_2024_0_30.ZIP", Stamp{29, 2, 2024, 0, 30}},
      {"TL_TAVRIN_29_2_2100_12_0.ZIP", std::nullopt},
      {"TL_TAVRIN_29_2_2023_12_0.ZIP", std::nullopt},
      // Written by hand with zeros in front: the same moment.
      {"TL_TAVRIN_05_03_2009_09_07.ZIP", Stamp{5, 3, 2009, 9, 7}},
      // Moments that never were, and names of other forms.
      {"TL_TAVRIN_0_3_2009_9_7.ZIP", std::nullopt},
      {"TL_TAVRIN_32_1_2009_9_7.ZIP", std::nullopt},
      {"TL_TAVRIN_31_4_2009_9_7.ZIP", std::nullopt},
      {"TL_TAVRIN_5_13_2009_9_7.ZIP", std::nullopt},
      {"TL_TAVRIN_5_3_2009_24_0.ZIP", std::nullopt},
      {"TL_TAVRIN_5_3_2009_9_60.ZIP", std::nullopt},
      {"TL_TAVRIN_5_3_09_9_7.ZIP", std::nullopt},
      {"TL_TAVRIN_5_3_20090_9_7.ZIP", std::nullopt},
      {"TL_TAVRIN_105_3_2009_9_7.ZIP", std::nullopt},
      {"TL_TAVRIN_5_3_2009_9.ZIP", std::nullopt},
      {"TL_TAVRIN_5_3_2009_9_7_1.ZIP", std::nullopt},
      {"TL_TAVRIN_5__3_2009_9_7.ZIP", std::nullopt},
      {"TL_TAVRIN_5_3_2009_9_+7.ZIP", std::nullopt},
      {"TL_TAVRIN_5_3_2009_9_7 .ZIP", std::nullopt},
      {"TL_TAVRIN_.ZIP", std::nullopt},
      {"TL_TAVRIN_5_3_2009_9_7.mde", std::nullopt},
      {"TL_TAVRIN_5_3_2009_9_7.ZIP.bak", std::nullopt},
      {".TL_TAVRIN_5_3_2009_9_7.ZIP.tmp-a1B2c3", std::nullopt},
      {"Tavrinv5.zip", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Stamp> got = restore::StampOfArchiveName(c.name);
    EXPECT_EQ(got.has_value(), c.when.has_value()) << c.name;
    // A name wrongly taken or wrongly refused has already failed above; the values are compared
    // just where both exist, so neither empty optional is read.
    if (got && c.when) {
      EXPECT_TRUE(*got == *c.when) << c.name << ": " << restore::ReadableWhen(*got);
    }
  }
  // Hour and minute are padded to two digits, 9 and 7 giving 09:07, but the day is not.
  EXPECT_EQ(restore::ReadableWhen({5, 3, 2009, 9, 7}), "5 March 2009, 09:07");
  EXPECT_EQ(restore::ReadableWhen({1, 1, 2000, 0, 0}), "1 January 2000, 00:00");
  EXPECT_EQ(restore::ReadableWhen({31, 12, 2026, 23, 59}), "31 December 2026, 23:59");
}

TEST(ArchiveNames, SizesReadAsAPersonReadsThem) {
  // The unit is chosen after rounding. 1024 * 1024 - 513 bytes are 1023.499 KB and read as 1023
  // KB; 1024 * 1024 - 1 would round to 1024 KB, so it reads as 1.0 MB. Bytes and KB are whole
  // numbers, MB and GB have one decimal: 23592960 / 1048576 = 22.5. The 3 is widened before the
  // shift because 3 << 30 does not fit a 32-bit int.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {812 * 1024, "812 KB"},
      {1024 * 1024 - 513, "1023 KB"},
      {1024 * 1024 - 1, "1.0 MB"},
      {23592960, "22.5 MB"},
      {std::int64_t{3} << 30, "3.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(restore::SizeText(bytes), text) << bytes;
}

// An application folder with its backup folder, and a stick with its own: both hold archives
// of the runs' names among other files.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    tavrin::testing::MakeFolder(app_ / "backup");
    tavrin::testing::MakeFolder(stick_ / "Backup");  // any letter case, as the runs take it
    // Must come before SetStickThere, which builds its list from these volumes.
    volumes_ = platform::MountedVolumes();
    SetStickThere(true);
  }
  // Starts from a fresh copy of volumes_ each time, so repeated calls neither add the stick twice
  // nor leave it behind when it is taken away. The folder on disk is not touched.
  void SetStickThere(bool there) {
    std::vector<platform::Volume> volumes = volumes_;
    if (there) volumes.push_back({StickRoot(), "STICK"});
    platform::SetVolumesForTesting(volumes);
  }
  // The same text names the volume in the list and is passed to ListBackups, so the two can be
  // matched.
  std::string StickRoot() const { return stick_.Path() + tavrin::testing::kSeparator; }
  std::string Local(const std::string& name) const { return app_ / ("backup/" + name); }
  // The letter case must be that of the folder made in SetUp, or the files would miss it on a file
  // system that tells the cases apart.
  std::string OnStick(const std::string& name) const { return stick_ / ("Backup/" + name); }

  TempDir app_, stick_;
  std::vector<platform::Volume> volumes_;
};

TEST_F(Folders, BothFoldersAreListedNewestFirstWithTheSticksFirstAtOneMoment) {
  // The archives that should be listed hold 1, 2, 3 and 4 bytes, so the size alone shows which
  // file an entry came from.
  WriteFile(Local("TL_TAVRIN_5_3_2009_9_7.ZIP"), "a");
  WriteFile(Local("TL_TAVRIN_6_3_2009_10_0.ZIP"), "bb");
  WriteFile(Local("Tavrinv5.zip"), "working archive");
  WriteFile(Local(".TL_TAVRIN_7_3_2009_9_7.ZIP.tmp-a1B2c3"), "cut-off copy");
  // A folder under an archive's name, with a later moment than the other local ones: it would come
  // before them if the listing went by names alone.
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
  // 1 January 2010 comes first. 6 March 2009, 10:00 is in both folders, so the stick's copy goes
  // before the local one, and 5 March comes last.
  const std::vector<Seen> expected = {
      {OnStick("tl_tavrin_1_1_2010_0_0.zip"), Place::kStick, 4},
      {OnStick("TL_TAVRIN_6_3_2009_10_0.ZIP"), Place::kStick, 3},
      {Local("TL_TAVRIN_6_3_2009_10_0.ZIP"), Place::kThisComputer, 2},
      {Local("TL_TAVRIN_5_3_2009_9_7.ZIP"), Place::kThisComputer, 1},
  };
  // Stops the test on a wrong count, since the loop below indexes both lists by the expected size.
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
  // The stick's folder and its archive are still on disk, so the listing has to go by the mounted
  // volumes and not by whether the path exists.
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
  // The stick is mounted again but without its folder: stick_present is true and stick_problem is
  // still filled, so the two have to be read separately.
  SetStickThere(true);
  std::filesystem::remove_all(tavrin::testing::Fs(stick_ / "Backup"));
  listing = restore::ListBackups(app_.Path(), StickRoot());
  EXPECT_TRUE(listing.stick_present);
  EXPECT_NE(listing.stick_problem.find("holds no backup folder"), std::string::npos);
  EXPECT_EQ(listing.backups.size(), 1u);
}

TEST(Settings, TheDatabaseAndTheStickAreReadFromBackupIni) {
  TempDir app;
  // No backup.ini has been written yet; the reader reports that in `problem` instead of throwing.
  restore::RestoreSettings s = restore::ReadRestoreSettings(app.Path());
  EXPECT_NE(s.problem.find("was not found"), std::string::npos) << s.problem;
  WriteFile(app / "backup.ini", "[Setup]\r\nLocationBackup=" + app.Path() +
                                    "\r\nDatabase=" + (app / "Tavrinv7.mde") + "\r\n");
  s = restore::ReadRestoreSettings(app.Path());
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.database, app / "Tavrinv7.mde");
  // LocationBackup was written without a separator at its end; the root read back has one, the
  // form a volume's root takes in the Folders tests.
  EXPECT_EQ(s.stick_root, app.Path() + tavrin::testing::kSeparator);
  // An empty location must stay empty: with a separator added it would name the root of the file
  // system. The Database key is left out altogether, which is told as a problem of its own.
  WriteFile(app / "backup.ini", "[Setup]\r\nLocationBackup=\r\n");
  s = restore::ReadRestoreSettings(app.Path());
  EXPECT_EQ(s.database, "");
  EXPECT_EQ(s.stick_root, "");
  EXPECT_NE(s.problem.find("names no database"), std::string::npos) << s.problem;
}

// A database, the archive the zip program made of an earlier one, and the backup that names
// the archive.
class Restoring : public ::testing::Test {
 protected:
  // The source file and the archive lie outside lib, so a listing of lib shows just the database
  // and what a restore leaves beside it. The clock is fixed because the name of the file kept
  // aside is made from it.
  void SetUp() override {
    tavrin::testing::MakeFolder(dir_ / "lib");
    WriteFile(Database(), broken_);
    WriteFile(dir_ / "Tavrinv7.mde", good_);
    Zip(Archive(), dir_ / "Tavrinv7.mde");
    UseClock(18, 12, 2026, 14, 5);
  }
  std::string Database() const { return dir_ / "lib/Tavrinv7.mde"; }
  std::string Archive() const { return dir_ / "TL_TAVRIN_5_3_2009_9_7.ZIP"; }
  // Its size is not used by the restore.
  Backup TheBackup() const { return {Archive(), Place::kStick, {5, 3, 2009, 9, 7}, 0}; }
  // What the restore tells when it fails.
  std::string Failing(const Backup& backup) {
    try {
      restore::RestoreBackup(backup, Database(), {});
    } catch (const platform::Failure& f) {
      return f.Description();
    }
    ADD_FAILURE() << "the restore did not fail";
    return {};
  }

  TempDir dir_;
  const std::string good_ = Bytes(70000, 1), broken_ = Bytes(50000, 2);
};

TEST_F(Restoring, TheDatabaseIsTheArchivesByteForByteAndTheOldOneIsKeptAside) {
  const restore::RestoreOutcome done = restore::RestoreBackup(TheBackup(), Database(), {});
  // The name is the database's own with the mark and the moment put before the extension. Its
  // parts are padded to two digits, unlike those of archive names: 14:05 becomes 14_05.
  const std::string kept = dir_ / "lib/Tavrinv7.before-restore-18_12_2026_14_05.mde";
  EXPECT_EQ(done.kept_aside, kept);
  EXPECT_EQ(ReadFile(Database()), good_);
  EXPECT_EQ(ReadFile(kept), broken_);

  // Again in the same minute: the earlier kept file stays, the new one takes the next name.
  WriteFile(Database(), "changed since");
  const restore::RestoreOutcome again = restore::RestoreBackup(TheBackup(), Database(), {});
  EXPECT_EQ(again.kept_aside, dir_ / "lib/Tavrinv7.before-restore-18_12_2026_14_05_2.mde");
  EXPECT_EQ(ReadFile(again.kept_aside), "changed since");
  EXPECT_EQ(ReadFile(kept), broken_);
  EXPECT_EQ(ReadFile(Database()), good_);
  // The whole folder is compared, so a temporary file left behind would fail the test too. The
  // names stand in byte order, where "." comes before "_".
  EXPECT_EQ(
      Entries(dir_ / "lib"),
      (std::vector<std::string>{"Tavrinv7.before-restore-18_12_2026_14_05.mde",
                                "Tavrinv7.before-restore-18_12_2026_14_05_2.mde", "Tavrinv7.mde"}));
}

TEST_F(Restoring, AMissingDatabaseIsRestoredWithNothingKeptAside) {
  std::filesystem::remove(tavrin::testing::Fs(Database()));
  EXPECT_EQ(restore::RestoreBackup(TheBackup(), Database(), {}).kept_aside, "");
  EXPECT_EQ(ReadFile(Database()), good_);
  EXPECT_EQ(Entries(dir_ / "lib"), std::vector<std::string>{"Tavrinv7.mde"});
}

TEST_F(Restoring, KeptAsideNamesSayWhenAndNeverTakeAnExistingName) {
  const Stamp at{5, 3, 2009, 9, 7};
  EXPECT_EQ(restore::KeptAsideNameFor(Database(), at),
            dir_ / "lib/Tavrinv7.before-restore-05_03_2009_09_07.mde");
  // Without an extension the mark simply goes at the end.
  EXPECT_EQ(restore::KeptAsideNameFor(dir_ / "lib/daten", at),
            dir_ / "lib/daten.before-restore-05_03_2009_09_07");
  // An empty file takes the plain name and a folder takes the one with _2, so both kinds must
  // count as taken and the search has to go on to _3.
  WriteFile(dir_ / "lib/Tavrinv7.before-restore-05_03_2009_09_07.mde", "");
  tavrin::testing::MakeFolder(dir_ / "lib/Tavrinv7.before-restore-05_03_2009_09_07_2.mde");
  EXPECT_EQ(restore::KeptAsideNameFor(Database(), at),
            dir_ / "lib/Tavrinv7.before-restore-05_03_2009_09_07_3.mde");
}

// A damaged archive is found before anything replaces the database, and is told as such;
// the database stays as it was and nothing is left beside it.
TEST_F(Restoring, ADamagedArchiveIsToldByTheCheckAndRestoresNothing) {
  const std::string whole = ReadFile(Archive());
  std::string flipped = whole;
  // Turns over one bit in the middle, so the length stays right and the damage shows in the
  // content alone.
  flipped[flipped.size() / 2] ^= 0x20;
  // Cutting off 30 bytes takes away the end record of the zip, which is at least 22 bytes long and
  // is where a reader starts.
  const std::pair<const char*, std::string> damages[] = {
      {"a byte changed", flipped},
      {"cut short", whole.substr(0, whole.size() - 30)},
      {"empty", ""},
  };
  // The untouched archive has to pass first, so that the failures below come from the damage and
  // not from the way the archive was made.
  EXPECT_TRUE(restore::CheckBackup(TheBackup()).sound) << restore::CheckBackup(TheBackup()).message;
  EXPECT_NE(restore::CheckBackup(TheBackup()).message.find("is sound"), std::string::npos);
  for (const auto& [what, bytes] : damages) {
    SCOPED_TRACE(what);
    // Each damage is made from the whole archive and overwrites the one before, so they do not add
    // up.
    WriteFile(Archive(), bytes);
    const restore::CheckOutcome check = restore::CheckBackup(TheBackup());
    EXPECT_FALSE(check.sound);
    EXPECT_NE(check.message.find("The backup of 5 March 2009, 09:07 is damaged: "),
              std::string::npos)
        << check.message;
    const std::string told = Failing(TheBackup());
    EXPECT_NE(told.find("is damaged"), std::string::npos) << told;
    EXPECT_NE(told.find("Nothing was changed"), std::string::npos) << told;
    EXPECT_EQ(ReadFile(Database()), broken_);
    EXPECT_EQ(Entries(dir_ / "lib"), std::vector<std::string>{"Tavrinv7.mde"});
  }
  // A folder in the archive's place is no archive; neither would a pipe be, which the check
  // must never wait on.
  std::filesystem::remove(tavrin::testing::Fs(Archive()));
  tavrin::testing::MakeFolder(Archive());
  EXPECT_NE(restore::CheckBackup(TheBackup()).message.find("is not a file"), std::string::npos);
  EXPECT_NE(Failing(TheBackup()).find("is not a file"), std::string::npos);
  std::filesystem::remove(tavrin::testing::Fs(Archive()));
#ifndef _WIN32
  // Opening a pipe for reading waits until someone opens it for writing, and nobody does here: a
  // check that opened it before looking at its kind would hang.
  ASSERT_EQ(::mkfifo(Archive().c_str(), 0600), 0);
  EXPECT_NE(restore::CheckBackup(TheBackup()).message.find("is not a file"), std::string::npos);
  EXPECT_NE(Failing(TheBackup()).find("is not a file"), std::string::npos);
  std::filesystem::remove(tavrin::testing::Fs(Archive()));
#endif
  // Nothing is at the path by now, which is told in other words than something that is not a file.
  EXPECT_NE(restore::CheckBackup(TheBackup()).message.find("is no longer there"),
            std::string::npos);
  EXPECT_NE(Failing(TheBackup()).find("is no longer there"), std::string::npos);
  EXPECT_EQ(ReadFile(Database()), broken_);
}

// What a restore cut off left beside the database is removed by the next one; files of other
// names stay.
TEST_F(Restoring, LeftoversOfACutOffRestoreAreRemoved) {
  // A temporary name is a dot, the file's name, ".tmp-" and six characters. The second is such a
  // name made from the first, so the wrapping has to be recognised twice over.
  const std::vector<std::string> leftovers = {".Tavrinv7.mde.tmp-a1B2c3",
                                              "..Tavrinv7.mde.tmp-a1B2c3.tmp-Z9y8X7"};
  for (const std::string& name : leftovers) WriteFile(dir_ / ("lib/" + name), "cut off");
  // Has the same form but belongs to another file, so matching on ".tmp-" alone would wrongly
  // remove it.
  WriteFile(dir_ / "lib/.other.mde.tmp-a1B2c3", "not ours");
  restore::RestoreBackup(TheBackup(), Database(), {});
  EXPECT_EQ(
      Entries(dir_ / "lib"),
      (std::vector<std::string>{".other.mde.tmp-a1B2c3",
                                "Tavrinv7.before-restore-18_12_2026_14_05.mde", "Tavrinv7.mde"}));
}

TEST_F(Restoring, AReadOnlyDatabaseIsRefusedAndStaysAsItWas) {
  tavrin::testing::SetReadOnly(Database());
  const std::string told = Failing(TheBackup());
  // Made writable again before the checks, since Windows refuses to delete a read-only file.
  tavrin::testing::SetReadOnly(Database(), false);
  EXPECT_NE(told.find("read-only"), std::string::npos) << told;
  EXPECT_EQ(ReadFile(Database()), broken_);
  EXPECT_EQ(Entries(dir_ / "lib"), std::vector<std::string>{"Tavrinv7.mde"});
}

// A program for the held-open tests that keeps the database open until it is stopped.
class Holder {
 public:
  // Returns once the child has made the `ready` file, or after about 10 seconds (1000 waits of 10
  // ms) with a failed expectation. `ready` must not exist beforehand, or the wait would end before
  // the database is open; each holder therefore gets a name of its own.
  explicit Holder(const std::string& file, const std::string& ready) {
    const std::int32_t pid =
        platform::StartProgram(tavrin::testing::ChildProgram(), {"hold", file, ready, "60000"}, 6);
    pid_ = pid;
    // Opened while the child runs, so the destructor can still ask whether it has ended.
    handle_ = platform::OpenProcess(platform::kProcessQueryInformation, false, pid);
    for (int i = 0; i < 1000 && !Exists(ready); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Exists(ready)) << "the holder did not open " << file;
  }
  // Waits for the child to be really gone, again for about 10 seconds at most, because the
  // database stays open until then and the next step of a test counts on it being free. The handle
  // is closed last, as the wait needs it.
  ~Holder() {
    tavrin::testing::StopProcess(pid_);
    for (int i = 0; i < 1000 && !platform::HasEnded(handle_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    platform::CloseProcessHandle(handle_);
  }
  // A copy would stop the process and close the handle a second time.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  std::int64_t pid_;
  platform::ProcessHandle handle_;
};

// A database that another program has open is told first and never replaced under it, also
// when the program opens it while the restored copy is being made; once that program has
// ended, the restore goes ahead.
TEST_F(Restoring, ADatabaseHeldOpenByAnotherProcessIsToldAndLeftAlone) {
  EXPECT_EQ(platform::UseOfFile(Database()), platform::FileUse::kNotOpen);
  // A file that is not there gives kUnknown and not kNotOpen, so the two answers cannot be treated
  // as one.
  EXPECT_EQ(platform::UseOfFile(dir_ / "lib/missing.mde"), platform::FileUse::kUnknown);
  // Shared by both cases below, while the holder still runs. The ready files lie outside lib, so
  // they do not disturb the listing.
  auto expect_told = [&](const std::string& told) {
    EXPECT_NE(told.find("is open in another program"), std::string::npos) << told;
    EXPECT_NE(told.find("close the library program and try again"), std::string::npos) << told;
    EXPECT_EQ(ReadFile(Database()), broken_);
    EXPECT_EQ(Entries(dir_ / "lib"), std::vector<std::string>{"Tavrinv7.mde"});
  };
  {
    // The braces end the holder's life, and with it the child's hold on the database, before the
    // next case starts.
    Holder holder(Database(), dir_ / "ready");
    EXPECT_EQ(platform::UseOfFile(Database()), platform::FileUse::kOpenElsewhere);
    expect_told(Failing(TheBackup()));
  }
  {
    // Declared outside the try block so that the holder outlives the exception and the database is
    // still open during the checks.
    std::unique_ptr<Holder> opened_during_the_copy;
    std::string told;
    try {
      restore::RestoreBackup(TheBackup(), Database(), [&] {
        // The callback can come many times; the database is opened at its first turn. It was free
        // when the restore began, so a single look at the start would miss this.
        if (!opened_during_the_copy) {
          opened_during_the_copy = std::make_unique<Holder>(Database(), dir_ / "ready2");
        }
      });
    } catch (const platform::Failure& f) {
      told = f.Description();
    }
    // Shows that the callback really ran; without it the case would not have been tried at all.
    ASSERT_TRUE(opened_during_the_copy);
    expect_told(told);
  }
  restore::RestoreBackup(TheBackup(), Database(), {});
  EXPECT_EQ(ReadFile(Database()), good_);
}

// The window is given its turn while a large archive is checked, and while a large database
// is written and read back.
TEST_F(Restoring, TheCallerIsGivenItsTurnBetweenTheStepsOfALargeCheckAndRestore) {
  // 9 << 20 is 9437184 bytes, enough for the work to be done in several steps.
  const std::string large = Bytes(9 << 20, 3);
  WriteFile(dir_ / "Tavrinv7.mde", large);
  // SetUp has already made an archive at this path. The last comparison with `large` shows that
  // the new content took the place of the old.
  Zip(Archive(), dir_ / "Tavrinv7.mde");
  int turns = 0;
  EXPECT_TRUE(restore::CheckBackup(TheBackup(), [&] { ++turns; }).sound);
  // Lower bounds, so the size of a step may change without breaking the test. The restore must
  // give more turns than the check, as it also writes the database and reads it back.
  EXPECT_GE(turns, 2);
  turns = 0;
  restore::RestoreBackup(TheBackup(), Database(), [&] { ++turns; });
  EXPECT_GE(turns, 4);
  EXPECT_EQ(ReadFile(Database()), large);
}

}  // namespace
