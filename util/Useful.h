#pragma once
// Useful: running an external program and waiting for its end while the window stays
// responsive, and listing the temporary folder of the application folder.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::Useful {

// A program and its arguments. They go to the program as they are, one by one: no shell takes
// part and nothing is split at blanks or quotes, whatever characters they hold.
struct CommandLine {
  std::string program;  // a path as the tool writes it, e.g. <app> + "\zip\zip"
  std::vector<std::string> arguments;

  // The command line as a person reads it, for display only: the program (native path), then
  // each argument in double quotes, separated by one blank.
  std::string Text() const;
};

// How a run of a program ended, for callers that need more than its end.
struct RunOutcome {
  bool started = false;         // false: it could not be started; `failure` says why
  bool ended = false;           // it ended before the wait did (false after a time-out)
  std::uint32_t exit_code = 0;  // its exit status once it ended (128 + signal for a signal)
  int signal = 0;               // the signal that ended it, 0 when it ended by itself
  std::string last_line;        // the last line it wrote to its output or error
  std::string failure;          // why it could not be started
};

// Starts the program minimized (it gets no keyboard) and returns when it has ended, or when
// `timeout` seconds on the seconds-since-midnight clock have passed (0: no limit). A program
// still running at the time-out is left running. While waiting it handles the window's events,
// so a handler may call RunAndWait again. It sleeps between events: the processor stays idle.
// Never fails and shows nothing: a program that cannot be started returns at once, and so does
// a time-out that cannot be added to the clock. Tells how the program ended.
RunOutcome RunAndWait(const CommandLine& command, std::int32_t timeout);
// The same wait, calling `while_waiting` with the program's process id while it runs: at the
// wait's first look at the started program, then at least every 250 ms, between the window's
// events, so that a caller can show how far the program is. A failure the call lets through is
// ignored: the wait goes on.
RunOutcome RunAndWait(const CommandLine& command, std::int32_t timeout,
                      const std::function<void(std::int32_t process_id)>& while_waiting);

// Shows the names of the files directly in <application folder>/temp, each followed by CR LF,
// sorted by name, in one information box titled "Tavrin". A missing folder is a
// platform::Failure for the caller, and no box is shown.
void ListTempFiles();

}  // namespace tavrin::Useful
