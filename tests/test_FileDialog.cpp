// The open and save dialog of SplitModule, driven on the offscreen platform as a user drives it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/failure.h"
#include "split/SplitModule.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
namespace sm = tavrin::SplitModule;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace {

// Runs `act` on the modal widget on top once the event loop of a dialog runs.
void OnModal(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) {
      ADD_FAILURE() << "no modal widget";
      return;
    }
    act(w);
  });
}

QFileDialog* AsDialog(QWidget* w) {
  auto* d = qobject_cast<QFileDialog*>(w);
  EXPECT_NE(d, nullptr);
  return d;
}

void TypeName(QFileDialog* d, const std::string& name) {
  auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(QString::fromStdString(name));
}

// The dialog's Open or Save button.
QAbstractButton* AcceptButton(QFileDialog* d) {
  auto* box = d->findChild<QDialogButtonBox*>("buttonBox");
  if (!box) return nullptr;
  for (QAbstractButton* b : box->buttons()) {
    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return b;
  }
  return nullptr;
}

// Presses the Open or Save button as the user would.
void Press(QFileDialog* d) {
  QAbstractButton* b = AcceptButton(d);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->isEnabled());
  b->click();
}

// Answers the message box on top with `button` and gives back its text.
void AnswerBox(QMessageBox::StandardButton button, QString* text) {
  OnModal([button, text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) {
      ADD_FAILURE() << "no message box";
      return;
    }
    *text = box->text();
    QAbstractButton* b = box->button(button);
    if (!b) b = box->buttons().front();
    b->click();
  });
}

constexpr char kFilterText[] = "Zip files (*.zip)\0*.zip\0All files\0*.*\0";
const std::string kFilter(kFilterText, sizeof kFilterText - 1);

}  // namespace

TEST(FileDialog, OpenReturnsAnExistingFileWithoutTheBufferNuls) {
  TempDir dir;
  WriteFile(dir / "library.zip", "z");
  OnModal([&](QWidget* w) {
    QFileDialog* d = AsDialog(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(d->windowTitle(), "Pick the archive");
    EXPECT_EQ(d->directory().absolutePath().toStdString(), dir.Path());
    EXPECT_EQ(d->selectedNameFilter(), "Zip files (*.zip)");
    EXPECT_EQ(d->nameFilters().size(), 2);
    EXPECT_EQ(d->defaultSuffix(), "zip");
    TypeName(d, "library.zip");
    Press(d);
  });
  const std::string chosen =
      sm::ShowFileDialog(0, 1, "Pick the archive", "", kFilter, dir.Path(), "zip");
  EXPECT_EQ(chosen, dir / "library.zip");
  EXPECT_EQ(chosen.find('\0'), std::string::npos);
}

TEST(FileDialog, OpenRefusesAMissingFileAndCancelGivesTheEmptyText) {
  TempDir dir;
  QString warning;
  bool still_open = false;
  OnModal([&](QWidget* w) {
    QFileDialog* d = AsDialog(w);
    ASSERT_NE(d, nullptr);
    TypeName(d, dir / "missing.zip");
    EXPECT_FALSE(AcceptButton(d)->isEnabled());
    AnswerBox(QMessageBox::Ok, &warning);
    QMetaObject::invokeMethod(d, "accept");
    still_open = d->isVisible();
    d->reject();
  });
  EXPECT_EQ(sm::ShowFileDialog(0, 1, "Open", "offered.zip", kFilter, dir.Path(), ""), "");
  EXPECT_TRUE(still_open);
  EXPECT_TRUE(warning.contains("missing.zip")) << warning.toStdString();
}

TEST(FileDialog, SaveAsksBeforeReplacingAnExistingFile) {
  TempDir dir;
  WriteFile(dir / "old.zip", "z");
  for (std::int16_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    // Declined: the dialog stays, and a cancel gives the empty text.
    QString question;
    bool still_open = false;
    OnModal([&](QWidget* w) {
      QFileDialog* d = AsDialog(w);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
      TypeName(d, dir / "old.zip");
      AnswerBox(QMessageBox::No, &question);
      Press(d);
      still_open = d->isVisible();
      d->reject();
    });
    EXPECT_EQ(sm::ShowFileDialog(0, mode, "Save", "", kFilter, dir.Path(), "zip"), "");
    EXPECT_TRUE(still_open);
    EXPECT_TRUE(question.contains("old.zip"));

    // Confirmed: the path comes back.
    question.clear();
    OnModal([&](QWidget* w) {
      QFileDialog* d = AsDialog(w);
      ASSERT_NE(d, nullptr);
      TypeName(d, dir / "old.zip");
      AnswerBox(QMessageBox::Yes, &question);
      Press(d);
    });
    EXPECT_EQ(sm::ShowFileDialog(0, mode, "Save", "", kFilter, dir.Path(), "zip"), dir / "old.zip");
    EXPECT_FALSE(question.isEmpty());
  }
}

TEST(FileDialog, SaveAddsTheDefaultExtensionAndRefusesAMissingFolder) {
  TempDir dir;
  OnModal([&](QWidget* w) {
    QFileDialog* d = AsDialog(w);
    ASSERT_NE(d, nullptr);
    TypeName(d, dir / "new");
    Press(d);
  });
  EXPECT_EQ(sm::ShowFileDialog(0, 0, "Save", "", kFilter, dir.Path(), "zip"), dir / "new.zip");

  QString warning;
  bool still_open = false;
  OnModal([&](QWidget* w) {
    QFileDialog* d = AsDialog(w);
    ASSERT_NE(d, nullptr);
    TypeName(d, dir / "nowhere/new.zip");
    AnswerBox(QMessageBox::Ok, &warning);
    Press(d);
    still_open = d->isVisible();
    d->reject();
  });
  EXPECT_EQ(sm::ShowFileDialog(0, 0, "Save", "", kFilter, dir.Path(), "zip"), "");
  EXPECT_TRUE(still_open);
  EXPECT_TRUE(warning.contains("nowhere")) << warning.toStdString();
  EXPECT_FALSE(tavrin::testing::Exists(dir / "nowhere"));
}

TEST(FileDialog, InitialNameLimitCountsCharacters) {
  // 255 two-byte characters fit and are offered in the dialog.
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += "\xC3\xA9";
  QString offered;
  OnModal([&](QWidget* w) {
    QFileDialog* d = AsDialog(w);
    ASSERT_NE(d, nullptr);
    offered = d->findChild<QLineEdit*>("fileNameEdit")->text();
    d->reject();
  });
  EXPECT_EQ(sm::ShowFileDialog(0, 0, "Save", longest, "", "", ""), "");
  EXPECT_EQ(offered.toStdString(), longest);

  // 256 characters fail before any dialog is shown.
  try {
    sm::ShowFileDialog(0, 1, "Open", std::string(256, 'a'), "", "", "");
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.Code(), platform::code::kInvalidArgument);
    EXPECT_NE(f.Description().find("255"), std::string::npos);
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
