// The open and save dialog of SplitModule, driven as a user drives it: Qt's dialog on the
// offscreen platform, and on Windows the system's own dialog.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <QAbstractButton>
#include <QFileDialog>
#endif
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/failure.h"
#include "split/SplitModule.h"
#include "tests/support/file_dialog_driver.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
namespace sm = tavrin::SplitModule;
using tavrin::testing::Answer;
using tavrin::testing::DriveFileDialog;
using tavrin::testing::FileDialogDriver;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace {

// Each filter is a label and a pattern, both ended by a NUL. The array form keeps those NULs
// countable by sizeof.
constexpr char kFilterText[] = "Zip files (*.zip)\0*.zip\0All files\0*.*\0";
// The explicit length keeps the embedded NULs; built from the pointer alone, the string would stop
// after "Zip files (*.zip)". The -1 leaves out the literal's implicit terminator, so the text ends
// with the one NUL written after "*.*".
const std::string kFilter(kFilterText, sizeof kFilterText - 1);

// A message box of the dialog names the file or folder it is about, as Qt's do. Wine's own
// boxes name nothing ("File already exists.", "File does not exist", "Path does not exist"):
// on Windows only that the box was shown is checked, and the test says so once.
void ExpectNames(const std::string& box_text, const std::string& name) {
#ifdef _WIN32
  (void)name;
  EXPECT_FALSE(box_text.empty());
  // Static, so the note is printed once however many boxes the tests check.
  static bool told = false;
  if (!told) {
    told = true;
    std::printf(
        "Not checked on Windows: that the dialog's message boxes name the file; Wine's "
        "do not (\"%s\")\n",
        box_text.c_str());
  }
#else
  // Only the name is looked for, so the wording around it may change without breaking the tests.
  EXPECT_NE(box_text.find(name), std::string::npos) << box_text;
#endif
}

}  // namespace

