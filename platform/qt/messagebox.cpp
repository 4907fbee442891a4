#include "platform/messagebox.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "platform/qt/messagebox_text.h"

namespace tavrin::platform {

namespace {

QMessageBox::Icon IconOf(int style) {
  switch (style & 0x70) {
    case style::kCritical:
      return QMessageBox::Critical;
    case style::kQuestion:
      return QMessageBox::Question;
    case style::kExclamation:
      return QMessageBox::Warning;
    case style::kInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// The buttons in the order Windows shows them, each with the answer it gives.
struct Choice {
  QMessageBox::StandardButton button;
  int answer;
};
std::vector<Choice> ChoicesOf(int style) {
  switch (style & 0x0F) {
    case style::kOkCancel:
      return {{QMessageBox::Ok, answer::kOk}, {QMessageBox::Cancel, answer::kCancel}};
    case style::kYesNo:
      return {{QMessageBox::Yes, answer::kYes}, {QMessageBox::No, answer::kNo}};
    default:
      return {{QMessageBox::Ok, answer::kOk}};
  }
}

bool IsSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// Whether a path begins at `i`: "/" or a drive letter, ":" and "\" at the start of a word.
bool PathStartsAt(const QString& text, qsizetype i) {
  if (i > 0 && !text[i - 1].isSpace() && text[i - 1] != u'(' && text[i - 1] != u'"') return false;
  if (text[i] == u'/') return true;
  return i + 2 < text.size() && text[i].isLetter() && text[i + 1] == u':' &&
         IsSeparator(text[i + 2]);
}

// Where the path that begins at `start` ends: at a line break, or at a blank unless the word
// after it holds a separator.
qsizetype PathEnd(const QString& text, qsizetype start) {
  qsizetype i = start;
  while (i < text.size() && text[i] != u'\n') {
    if (text[i] == u' ') {
      qsizetype j = i + 1;
      bool separator = false;
      while (j < text.size() && !text[j].isSpace()) separator |= IsSeparator(text[j++]);
      if (!separator || j == i + 1) break;
      i = j;
      continue;
    }
    ++i;
  }
  // A sentence's full stop or comma after the path belongs to the sentence.
  while (i > start + 1 && (text[i - 1] == u'.' || text[i - 1] == u',')) --i;
  return i;
}

}  // namespace

namespace qt {

QString WithPathsWhole(const std::string& prompt) {
  const QString text = QString::fromStdString(prompt);
  QString out;
  out.reserve(text.size() * 2);
  for (qsizetype i = 0; i < text.size();) {
    if (!PathStartsAt(text, i)) {
      out += text[i++];
      continue;
    }
    const qsizetype end = PathEnd(text, i);
    for (; i < end; ++i) {
      if (text[i] == u' ') {
        out += QChar(QChar::Nbsp);
        out += QChar(kNoBreak);
      } else {
        out += text[i];
      }
      // Between the two halves of a character outside the basic plane nothing goes.
      if (i + 1 < end && !text[i].isHighSurrogate()) out += QChar(kNoBreak);
    }
  }
  return out;
}

QString AsGiven(QString shown) {
  const QChar no_break(kNoBreak);
  shown.replace(QString(QChar(QChar::Nbsp)) + no_break + no_break, QStringLiteral(" "));
  return shown.remove(no_break);
}

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& prompt, int style,
                                            const std::string& title) {
  auto box = std::make_unique<QMessageBox>(IconOf(style), QString::fromStdString(title),
                                           WithPathsWhole(prompt), QMessageBox::NoButton,
                                           QApplication::activeWindow());
  // The marks are the box's own: the text is plain, whatever it holds.
  box->setTextFormat(Qt::PlainText);
  const std::vector<Choice> choices = ChoicesOf(style);
  for (const Choice& c : choices) box->addButton(c.button);
  const int wanted = DefaultAnswer(style);
  for (const Choice& c : choices) {
    if (c.answer == wanted) box->setDefaultButton(c.button);
  }
  // Escape gives Cancel (or OK), as on Windows, where a Yes/No box takes no Escape.
  if ((style & 0x0F) != style::kYesNo) box->setEscapeButton(choices.back().button);
  // The text can be selected and copied, so that a message can be passed on to whoever helps.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return box;
}

int AnswerOf(const QMessageBox& box, int style) {
  const std::vector<Choice> choices = ChoicesOf(style);
  for (const Choice& c : choices) {
    if (box.clickedButton() == box.button(c.button)) return c.answer;
  }
  return choices.back().answer;
}

}  // namespace qt

int native::ShowMessageBox(const std::string& prompt, int style, const std::string& title) {
  const std::unique_ptr<QMessageBox> box = qt::MakeMessageBox(prompt, style, title);
  // What is copied from the box while it is open is the text as the tool gave it, without the
  // marks that keep its paths whole.
  QClipboard* clipboard = QApplication::clipboard();
  const QMetaObject::Connection copied =
      QObject::connect(clipboard, &QClipboard::changed, [clipboard](QClipboard::Mode mode) {
        const QString text = clipboard->text(mode);
        if (text.contains(QChar(qt::kNoBreak))) clipboard->setText(qt::AsGiven(text), mode);
      });
  box->exec();
  QObject::disconnect(copied);
  return qt::AnswerOf(*box, style);
}

}  // namespace tavrin::platform
