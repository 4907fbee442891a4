#include "platform/controls.h"

#include <QLabel>
#include <QString>

namespace tavrin::platform {

void SetCaption(QLabel& label, std::string_view caption) {
  label.setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

}  // namespace tavrin::platform
