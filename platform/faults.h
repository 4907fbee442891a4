#pragma once
// Test seam: a disk that fails where a test says, and a record of what was asked of it.
//
// Every call of the kinds below that the platform layer makes to the system passes through one
// place, which asks this seam first. A test can make the n-th call of a kind fail with an
// error of its choice (an errno value here, a Windows error code on Windows), watch each call
// as it is made, and read back the order of the calls. With nothing set, the one cost is a
// relaxed load of a flag; production code never sets anything here.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform::faults {

enum class Kind {
  kOpen,             // opening a file or a folder
  kRead,             // reading from a file
  kWrite,            // writing to a file
  kFlush,            // putting a file's data on the disk
  kClose,            // closing a file
  kRename,           // renaming a file over another name
  kFolderFlush,      // putting a folder's entries (a rename) on the disk
  kCreateTemporary,  // making a temporary file beside a final one
  kFreeSpace,        // reading a volume's free space and state
  kLink,             // giving a file a second name in its folder (a hard link)
};

// The name of a kind, for messages of the tests ("open", "read", ...).
const char* KindName(Kind kind);

struct Call {
  Kind kind;
  std::string path;      // the file or folder; for a rename the old name
  std::string target;    // for a rename the new name, else empty
  bool writing = false;  // the file is (being) opened for writing, or its descriptor is
  int error = 0;         // the error the seam made it fail with, 0 when it went to the system
};

// From now on, the n-th call of `kind` (1 = the next one) fails with `error` without reaching
// the system. Only calls whose path (or a rename's new name) begins with `under` are counted,
// when it is given. One fault at a time; setting another replaces it.
void FailCallForTesting(Kind kind, int n, int error, std::string under = {});
// Whether the fault set last has been met.
bool FaultMetForTesting();

// Records every call from now on (the record starts empty); false stops and clears.
void RecordCallsForTesting(bool on);
std::vector<Call> RecordedCallsForTesting();

// While set, called with every call before it is made (after the fault, when one is met).
void SetCallHookForTesting(std::function<void(const Call&)> hook);

// While set, the free space a volume reports, for the path asked about; the volume's other
// state is still read from the system.
void SetFreeSpaceForTesting(std::function<std::int64_t(const std::string& path)> free_bytes);

// Clears all of the above.
void ResetForTesting();

namespace detail {
inline std::atomic<bool> active{false};
}

// For the platform layer only. True while any of the above is set: only then are paths worked
// out and Enter called.
inline bool Active() { return detail::active.load(std::memory_order_relaxed); }
// Counts and records the call; gives the error it must fail with, or 0 to go on.
int Enter(Call call);
// The free space to report instead of the system's, while a test sets one.
std::optional<std::int64_t> FreeSpaceOverride(const std::string& path);

}  // namespace tavrin::platform::faults
