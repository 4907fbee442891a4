#pragma once
// Paths as the tool writes them, turned into paths of this system.
//
// The tool builds paths from pieces such as <app> + "\backup\Tavrinv5.zip". Both "\" and "/"
// separate components and doubled separators count as one. On Linux the system drive "C:\" is
// the root "/", and names are matched as Windows matches them: a component that does not exist
// under its exact name but does in other letter case names that entry. On Windows paths are
// the system's own ("\" between components, a leading "\\" of a network share kept) and the
// system itself matches names in any letter case.

#include <string>
#include <string_view>

namespace tavrin::platform {

// "/" separators, doubled separators collapsed, a leading "C:" (either case) dropped so that
// "C:\tavrin" is "/tavrin". A trailing separator is kept. Touches no disk.
std::string NativePath(std::string_view path);

// NativePath, then every component that is missing under its exact name but present in other
// letter case replaced by the name on disk. Components past the first missing one are kept
// as written. An empty text stays empty.
std::string ResolvePath(std::string_view path);

// Whether a native path names its place from a root ("/a" here; "C:\a" or "\\server\share"
// on Windows) rather than from the current folder.
bool IsAbsolutePath(std::string_view native_path);

// The folder part and the last component of a native path ("/a/b" -> "/a", "b").
std::string ParentOf(const std::string& native_path);
std::string LastComponentOf(const std::string& native_path);

// The file a program that opens `native_path` reaches: the path itself when its last component
// is no symbolic link, else the link's target, followed to the end of a chain of links (a
// relative target taken from the link's folder). A link whose target is missing gives that
// target; a path that cannot be read stays as it is.
std::string LinkTargetOf(const std::string& native_path);

}  // namespace tavrin::platform
