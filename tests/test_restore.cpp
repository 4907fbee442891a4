// The restore's logic: the archive names read as moments, where the database belongs, the check
// of an archive, and the restore itself over real files, with archives made by the real zip
// program or written by hand, a database and its lock file held open by another process, and
// the disk's calls watched and failed through the fault seam.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/told.h"
#include "archive/ArchiveCheck.h"
#include "platform/characters.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/faults.h"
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

// The database's place: the tool's own settings first, then the backup.ini that the backup
// left beside the archive; a new computer without settings is no problem. After a restore
// there, the tool's settings name the database and the stick.
TEST(Settings, TheDatabaseIsFoundInTheSettingsOrBesideTheBackup) {
  TempDir app, stick;
  tavrin::testing::MakeFolder(stick / "Backup");
  const Backup on_stick{
      stick / "Backup/TL_TAVRIN_5_3_2009_9_7.ZIP", Place::kStick, {5, 3, 2009, 9, 7}, 0};
  const std::string old_place = stick / "old/Tavrinv7.mde";
  WriteFile(stick / "Backup/backup.ini",
            "[Setup]\r\nLocationBackup=e:\\\r\nDatabase=" + old_place + "\r\n");

  restore::RestoreSettings s = restore::ReadRestoreSettings(app.Path());
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.database, "");
  restore::DatabasePlace place = restore::DatabaseFor(on_stick, s);
  EXPECT_EQ(place.path, old_place);
  EXPECT_EQ(place.from, restore::DatabasePlace::From::kBackupFolder);

  // Settings that name no database (a fresh install) are the same.
  WriteFile(app / "backup.ini", "[Setup]\r\nLocationBackup=\r\n");
  s = restore::ReadRestoreSettings(app.Path());
  EXPECT_EQ(s.database, "");
  EXPECT_EQ(s.stick_root, "");
  EXPECT_EQ(restore::DatabaseFor(on_stick, s).path, old_place);
  // Neither names one: the user chooses.
  EXPECT_EQ(
      restore::DatabaseFor(
          {app / "backup/TL_TAVRIN_5_3_2009_9_7.ZIP", Place::kThisComputer, {5, 3, 2009, 9, 7}, 0},
          s)
          .from,
      restore::DatabasePlace::From::kNowhere);

  restore::SaveRestoredSettings(app.Path(), app / "Tavrinv7.mde", stick.Path());
  s = restore::ReadRestoreSettings(app.Path());
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.database, app / "Tavrinv7.mde");
  EXPECT_EQ(s.stick_root, stick.Path() + tavrin::testing::kSeparator);
  place = restore::DatabaseFor(on_stick, s);
  EXPECT_EQ(place.path, app / "Tavrinv7.mde");
  EXPECT_EQ(place.from, restore::DatabasePlace::From::kSettings);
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
  flipped[flipped.size() / 2] ^= 0x20;
  const std::pair<const char*, std::string> damages[] = {
      {"a byte changed", flipped},
      {"cut short", whole.substr(0, whole.size() - 30)},
      {"empty", ""},
  };
  EXPECT_TRUE(restore::CheckBackup(TheBackup()).sound) << restore::CheckBackup(TheBackup()).message;
  EXPECT_NE(restore::CheckBackup(TheBackup()).message.find("is sound"), std::string::npos);
  for (const auto& [what, bytes] : damages) {
    SCOPED_TRACE(what);
    WriteFile(Archive(), bytes);
    const restore::CheckOutcome check = restore::CheckBackup(TheBackup());
    EXPECT_FALSE(check.sound);
    EXPECT_NE(check.message.find("The backup of 5 March 2009, 09:07 is damaged, so it cannot be "
                                 "put back."),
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
  ASSERT_EQ(::mkfifo(Archive().c_str(), 0600), 0);
  EXPECT_NE(restore::CheckBackup(TheBackup()).message.find("is not a file"), std::string::npos);
  EXPECT_NE(Failing(TheBackup()).find("is not a file"), std::string::npos);
  std::filesystem::remove(tavrin::testing::Fs(Archive()));
#endif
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

// An archive written by hand, of stored entries whose name, attributes and making system a
// test chooses: what another zip program, or a hand that crafts it, may give.
struct CraftedEntry {
  std::string name;
  std::string data;
  std::uint16_t made_by = 3 << 8;  // Unix
  std::uint32_t external = 0100644u << 16;
};
std::string CraftedArchive(const std::vector<CraftedEntry>& entries) {
  auto put16 = [](std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
  };
  auto put32 = [&](std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
  };
  std::string out, directory;
  for (const CraftedEntry& e : entries) {
    const std::uint32_t crc = archive::Crc32(0, e.data.data(), e.data.size());
    const auto size = static_cast<std::uint32_t>(e.data.size());
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 10);  // version needed
    put16(out, 0);   // flags
    put16(out, 0);   // stored
    put32(out, 0x00210000);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<unsigned>(e.name.size()));
    put16(out, 0);
    out += e.name + e.data;
    put32(directory, 0x02014b50);
    put16(directory, e.made_by | 20);
    put16(directory, 10);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0x00210000);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, static_cast<unsigned>(e.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, e.external);
    put32(directory, offset);
    directory += e.name;
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, at);
  put16(out, 0);
  return out;
}

