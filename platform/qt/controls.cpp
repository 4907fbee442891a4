/*
 * An event filter turns Return or keypad Enter on a button into a click and consumes the key, so
 * that the form does not click its default button too.
 */
#include "platform/qt/controls.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace tavrin::platform {

namespace {

class EnterClicks : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter carries this modifier, which must not count as a held one.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || mods != Qt::NoModifier) {
      return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->isEnabled()) return false;
    // Repeats of a held key are swallowed without a further click.
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

}  // namespace

void ClickOnEnter(QAbstractButton& button) {
  // One filter per button, owned by it.
  button.installEventFilter(new EnterClicks(&button));
}

}  // namespace tavrin::platform
