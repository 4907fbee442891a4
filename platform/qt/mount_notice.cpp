#include "platform/qt/mount_notice.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace tavrin::platform {

MountTableNotice::MountTableNotice(std::function<void()> on_change) {
  table_ = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
  if (table_ < 0) return;
  // The table is always readable; a change shows as POLLPRI and POLLERR, which the toolkit
  // watches as an exception. Looking at it clears the mark until the next change.
  notifier_ = std::make_unique<QSocketNotifier>(table_, QSocketNotifier::Exception);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [on_change = std::move(on_change)] {
                     if (on_change) on_change();
                   });
}

MountTableNotice::~MountTableNotice() {
  notifier_.reset();  // before its descriptor is closed
  if (table_ >= 0) ::close(table_);
}

}  // namespace tavrin::platform