// The backup must hold one regular file, of the database's name in any letter case; another
// name is a question, and anything else is refused before the database is touched.
TEST_F(Restoring, TheBackupMustHoldOneFileOfTheDatabasesName) {
  const std::string data = "the library's records";
  struct Case {
    const char* what;
    std::vector<CraftedEntry> entries;
    bool refused;
    bool other_name;
  };
  const Case cases[] = {
      {"the database's own name", {{"lib/Tavrinv7.mde", data}}, false, false},
      {"its name in other letter case", {{"TAVRINV7.MDE", data}}, false, false},
      {"a file made on Windows", {{"Tavrinv7.mde", data, 0, 0x20}}, false, false},
      {"another database", {{"lib/Otherdb.mde", data}}, false, true},
      {"a folder", {{"Tavrinv7.mde/", ""}}, true, false},
      {"a folder by its Windows attributes", {{"Tavrinv7.mde", "", 0, 0x10}}, true, false},
      {"a folder by its Unix mode", {{"Tavrinv7.mde", "", 3 << 8, 0040755u << 16}}, true, false},
      {"a symbolic link", {{"Tavrinv7.mde", "/etc/passwd", 3 << 8, 0120777u << 16}}, true, false},
      {"two files", {{"Tavrinv7.mde", data}, {"Tavrinv7.mde", data}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Database(), broken_);
    for (const std::string& name : Entries(dir_ / "lib")) {
      if (name != "Tavrinv7.mde")
        std::filesystem::remove(tavrin::testing::Fs(dir_ / ("lib/" + name)));
    }
    WriteFile(Archive(), CraftedArchive(c.entries));
    if (c.refused) {
      const std::string told = Failing(TheBackup());
      EXPECT_NE(told.find("does not hold one database file"), std::string::npos) << told;
      EXPECT_FALSE(restore::CheckBackup(TheBackup()).sound);
      EXPECT_EQ(ReadFile(Database()), broken_);
      EXPECT_EQ(Entries(dir_ / "lib"), std::vector<std::string>{"Tavrinv7.mde"});
      continue;
    }
    const restore::RestorePlan plan = restore::PlanRestore(TheBackup(), Database());
    EXPECT_EQ(plan.other_name, c.other_name) << plan.entry_name;
    EXPECT_EQ(plan.length, data.size());
    if (c.other_name) {
      EXPECT_EQ(plan.entry_name, "Otherdb.mde");
      // Put back only when the user says yes to the question that names both.
      EXPECT_NE(Failing(TheBackup()).find("holds Otherdb.mde, not Tavrinv7.mde"),
                std::string::npos);
      EXPECT_EQ(ReadFile(Database()), broken_);
    }
    restore::RestoreBackup(plan, {});
    EXPECT_EQ(ReadFile(Database()), data);
  }
}

// A lock file beside the database says that the library program has it open, here or on
// another computer: held, it refuses the restore; left behind by a program that stopped, it
// is a question, and the restore goes ahead once the user says so.
TEST_F(Restoring, TheLibraryProgramsLockFileRefusesOrAsks) {
  for (const char* lock_name : {"lib/Tavrinv7.ldb", "lib/Tavrinv7.laccdb"}) {
    SCOPED_TRACE(lock_name);
    const std::string lock = dir_ / lock_name;
    WriteFile(lock, "lock");
    {
      Holder holder(lock, dir_ / "ready");
      const std::string told = Failing(TheBackup());
      EXPECT_NE(told.find("its lock file " + lock + " is in use"), std::string::npos) << told;
      EXPECT_NE(told.find("close the library program on every computer"), std::string::npos);
      EXPECT_EQ(ReadFile(Database()), broken_);
    }
    std::filesystem::remove(tavrin::testing::Fs(dir_ / "ready"));
    const restore::RestorePlan plan = restore::PlanRestore(TheBackup(), Database());
    EXPECT_EQ(plan.stale_lock, lock);
    EXPECT_NE(Failing(TheBackup()).find("lock file " + lock), std::string::npos);
    EXPECT_EQ(ReadFile(Database()), broken_);
    restore::RestoreBackup(plan, {});
    EXPECT_EQ(ReadFile(Database()), good_);
    EXPECT_EQ(ReadFile(lock), "lock");  // the library program's own file is left to it
    std::filesystem::remove(tavrin::testing::Fs(lock));
    WriteFile(Database(), broken_);
  }
  EXPECT_EQ(restore::LockFilesOf(dir_ / "lib/Tavrinv7.accdb"),
            (std::vector<std::string>{dir_ / "lib/Tavrinv7.ldb", dir_ / "lib/Tavrinv7.laccdb"}));
}

// At every file call of a restore the database's path holds a file: the earlier database is
// given its kept-aside name as a second name before the restored one is renamed over it. Where
// the disk has no second names, the restore renames it aside and says so. The restored file
// is written once, and a restore needs the database's size free once.
TEST_F(Restoring, TheDatabasesPathIsNeverEmptyAndTheFileIsWrittenOnce) {
  namespace faults = platform::faults;
  int calls = 0, missing = 0, made = 0;
  faults::SetCallHookForTesting([&](const faults::Call& c) {
    ++calls;
    if (!Exists(Database())) ++missing;
    if (c.kind == faults::Kind::kCreateTemporary) ++made;
  });
  restore::RestoreOutcome done = restore::RestoreBackup(TheBackup(), Database(), {});
  faults::ResetForTesting();
  EXPECT_GT(calls, 5);
  EXPECT_EQ(missing, 0) << "calls with no file at the database's path";
  EXPECT_EQ(made, 1) << "files written for one restore";
  EXPECT_FALSE(done.renamed_aside);
  EXPECT_EQ(ReadFile(Database()), good_);
  EXPECT_EQ(ReadFile(done.kept_aside), broken_);

  // A disk without hard links (a FAT stick, say): renamed aside, and put back as it was when
  // the second rename fails.
  WriteFile(Database(), broken_);
#ifdef _WIN32
  constexpr int kNoLinks = 1;  // ERROR_INVALID_FUNCTION, as FAT gives it
#else
  constexpr int kNoLinks = EPERM;
#endif
  faults::FailCallForTesting(faults::Kind::kLink, 1, kNoLinks);
  done = restore::RestoreBackup(TheBackup(), Database(), {});
  EXPECT_TRUE(done.renamed_aside);
  EXPECT_EQ(ReadFile(Database()), good_);
  EXPECT_EQ(ReadFile(done.kept_aside), broken_);

  // The room it needs: the database's size once, named with what is free.
  faults::SetFreeSpaceForTesting([&](const std::string&) { return good_.size() - 1; });
  const std::string told = Failing(TheBackup());
  faults::ResetForTesting();
  EXPECT_NE(told.find("no room for the restored database: it needs 68 KB in " + dir_ / "lib" +
                      ", and only 68 KB are free"),
            std::string::npos)
      << told;
  faults::SetFreeSpaceForTesting([&](const std::string&) { return good_.size(); });
  WriteFile(Database(), broken_);
  restore::RestoreBackup(TheBackup(), Database(), {});
  faults::ResetForTesting();
  EXPECT_EQ(ReadFile(Database()), good_);
}

// Only the three newest kept-aside copies of a database stay; the restore says which it
// removed.
TEST_F(Restoring, OnlyTheThreeNewestKeptCopiesStay) {
  const std::string older = dir_ / "lib/Tavrinv7.before-restore-01_01_2020_09_00.mde";
  const std::string other = dir_ / "lib/Otherdb.before-restore-01_01_2019_09_00.mde";
  WriteFile(older, "older");
  WriteFile(other, "another database's");
  std::vector<std::string> removed;
  for (int i = 0; i < 3; ++i) {
    WriteFile(Database(), "restore " + std::to_string(i));
    const restore::RestoreOutcome done = restore::RestoreBackup(TheBackup(), Database(), {});
    removed.insert(removed.end(), done.removed.begin(), done.removed.end());
  }
  EXPECT_EQ(removed, std::vector<std::string>{older});
  EXPECT_EQ(
      Entries(dir_ / "lib"),
      (std::vector<std::string>{"Otherdb.before-restore-01_01_2019_09_00.mde",
                                "Tavrinv7.before-restore-18_12_2026_14_05.mde",
                                "Tavrinv7.before-restore-18_12_2026_14_05_2.mde",
                                "Tavrinv7.before-restore-18_12_2026_14_05_3.mde", "Tavrinv7.mde"}));
  EXPECT_EQ(ReadFile(dir_ / "lib/Tavrinv7.before-restore-18_12_2026_14_05_3.mde"), "restore 2");
}

// A folder of the database that is not there yet (a new computer) is made.
TEST_F(Restoring, AMissingFolderOfTheDatabaseIsMade) {
  const std::string db = dir_ / "new/Tavrin/Tavrinv7.mde";
  const restore::RestorePlan plan = restore::PlanRestore(TheBackup(), db);
  EXPECT_TRUE(plan.folder_missing);
  EXPECT_FALSE(plan.database_there);
  EXPECT_EQ(restore::RestoreBackup(plan, {}).kept_aside, "");
  EXPECT_EQ(ReadFile(db), good_);
}

#ifndef _WIN32
// A database reached through a symbolic link is put back into the file the link names; the
// link stays, and the earlier file is kept aside beside that file.
TEST_F(Restoring, ALinkedDatabaseIsRestoredIntoItsTarget) {
  tavrin::testing::MakeFolder(dir_ / "shared");
  const std::string target = dir_ / "shared/Tavrinv7.mde";
  std::filesystem::rename(tavrin::testing::Fs(Database()), tavrin::testing::Fs(target));
  std::filesystem::create_symlink("../shared/Tavrinv7.mde", tavrin::testing::Fs(Database()));
  const restore::RestoreOutcome done = restore::RestoreBackup(TheBackup(), Database(), {});
  EXPECT_TRUE(std::filesystem::is_symlink(tavrin::testing::Fs(Database())));
  EXPECT_EQ(ReadFile(target), good_);
  EXPECT_EQ(done.kept_aside, dir_ / "shared/Tavrinv7.before-restore-18_12_2026_14_05.mde");
  EXPECT_EQ(ReadFile(done.kept_aside), broken_);
  EXPECT_EQ(Entries(dir_ / "lib"), std::vector<std::string>{"Tavrinv7.mde"});
}
#endif

}  // namespace

