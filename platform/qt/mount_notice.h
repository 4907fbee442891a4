#pragma once
// The mount table's change notice on Linux, for the window: a volume mounted or unmounted in
// this program's view of the machine (a stick put in or pulled out).

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace tavrin::platform {

// Calls `on_change` from the window's event loop after each change of the mount table of this
// program's mount namespace, as it is when the notice is made. The system marks the open table
// (/proc/self/mounts) with an exceptional condition once per change, however many come before
// it is looked at, so that changes that come together are told once. Nothing is told where the
// table cannot be opened.
class MountTableNotice {
 public:
  explicit MountTableNotice(std::function<void()> on_change);
  ~MountTableNotice();
  MountTableNotice(const MountTableNotice&) = delete;
  MountTableNotice& operator=(const MountTableNotice&) = delete;

 private:
  int table_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tavrin::platform
