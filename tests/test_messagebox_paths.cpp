// The Qt message box keeps every path of its text whole on one line, however it wraps the
// words around it, and what is copied from the box is the text as the tool gave it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/messagebox.h"
#include "platform/qt/messagebox_text.h"

namespace tavrin {
namespace {

// The text of the box's label as it is laid out: for each line, what it shows without the
// marks that keep paths whole.
std::vector<std::string> LinesOf(QMessageBox& box) {
  box.show();
  QApplication::processEvents();
  std::vector<std::string> lines;
  auto* label = box.findChild<QLabel*>("qt_msgbox_label");
  if (!label) return lines;
  auto* document = label->findChild<QTextDocument*>();
  if (!document) return lines;
  for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
    const QTextLayout* layout = b.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      lines.push_back(
          platform::qt::AsGiven(b.text().mid(line.textStart(), line.textLength())).toStdString());
    }
  }
  return lines;
}

TEST(MessageBoxPaths, APathIsNeverBrokenAcrossLines) {
  struct Case {
    const char* name;
    std::string prompt;
    std::vector<std::string> paths;  // each must stand whole on one line
  } cases[] = {
      {"the full stick's box",
       "The memory stick /tmp/tavrin-test-1234567/HALF/ has no room: the backup needs 0.6 MB but "
       "only 0.4 MB are free. Delete older backups from /tmp/tavrin-test-1234567/HALF/Backup and "
       "try again.",
       {"/tmp/tavrin-test-1234567/HALF/", "/tmp/tavrin-test-1234567/HALF/Backup"}},
      {"a folder with a blank in its name, a path at the end of a sentence",
       "You file has been successfully transferred from the toy library computer to "
       "/media/staff/TAVRIN-STICK/backup , and backed up to  /home/staff/Tavrin "
       "Backup/backup/TL_TAVRIN_5_3_2009_9_7.ZIP",
       {"/media/staff/TAVRIN-STICK/backup",
        "/home/staff/Tavrin Backup/backup/TL_TAVRIN_5_3_2009_9_7.ZIP"}},
      {"a long path among short words, with details",
       "The database file /srv/library-data/toy-library/records/tavrin-database-2027.mde could "
       "not be read.\n\nDetails: Cannot open /srv/library-data/toy-library/records/"
       "tavrin-database-2027.mde: the file is in use by another program",
       {"/srv/library-data/toy-library/records/tavrin-database-2027.mde"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto box = platform::qt::MakeMessageBox(c.prompt, platform::style::kCritical, "Tavrin");
    // The box shows the tool's text, every character of it.
    EXPECT_EQ(platform::qt::AsGiven(box->text()).toStdString(), c.prompt);
    const std::vector<std::string> lines = LinesOf(*box);
    ASSERT_GT(lines.size(), 2u) << "the text was not wrapped at all";
    std::string shown;
    for (const std::string& l : lines) shown += l + "|";
    for (const std::string& path : c.paths) {
      bool whole = false;
      for (const std::string& l : lines) whole |= l.find(path) != std::string::npos;
      EXPECT_TRUE(whole) << path << " is broken across lines: " << shown;
    }
  }
}

// `text` as the box shows a path: a mark between any two characters, a blank a no-break space
// and a mark.
QString Whole(const QString& text) {
  const QChar wj(platform::qt::kNoBreak);
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    out += text[i] == u' ' ? QString(QChar(QChar::Nbsp)) + wj : QString(text[i]);
    if (i + 1 < text.size()) out += wj;
  }
  return out;
}

// Only paths are marked, from their first character to their last (the full stop of the
// sentence after one is not part of it); a slash or a hyphen inside ordinary words is left as
// it is; and the text as given comes back from what is shown, a no-break space of the tool's
// own included.
TEST(MessageBoxPaths, OnlyPathsAreKeptWhole) {
  const QString nbsp(QChar(QChar::Nbsp));
  struct Case {
    QString given, shown;
  } cases[] = {
      {"and/or read-only, 1/2 -x", "and/or read-only, 1/2 -x"},
      {"(C:\\Backup\\old)", "(" + Whole("C:\\Backup\\old)")},
      {"\"/x/y\"", "\"" + Whole("/x/y\"")},
      {"to /home/Tavrin Backup/backup. Then",
       "to " + Whole("/home/Tavrin Backup/backup") + ". Then"},
      {"from /media/STICK and try", "from " + Whole("/media/STICK") + " and try"},
      {"at  /a/b,\n/c", "at  " + Whole("/a/b") + ",\n" + Whole("/c")},
      {"/a" + nbsp + "b", Whole("/a" + nbsp + "b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.toStdString());
    const QString shown = platform::qt::WithPathsWhole(c.given.toStdString());
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(platform::qt::AsGiven(shown), c.given);
  }
}

// The box's text selected and copied is the text as the tool gave it: no mark of the display
// is copied, a blank in a path is a blank again.
TEST(MessageBoxPaths, WhatIsCopiedIsTheToolsText) {
  const std::string prompt =
      "The memory stick /media/staff/TAVRIN STICK/ has no room. Delete older backups from "
      "/media/staff/TAVRIN STICK/Backup and try again.";
  QString copied;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // A volunteer selects the whole text and copies it.
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
      label->setFocus();
      QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
      copied = QApplication::clipboard()->text();
    }
    box->button(QMessageBox::Ok)->click();
  });
  platform::native::ShowMessageBox(prompt, platform::style::kCritical, "Tavrin");
  EXPECT_EQ(copied.toStdString(), prompt);
}

}  // namespace
}  // namespace tavrin