// A restore onto a database that is not there, whose rename into place fails: the message
// names no kept-aside copy, as none was made (never "it is kept as ." with an empty name), and
// nothing is left where the database belongs.
TEST_F(Restoring, AFailedRestoreOntoAMissingDatabaseNamesNoKeptCopy) {
  namespace faults = platform::faults;
  const int kAccessDenied = tavrin::testing::AccessDeniedError();
  const int kGone = tavrin::testing::DiskGoneError();
  std::filesystem::remove(tavrin::testing::Fs(Database()));
  for (const int error : {kGone, kAccessDenied, tavrin::testing::DiskFullError()}) {
    SCOPED_TRACE("the rename fails with error " + std::to_string(error));
    faults::RecordCallsForTesting(true);
    faults::FailCallForTesting(faults::Kind::kRename, 1, error);
    const std::string told = Failing(TheBackup());
    const std::vector<faults::Call> calls = faults::RecordedCallsForTesting();
    faults::ResetForTesting();
    const auto failed = std::find_if(calls.begin(), calls.end(),
                                     [](const faults::Call& c) { return c.error != 0; });
    ASSERT_NE(failed, calls.end());
    EXPECT_TRUE(failed->target.ends_with("Tavrinv7.mde")) << failed->target;
    for (size_t at = told.find("kept as"); at != std::string::npos;
         at = told.find("kept as", at + 1)) {
      const std::string after = told.substr(at + 7, 2);
      EXPECT_TRUE(after.size() == 2 && after[0] == ' ' && after[1] != ' ' && after[1] != '.')
          << told;
    }
    EXPECT_TRUE(Entries(dir_ / "lib").empty()) << told;
  }
}
