/*
 * Keeps at most one override cursor on Qt's stack; `current` records whether it is there.
 */
#include "platform/cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace tavrin::platform {

namespace {
int current = pointer::kDefault;
}

void SetScreenMousePointer(int value) {
  if (value == current) return;
  if (current != pointer::kDefault) QGuiApplication::restoreOverrideCursor();
  if (value == pointer::kHourglass) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  // Any other value counts as the default, as no cursor was pushed for it.
  current = value == pointer::kHourglass ? value : pointer::kDefault;
}

int ScreenMousePointer() { return current; }

}  // namespace tavrin::platform
