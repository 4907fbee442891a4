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

// What a path names, read without following a last symbolic link and without opening it.
struct FileState {
  bool exists = false;    // false also when the path cannot be read; `problem` says why
  bool ordinary = false;  // an ordinary file (not a folder, a pipe, a device, a link)
  bool folder = false;
  bool link = false;  // a symbolic link (the other fields then describe the link)
  std::int64_t length = 0;
  std::int64_t modified_ns = 0;  // modification time
  std::int64_t changed_ns = 0;   // change time: any write, rename or change of attributes
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string problem;  // why it could not be read, in plain words ("no such file or folder")
};
// Follows every link on the way, the last one too unless `follow_last` is false.
FileState StateOf(std::string_view path, bool follow_last = true);
// True when both name the same file in the same state: length, times and identity.
bool SameState(const FileState& a, const FileState& b);

// Copies `from` to `to`, replacing a file of that name. `from` must be an ordinary file: it is
// opened without blocking, so a pipe or a device is a failure (code kNotOrdinaryFile), never a
// hang. The copy goes to a temporary file beside `to` ("." + name + ".tmp-" + six characters),
// is flushed to the disk, read back from the device past the page cache and compared with
// `from` (code kDamagedCopy for a difference), and only then renamed over `to`; the folder is
// flushed. After a failure `to` is the earlier file or absent, and no temporary file is left.
// A read-only destination is refused.
//
// With `volume_root`, the copy must stay on that volume: the destination folder must not be a
// symbolic link and must be on the device of `volume_root`, and `to` must not be a link or a
// file of another volume; otherwise code kNotOnVolume, and nothing is written.
//
// The copy goes to the disk as it is written, a few MiB at a time, so that the flush at its
// end is short however slow the disk; `steps` lets the caller act between those steps.
struct CopySteps {
  // Called after every step of a few MiB written or read back (at least once a copy), so that
  // a window can handle its events while a copy to a slow stick goes on.
  std::function<void()> between;
  // Called once the copy has been read back and found whole, just before it replaces `to`. A
  // failure it throws abandons the copy: the temporary file is removed, `to` stays as it was.
  std::function<void()> before_replacing;
};
void CopyFile(std::string_view from, std::string_view to, std::string_view volume_root = {},
              const CopySteps& steps = {});

// Fails with code kNotOnVolume when `folder` is a symbolic link or lies on another device than
// `volume_root`, and as the system says when it cannot be read or is not a folder.
void RequireFolderOnVolume(std::string_view folder, std::string_view volume_root);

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

// A fresh temporary name for `final_name`: "." + final name + ".tmp-" + six characters.
std::string TemporaryNameFor(const std::string& final_name);
// The name of the temporary file a write of `final_name` leaves when it is cut off: the final
// name when `name` is such a temporary name ("." + final name + ".tmp-" + six characters),
// else the empty text.
std::string FinalNameOfTemporary(std::string_view name);
// Removes from `folder` the ordinary files that are temporary files of a final name for which
// `ours` is true: what a write cut off (the tool killed, the stick pulled) left behind. Gives
// how many were removed; a folder that cannot be read removes nothing.
int RemoveTemporaryLeftovers(std::string_view folder,
                             const std::function<bool(const std::string& final_name)>& ours);

// Replaces the whole content of `path` the same way (made when missing). A read-only file is
// refused and left unchanged.
void ReplaceFileContents(std::string_view path, std::string_view bytes);

// Replaces the whole content of `path` the same way with what `write` writes through the
// handle (fileio.h) of the temporary file it is given. When `write` gives false or throws, the
// temporary file is removed and `path` stays as it was: the result is false, or the exception
// is passed on. A failure to make, flush or rename the temporary file throws.
bool ReplaceFileThrough(std::string_view path, const std::function<bool(Handle file)>& write);

// The system's own part of it, behind the shared handling of `write`'s outcome: the durable
// replacement of the resolved `path`, abandoned (a failure) when `write` gives false.
namespace native {
bool ReplaceFileThrough(const std::string& path, const std::function<bool(Handle file)>& write);

// How many bytes a copy writes, or reads back, between two calls of its caller's `between`.
constexpr std::int64_t kCopyStep = 4 << 20;

// The comparison both systems' read-backs share. `read_copy` fills `block` (of `block_size`
// bytes) with the next bytes read back from the copy's device, and `read_original` fills its
// buffer from the original at the given offset; each gives how many bytes it delivered (0 at
// the end) and throws when the read fails. Any difference, a copy shorter or longer than the
// original included, is a kDamagedCopy failure beginning with `damaged`; `src` names the
// original. `between` is called every kCopyStep bytes and once at the end.
void CompareWithOriginal(const std::function<size_t()>& read_copy, char* block, size_t block_size,
                         const std::function<size_t(char*, size_t, std::int64_t)>& read_original,
                         const std::string& damaged, const std::string& src,
                         const std::function<void()>& between);
}  // namespace native

}  // namespace tavrin::platform
