#pragma once
// The real file calls of a program and of every process it starts, in the order they were
// made: opens, writes, flushes, renames, deletes, new folders. On Linux its system calls as
// strace sees them (syscall_trace.cpp); on Windows, under Wine, its calls of the Win32 file
// functions as Wine's relay log shows them (relay_trace.cpp). Paths have "/" between their
// components on both systems.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

struct TracedCall {
  enum class Op {
    kOpen,        // path; writing, creates, truncates tell its flags
    kWrite,       // path: the file its descriptor (handle) names at the call; data when the
                  // trace shows all that was written
    kSeek,        // path: the descriptor's position moved
    kTruncate,    // path
    kFlush,       // fsync or fdatasync of the file or folder at path (FlushFileBuffers of a
                  // file; a rename written through, MOVEFILE_WRITE_THROUGH, is followed by a
                  // flush of its folder)
    kFlushAll,    // sync or syncfs: everything
    kWriteBack,   // path: the range `offset`, `bytes` of the file started on its way to the
                  // disk (sync_file_range); `waits` when the call waited until it was there
    kRename,      // path to target
    kLink,        // a new name target for path
    kUnlink,      // path: a file or a folder removed
    kMakeFolder,  // path
    kMark,        // path: the name of a mark the traced program set (MarkTrace)
  };
  Op op;
  std::string path;
  std::string target;
  bool writing = false;
  bool creates = false;
  bool truncates = false;
  // The bytes a write of the descriptor's position wrote, when the trace shows them all.
  std::optional<std::string> data;
  // kWrite: how many bytes it wrote (on Windows, how many it was given). kWriteBack: its range.
  std::int64_t offset = 0;
  std::int64_t bytes = 0;
  bool waits = false;
  // The lines of the trace where the call began and where it ended: a call comes before
  // another when it ended before the other began.
  std::size_t start = 0;
  std::size_t end = 0;
  std::string line;  // the call's name and paths, for messages
};

// Whether a write's call shows its bytes: strace shows them, Wine's relay log only where they
// lie in memory.
#ifdef _WIN32
constexpr bool kTraceShowsData = false;
#else
constexpr bool kTraceShowsData = true;
#endif

// A mark in the trace, set from inside the traced program: a look-up of a path that names
// nothing, which the trace shows as a kMark call of this name.
void MarkTrace(const std::string& name);

// A path of this system as the calls name it.
std::string TracedPath(const std::string& path);

#ifdef _WIN32
// The calls of Wine's relay log at `log` (a log of the file functions, written with
// WINEDEBUG=+pid,+relay; see tests/windows.cmake).
std::vector<TracedCall> ReadRelayLog(const std::string& log);
// Runs `argv` with this program's own error output, where Wine writes the relay log of the
// process too; gives its exit code, or -1 when it did not start or end within `seconds`.
int RunSharingErrorOutput(const std::vector<std::string>& argv, int seconds = 120);
#else
// Whether strace is there to run; and, when it is, empty when it can trace a program here,
// or why it cannot (a system that refuses tracing).
bool StraceInstalled();
std::string WhyNoTracing();

// Runs `argv` and every process it starts under strace, with `environment` ("NAME=value")
// added to this process's own, its output and errors to `log`, for at most `seconds`. Gives
// the calls of the trace (kept in `trace_file`) and sets `status` to the program's exit status
// (124 when it ran out of time, -1 when it could not be started).
std::vector<TracedCall> RunTraced(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment,
                                  const std::string& trace_file, const std::string& log,
                                  int& status, int seconds = 240);

// The calls of a trace that strace wrote with the options RunTraced gives it. Only calls that
// succeeded are kept (marks always).
std::vector<TracedCall> ReadTrace(const std::string& trace_file);

#endif

// The calls between the first marks `begin` and `end`, without the marks; empty when either
// is missing.
inline std::vector<TracedCall> Between(const std::vector<TracedCall>& calls,
                                       const std::string& begin, const std::string& end) {
  std::vector<TracedCall> out;
  bool inside = false;
  for (const TracedCall& c : calls) {
    if (c.op == TracedCall::Op::kMark) {
      if (!inside && c.path == begin) {
        inside = true;
      } else if (inside && c.path == end) {
        return out;
      }
      continue;
    }
    if (inside) out.push_back(c);
  }
  return {};
}

}  // namespace tavrin::testing
