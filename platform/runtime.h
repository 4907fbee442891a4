#pragma once
// Run-time services: the application folder, the current folder, event dispatch, the beep and
// the end of the program.

#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {

// The folder of the program file, native, without a trailing separator (except a root: "/",
// "C:\\").
std::string ApplicationFolder();
// Test seam: replaces the application folder until reset with std::nullopt.
void SetApplicationFolderForTesting(std::optional<std::string> folder);

// The process's current folder, native, as the system reports it.
std::string CurrentFolder();

// The program's command line as its arguments, in UTF-8, the program's own name first: on
// Windows from the system's wide command line, split as the C run-time splits it (the narrow
// `argv` there is in the ANSI code page and loses characters); elsewhere `argv` itself.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Handles every window event already waiting, then returns.
void DoEvents();

// The default alert sound.
void Beep();

// Ends the program at once: no handler runs, nothing is saved, a program it started goes on.
[[noreturn]] void EndProgram();

// The system's own answer, behind the seam (one implementation per system).
namespace native {
std::string ApplicationFolder();
}  // namespace native

}  // namespace tavrin::platform
