#pragma once
// Run-time services: the application folder, the current folder, event dispatch, the beep and
// the end of the program.

#include <optional>
#include <string>

namespace tavrin::platform {

// The folder of the program file, native, without a trailing separator (except a root: "/",
// "C:\\").
std::string ApplicationFolder();
// Test seam: replaces the application folder until reset with std::nullopt.
void SetApplicationFolderForTesting(std::optional<std::string> folder);

// The process's current folder, native, as the system reports it.
std::string CurrentFolder();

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
