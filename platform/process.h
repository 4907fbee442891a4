#pragma once
// Processes: start a program, open a handle on it, read its exit code, and wait for it while
// the window's events are handled.
//
// A program is started from its path and a list of arguments; no shell takes part and no text
// is split into words, so an argument reaches the program exactly as given. The child's exit
// status is collected exactly once, by the first query after it ended, and kept for later
// queries. On Linux an ended program never reports kStillActive: its exit code is the status it
// passed to exit (0..255) or 128 + the signal that ended it. On Windows its exit code is the
// program's own 32-bit code, and a program may end with 259, kStillActive's value, itself:
// HasEnded tells.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::platform {

// Exit code reported while the program still runs.
constexpr std::uint32_t kStillActive = 259;
// Access right that lets a handle read the exit code.
constexpr std::uint32_t kProcessQueryInformation = 0x400;
constexpr std::uint32_t kProcessQueryLimitedInformation = 0x1000;
// Show state: minimized, the active window keeps the focus. Nothing to do here beyond giving
// the program no keyboard: its standard input is /dev/null.
constexpr int kShowMinimizedNoActivate = 6;

// The file that a program path names, resolved through ResolvePath: on Windows a last name
// without an extension names the ".exe" of that name, as the system's own search of a command
// line finds it ("zip\zip" is zip\zip.exe); elsewhere the path itself.
std::string ProgramFile(const std::string& program);

// Starts `program` (a path as the tool writes it, resolved through ProgramFile) with
// `arguments`; the program sees the resolved path as its own name. Its standard output and
// error are kept for LastOutputLine; standard input is /dev/null. Gives the process id. A failure,
// naming the program and the reason, when it cannot be started (missing, not executable, ...).
std::int32_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          int show_state);

// A handle on a started process; kNoProcess (0) is no handle.
enum class ProcessHandle : std::uint32_t {};
constexpr ProcessHandle kNoProcess{};

// A handle on a process this program started; kNoProcess when `process_id` is not one of them.
// `inherit` has no meaning here and is ignored.
ProcessHandle OpenProcess(std::uint32_t desired_access, bool inherit, std::int32_t process_id);

// Writes the exit code of the process to `exit_code`: kStillActive while it runs. Gives false
// and writes nothing for kNoProcess, an unknown handle or one without query access.
bool GetExitCodeProcess(ProcessHandle handle, std::uint32_t& exit_code);

// True once the process has ended; false while it runs, and for an unknown handle.
bool HasEnded(ProcessHandle handle);

// The signal that ended the process, 0 while it runs or when it ended by itself.
int EndingSignal(ProcessHandle handle);

// The last line the process wrote to its standard output or error, without its line end;
// empty when it wrote nothing (or only blank lines at the end).
std::string LastOutputLine(ProcessHandle handle);

// The last line of `text`, without its line end; line ends and blanks at its end are dropped.
std::string LastLineOf(std::string text);

// How many bytes the process `process_id`, one this program started and that has not ended,
// has read so far, as the system counts them for it: on Linux the bytes its reads delivered
// (rchar of /proc/<pid>/io, reads served from the page cache included), on Windows its read
// transfer count. -1 when the system does not tell (Windows counters that are all zero, as
// Wine gives them), or the process is not one of ours or has ended (its id may then be another
// process's).
std::int64_t BytesReadBy(std::int32_t process_id);

// Closes a handle. A program still running goes on; its exit status is collected once it ends,
// so it leaves no zombie behind.
void CloseProcessHandle(ProcessHandle handle);

// One pass of a wait for a process: blocks until the process ends, a window event arrives or
// `max_wait_ms` milliseconds pass (negative: no limit), then handles every window event waiting.
// Does not block at all when `max_wait_ms` is 0, the process has ended already or the handle is
// unknown. The blocking wait uses no processor time: it sleeps in the event loop.
void WaitForProcessOrEvents(ProcessHandle handle, int max_wait_ms);

}  // namespace tavrin::platform
