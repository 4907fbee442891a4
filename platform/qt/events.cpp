#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <utility>

#include "platform/events.h"

namespace tavrin::platform {

namespace {

class QtEventLoop final : public EventLoop {
 public:
  bool Running() const override { return QCoreApplication::instance() != nullptr; }

  void HandleWaitingEvents() override {
    if (Running()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  void WaitForEvents(int max_wait_ms) override {
    if (!Running()) return;
    // Woken by a window event, by a watched descriptor or by the timer.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    if (max_wait_ms >= 0) timer.start(max_wait_ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

  int Watch(int descriptor, std::function<void()> on_ready) override {
    if (!Running()) return -1;
    // Owned by the application, so that none outlives it.
    auto* notifier =
        new QSocketNotifier(descriptor, QSocketNotifier::Read, QCoreApplication::instance());
    const int id = ++last_;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, on_ready = std::move(on_ready)] {
                       notifier->setEnabled(false);  // the descriptor stays readable
                       on_ready();
                     });
    watches_[id] = notifier;
    return id;
  }

  void Unwatch(int watch) override {
    auto it = watches_.find(watch);
    if (it == watches_.end()) return;
    delete it->second.data();  // null once the application, its parent, has gone
    watches_.erase(it);
  }

  void Beep() override {
    if (Running()) QApplication::beep();
  }

 private:
  int last_ = 0;
  std::map<int, QPointer<QSocketNotifier>> watches_;
};

}  // namespace

void InstallWindowEventLoop() {
  static QtEventLoop loop;
  SetEventLoop(&loop);
}

}  // namespace tavrin::platform