TEST(FileDialog, OpenReturnsAnExistingFileWithoutTheBufferNuls) {
  TempDir dir;
  WriteFile(dir / "library.zip", "z");
  const std::string chosen = DriveFileDialog(
      [&] { return sm::ShowFileDialog(0, 1, "Pick the archive", "", kFilter, dir.Path(), "zip"); },
      [&](FileDialogDriver& d) {
        EXPECT_EQ(d.Title(), "Pick the archive");
        EXPECT_EQ(d.Folder(), dir.Path());
        EXPECT_EQ(d.Filter(), "Zip files (*.zip)");
#ifndef _WIN32
        EXPECT_EQ(d.Dialog()->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(d.Dialog()->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(d.Dialog()->nameFilters().size(), 2);
        EXPECT_EQ(d.Dialog()->defaultSuffix(), "zip");
#endif
        d.Type("library.zip");
        d.Press();
      });
  EXPECT_EQ(chosen, dir / "library.zip");
  // The comparison above counts embedded NULs too; this check tells a result padded with NULs from
  // a wrong path.
  EXPECT_EQ(chosen.find('\0'), std::string::npos);
}

TEST(FileDialog, OpenRefusesAMissingFileAndCancelGivesTheEmptyText) {
  TempDir dir;
  // Both are declared outside the driver's lambda because they are checked after the dialog has
  // closed.
  std::string warning;
  bool still_open = false;
  const std::string chosen = DriveFileDialog(
      [&] { return sm::ShowFileDialog(0, 1, "Open", "offered.zip", kFilter, dir.Path(), ""); },
      [&](FileDialogDriver& d) {
        d.Type(dir / "missing.zip");
#ifndef _WIN32
        EXPECT_FALSE(d.AcceptButton()->isEnabled());
#endif
        // The answer is set up before Press, because the box comes up in response to it.
        d.AnswerNextBox(Answer::kOk, &warning);
        d.Press();
        // Read before Cancel, which closes the dialog in any case: this is what shows that the
        // refusal itself left it open.
        still_open = d.IsOpen();
        d.Cancel();
      });
  EXPECT_EQ(chosen, "");
  EXPECT_TRUE(still_open);
  ExpectNames(warning, "missing.zip");
}

TEST(FileDialog, SaveAsksBeforeReplacingAnExistingFile) {
  TempDir dir;
  WriteFile(dir / "old.zip", "z");
  // Modes 0 and 2 must both give a save dialog that asks; mode 1, in the tests above, opens.
  for (std::int16_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    // Declined: the dialog stays, and a cancel gives the empty text.
    std::string question;
    bool still_open = false;
    std::string chosen = DriveFileDialog(
        [&] { return sm::ShowFileDialog(0, mode, "Save", "", kFilter, dir.Path(), "zip"); },
        [&](FileDialogDriver& d) {
#ifndef _WIN32
          EXPECT_EQ(d.Dialog()->acceptMode(), QFileDialog::AcceptSave);
          // With this option unset, Qt itself asks before a file is replaced.
          EXPECT_FALSE(d.Dialog()->testOption(QFileDialog::DontConfirmOverwrite));
#endif
          d.Type(dir / "old.zip");
          d.AnswerNextBox(Answer::kNo, &question);
          d.Press();
          still_open = d.IsOpen();
          d.Cancel();
        });
    EXPECT_EQ(chosen, "");
    EXPECT_TRUE(still_open);
    ExpectNames(question, "old.zip");

    // Confirmed: the path comes back.
    question.clear();
    // The question was emptied above, so text left from the declined round cannot pass for a box
    // that did not appear here.
    chosen = DriveFileDialog(
        [&] { return sm::ShowFileDialog(0, mode, "Save", "", kFilter, dir.Path(), "zip"); },
        [&](FileDialogDriver& d) {
          d.Type(dir / "old.zip");
          d.AnswerNextBox(Answer::kYes, &question);
          d.Press();
        });
    EXPECT_EQ(chosen, dir / "old.zip");
    ExpectNames(question, "old.zip");
  }
}

TEST(FileDialog, SaveAddsTheDefaultExtensionAndRefusesAMissingFolder) {
  TempDir dir;
  // "new" is typed without an extension and "zip" is the default, so the result is "new.zip". That
  // file does not exist, so no answer to a box is set up.
  EXPECT_EQ(DriveFileDialog(
                [&] { return sm::ShowFileDialog(0, 0, "Save", "", kFilter, dir.Path(), "zip"); },
                [&](FileDialogDriver& d) {
                  d.Type(dir / "new");
                  d.Press();
                }),
            dir / "new.zip");

  std::string warning;
  bool still_open = false;
  const std::string chosen = DriveFileDialog(
      [&] { return sm::ShowFileDialog(0, 0, "Save", "", kFilter, dir.Path(), "zip"); },
      [&](FileDialogDriver& d) {
        d.Type(dir / "nowhere/new.zip");
        d.AnswerNextBox(Answer::kOk, &warning);
        d.Press();
        still_open = d.IsOpen();
        d.Cancel();
      });
  EXPECT_EQ(chosen, "");
  EXPECT_TRUE(still_open);
  ExpectNames(warning, "nowhere");
  // Refusing the path must not create the folder on the way.
  EXPECT_FALSE(tavrin::testing::Exists(dir / "nowhere"));
}

TEST(FileDialog, InitialNameLimitCountsCharacters) {
  // 255 two-byte characters fit and are offered in the dialog.
  std::string longest;
  // The two bytes are one character in UTF-8, so the name has 255 characters in 510 bytes. A limit
  // that counted bytes would refuse it, while the 256 bytes of the failing name below are fewer
  // and still one character too many.
  for (int i = 0; i < 255; ++i) longest += "\xC3\xA9";
  std::string offered;
  EXPECT_EQ(DriveFileDialog([&] { return sm::ShowFileDialog(0, 0, "Save", longest, "", "", ""); },
                            [&](FileDialogDriver& d) {
                              offered = d.Name();
                              d.Cancel();
                            }),
            "");
  EXPECT_EQ(offered, longest);

  // 256 characters fail before any dialog is shown.
  EXPECT_TRUE(tavrin::testing::ShowsNoDialog([] {
    // The failure is caught inside the lambda, so that ShowsNoDialog can still give its own
    // verdict.
    try {
      sm::ShowFileDialog(0, 1, "Open", std::string(256, 'a'), "", "", "");
      ADD_FAILURE() << "no failure";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.Code(), platform::code::kInvalidArgument);
      // The message has to tell the limit, not just that the argument was wrong.
      EXPECT_NE(f.Description().find("255"), std::string::npos);
    }
  }));
}
