#pragma once
// One backup at a time on a machine: a lock that a run holds from its start to its end, kept
// in the application folder ("run.lock"), which a second copy of the tool cannot take while
// the first holds it. The system lets it go when the holder ends, however it ends.

#include <memory>

namespace tavrin::platform {

class RunLock {
 public:
  // Takes the lock; nullptr when another copy of the tool (or another RunLock) holds it.
  // A failure (platform::Failure) when the lock file cannot be made or opened: the
  // application folder cannot be written to.
  static std::unique_ptr<RunLock> TryTake();
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  explicit RunLock(void* handle) : handle_(handle) {}
  void* handle_;  // the system's handle of the open lock file
};

}  // namespace tavrin::platform
