/*
 * Makes chosen file-system calls fail, records them and substitutes free-space figures, so that
 * tests can drive failure paths. The setters fill one shared state under its lock and then refresh
 * the flag detail::active. Enter takes a description of a call, applies the planned fault, records
 * the call, runs the hook and returns the error number the call now carries.
 */
#include "platform/faults.h"

#include <mutex>
#include <utility>

namespace tavrin::platform::faults {

namespace {

struct State {
  std::mutex lock;
  bool fault_set = false;
  Kind fault_kind = Kind::kOpen;
  int fault_n = 0;
  int fault_error = 0;
  std::string fault_under;
  int counted = 0;
  bool met = false;
  bool recording = false;
  std::vector<Call> record;
  std::function<void(const Call&)> hook;
  std::function<std::int64_t(const std::string&)> free_space;

  // Called with the lock held after each change to the four sources. A fault already met still
  // counts as set, so the flag stays up until ResetForTesting.
  void UpdateActive() {
    detail::active.store(fault_set || recording || hook || free_space, std::memory_order_relaxed);
  }
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kOpen:
      return "open";
    case Kind::kRead:
      return "read";
    case Kind::kWrite:
      return "write";
    case Kind::kFlush:
      return "flush";
    case Kind::kClose:
      return "close";
    case Kind::kRename:
      return "rename";
    case Kind::kFolderFlush:
      return "folder flush";
    case Kind::kCreateTemporary:
      return "create temporary";
    case Kind::kFreeSpace:
      return "free space";
    case Kind::kLink:
      return "link";
  }
  return "?";
}

void FailCallForTesting(Kind kind, int n, int error, std::string under) {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.fault_set = true;
  s.fault_kind = kind;
  s.fault_n = n;
  s.fault_error = error;
  s.fault_under = std::move(under);
  // Counting starts afresh, so n counts from this call on and an earlier fault that was met does
  // not block the new one.
  s.counted = 0;
  s.met = false;
  s.UpdateActive();
}

bool FaultMetForTesting() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.met;
}

void RecordCallsForTesting(bool on) {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.recording = on;
  // Switching off clears the record too, so a test reads it before it stops recording.
  s.record.clear();
  s.UpdateActive();
}

std::vector<Call> RecordedCallsForTesting() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.record;
}

void SetCallHookForTesting(std::function<void(const Call&)> hook) {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.hook = std::move(hook);
  s.UpdateActive();
}

void SetFreeSpaceForTesting(std::function<std::int64_t(const std::string& path)> free_bytes) {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.free_space = std::move(free_bytes);
  s.UpdateActive();
}

void ResetForTesting() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.fault_set = false;
  s.met = false;
  s.recording = false;
  s.record.clear();
  s.hook = nullptr;
  s.free_space = nullptr;
  s.UpdateActive();
}

int Enter(Call call) {
  State& s = TheState();
  std::function<void(const Call&)> hook;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // The count goes up last, only for calls that match kind and path. With kWrite and n = 2, an
    // open leaves it at 0, the first write makes it 1 and the second fails; later writes pass,
    // since met is set.
    if (s.fault_set && !s.met && call.kind == s.fault_kind &&
        (s.fault_under.empty() || call.path.starts_with(s.fault_under) ||
         call.target.starts_with(s.fault_under)) &&
        ++s.counted == s.fault_n) {
      s.met = true;
      call.error = s.fault_error;
    }
    // Recorded after the fault is applied, so the entry holds the injected error.
    if (s.recording) s.record.push_back(call);
    hook = s.hook;
  }
  // The hook runs outside the lock: it may look at the record, or end the process.
  if (hook) hook(call);
  return call.error;
}

std::optional<std::int64_t> FreeSpaceOverride(const std::string& path) {
  State& s = TheState();
  std::function<std::int64_t(const std::string&)> free_space;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // Copied so that the function runs without the lock, which is not recursive, and may itself
    // call into this code.
    free_space = s.free_space;
  }
  if (!free_space) return std::nullopt;
  return free_space(path);
}

}  // namespace tavrin::platform::faults
