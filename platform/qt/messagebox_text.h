#pragma once
// The message box of the Qt window as it is shown: the text as the box lays it out, with every
// path kept whole on one line, and the box itself, made but not yet shown, for the tests that
// look at its layout. The text the tool gave stays the text anyone copies from the box.

#include <QMessageBox>
#include <QString>
#include <memory>
#include <string>

namespace tavrin::platform::qt {

// The invisible mark that forbids a line break between the two characters beside it (U+2060,
// word joiner).
inline constexpr char16_t kNoBreak = u'\u2060';

// `prompt` with a no-break mark between the characters of each path in it, and each blank of a
// path a no-break space followed by a second mark, so that the box's word wrap breaks lines
// only between words, never inside a path. A path begins with "/" (or a drive letter and "\")
// at the start of a word and runs to the next blank; a blank followed by a word that holds a
// separator is taken as part of it ("/home/staff/Tavrin Backup/backup").
QString WithPathsWhole(const std::string& prompt);
// The text as the tool gave it, from the box's text or any part of it.
QString AsGiven(QString shown);

// The box that ShowMessageBox shows, with its buttons and default button; the answer each
// button gives is given by AnswerOf.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& prompt, int style,
                                            const std::string& title);
int AnswerOf(const QMessageBox& box, int style);

}  // namespace tavrin::platform::qt
