/*
 * Carries bytes that are not UTF-8 through QString and back. One direction escapes them character
 * by character; the other copies runs of ordinary text, broken only at lone surrogates.
 */
#include "platform/qt/toolkittext.h"

#include <QStringView>

#include "platform/characters.h"

namespace tavrin::platform {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

}  // namespace

QString ToToolkitText(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = CharacterLength(text, i);
    if (IsStrayByte(text, i)) {
      // Byte 0xE9, for example, travels as U+DCE9.
      out += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(text[i])));
    } else {
      out += QString::fromUtf8(text.data() + i, static_cast<qsizetype>(n));
    }
    i += n;
  }
  return out;
}

std::string FromToolkitText(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  const QStringView units(text);
  qsizetype start = 0;  // the first unit not yet written
  auto flush = [&](qsizetype end) {
    if (end > start) out += units.sliced(start, end - start).toUtf8().toStdString();
  };
  for (qsizetype i = 0; i < units.size(); ++i) {
    const char16_t u = units[i].unicode();
    // Pairs are skipped first, because their low half can fall in the escape range: U+1F480 is
    // D83D DC80, and its second unit must not become byte 0x80.
    if (QChar::isHighSurrogate(u) && i + 1 < units.size() &&
        QChar::isLowSurrogate(units[i + 1].unicode())) {
      ++i;  // a pair: one character
      continue;
    }
    if (!QChar::isSurrogate(u)) continue;
    flush(i);
    if (IsEscapedByte(u)) {
      out.push_back(static_cast<char>(u - kEscapeBase));
    } else {
      out += kReplacement;
    }
    start = i + 1;
  }
  // Writes what follows the last lone surrogate, or the whole text if there was none.
  flush(units.size());
  return out;
}

}  // namespace tavrin::platform
