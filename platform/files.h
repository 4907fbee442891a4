#pragma once
// File services: attributes, look-up, delete, length, folders, and durable writes.
//
// Every path is taken as the tool writes it and resolved through ResolvePath (paths.h).
// Functions that can fail throw platform::Failure with a description naming the path and the
// reason, unless they say otherwise.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fileio.h"

namespace tavrin::platform {

namespace attribute {
constexpr unsigned kReadOnly = 1;
constexpr unsigned kHidden = 2;
constexpr unsigned kDirectory = 16;
constexpr unsigned kArchive = 32;
constexpr unsigned kNormal = 128;
}  // namespace attribute

// The attribute bits of an entry. Read-only: no write permission bit is set, whoever runs the
// tool. Hidden: the name begins with ".". Fails for an empty path, a path with wildcards
// ("*", "?") and a path that names nothing.
unsigned GetAttr(std::string_view path);

// True when `path` names an existing entry that is not a folder; every failure gives false.
bool IsExistingNonFolder(std::string_view path);

// The ordinary-file look-up: the name of the file when `path` names an existing entry that is
// not a folder, else the empty text. Never fails.
std::string FindOrdinaryFile(std::string_view path);

// Deletes a file; a folder or a missing file is a failure.
void DeleteFile(std::string_view path);

// The length of a file in bytes; a failure when it does not exist or is a folder.
std::int64_t FileLength(std::string_view path);

// Makes a folder. Gives false, and never fails, when it cannot (it exists already, say).
bool CreateDirectoryA(std::string_view path);

// Copies `from` to `to`, replacing a file of that name. The copy goes to a temporary file in
// the destination folder, is flushed to the disk, renamed over `to`, and the folder is flushed:
// after a failure `to` is the earlier file or absent, and no temporary file is left. A
// read-only destination is refused.
void CopyFile(std::string_view from, std::string_view to);

// Reads `copy` back from its device, past the page cache, and compares it with `original`.
// A difference, a short file or a failed read is a failure (code kDamagedCopy for a
// difference) whose description says that the copy is damaged.
void VerifyCopy(std::string_view copy, std::string_view original);
// Test seam: while set, called on every block read back from the copy (offset, bytes), so a
// test can make the read-back differ.
void SetReadBackHookForTesting(
    std::function<void(std::int64_t offset, char* data, size_t size)> hook);

// How a whole-file read ended.
enum class WholeRead { kRead, kMissing, kFailed };
// Reads the whole of the ordinary file at `native_path` (resolved already) into `out`. A
// folder, anything else that is not an ordinary file (it is opened without blocking, as it
// could block a reader) and a failed read are kFailed; `out` is then empty.
WholeRead ReadWholeFile(const std::string& native_path, std::string& out);

// Replaces the whole content of `path` the same way (made when missing). A read-only file is
// refused and left unchanged.
void ReplaceFileContents(std::string_view path, std::string_view bytes);

// Replaces the whole content of `path` the same way with what `write` writes through the
// handle (fileio.h) of the temporary file it is given. When `write` gives false or throws, the
// temporary file is removed and `path` stays as it was: the result is false, or the exception
// is passed on. A failure to make, flush or rename the temporary file throws.
bool ReplaceFileThrough(std::string_view path, const std::function<bool(Handle file)>& write);

}  // namespace tavrin::platform
