#pragma once
// Files opened by handle: create or open, read, write, flush to the disk, close.
//
// A handle is a descriptor of an open file. Share mode 0 asks for the file alone: the open
// takes an exclusive lock on it and fails when another holder (another program, or another
// handle of this one) has it open the same way. The lock goes with the handle's close.
// Paths are taken as the tool writes them and resolved through ResolvePath (paths.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::platform {

using Handle = std::intptr_t;
constexpr Handle INVALID_HANDLE_VALUE = -1;

// Desired access.
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
// What to do when the file exists or not.
constexpr std::uint32_t CREATE_NEW = 1;         // made; fails when it exists
constexpr std::uint32_t CREATE_ALWAYS = 2;      // made, or an existing one cut to empty
constexpr std::uint32_t OPEN_EXISTING = 3;      // opened; fails when it is missing
constexpr std::uint32_t OPEN_ALWAYS = 4;        // opened as it is, or made empty
constexpr std::uint32_t TRUNCATE_EXISTING = 5;  // opened and cut to empty; fails when missing
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
// Share modes other than 0: others may read and write the file while it is open.
constexpr std::uint32_t FILE_SHARE_READ = 1;
constexpr std::uint32_t FILE_SHARE_WRITE = 2;

// Opens `path`. Gives INVALID_HANDLE_VALUE when the file cannot be opened: a folder, a missing
// folder on the way, a file held by another holder (share mode 0), or write access asked for a
// file that is read-only (no write permission bit set, whoever runs the tool). The open never
// waits: a pipe or a device opens at once (GetFileType tells what it is) or fails. `security`,
// `flags` and `template_file` are accepted and not used.
Handle CreateFileA(std::string_view path, std::uint32_t desired_access, std::uint32_t share_mode,
                   const void* security, std::uint32_t disposition, std::uint32_t flags,
                   Handle template_file);

// Reads up to `to_read` bytes into `buffer`, as many as the file still holds from its position:
// `*delivered` is `to_read` unless the end of the file came first, and 0 at the end. Gives
// false when the read failed; `*delivered` is then 0. `overlapped` must be null.
bool ReadFile(Handle file, void* buffer, std::uint32_t to_read, std::uint32_t* delivered,
              void* overlapped);

// Writes the `to_write` bytes of `buffer` at the file's position, all of them or fails:
// `*written` counts what reached the file. Gives false when the write failed. A long write
// starts putting its data on the disk as it goes, so that a flush after it is short.
bool WriteFile(Handle file, const void* buffer, std::uint32_t to_write, std::uint32_t* written,
               void* overlapped);

// Puts what was written through the handle on the disk. False when the disk reported an error.
bool FlushFileBuffers(Handle file);

// Closes the handle and gives up its lock. False for a handle that was not open.
bool CloseHandle(Handle file);

// What a handle is open on: an ordinary file on a disk, a character device, a pipe, or other.
constexpr std::uint32_t FILE_TYPE_UNKNOWN = 0;
constexpr std::uint32_t FILE_TYPE_DISK = 1;
constexpr std::uint32_t FILE_TYPE_CHAR = 2;
constexpr std::uint32_t FILE_TYPE_PIPE = 3;
std::uint32_t GetFileType(Handle file);

// The length of the open file in bytes.
bool GetFileSizeEx(Handle file, std::int64_t* size);

// The time of the open file's last change of content, in seconds since 1970 (UTC).
bool GetLastWriteTime(Handle file, std::int64_t* seconds);

// Moves the file's position by `distance` from the start, the position or the end, and gives
// the new position from the start (when `new_position` is not null).
constexpr std::uint32_t FILE_BEGIN = 0;
constexpr std::uint32_t FILE_CURRENT = 1;
constexpr std::uint32_t FILE_END = 2;
bool SetFilePointerEx(Handle file, std::int64_t distance, std::int64_t* new_position,
                      std::uint32_t method);

// Renames `from` to `to` in the same folder or another on the same disk. A file named `to` is
// replaced only with MOVEFILE_REPLACE_EXISTING; with MOVEFILE_WRITE_THROUGH the call returns
// after the change of the folders is on the disk.
constexpr std::uint32_t MOVEFILE_REPLACE_EXISTING = 1;
constexpr std::uint32_t MOVEFILE_WRITE_THROUGH = 8;
bool MoveFileExA(std::string_view from, std::string_view to, std::uint32_t flags);

// Why the last of these functions that failed on the calling thread failed, in plain words
// ("no such file or folder", "the disk is full").
std::string LastErrorReason();

}  // namespace tavrin::platform
