#pragma once
// The system's file calls, each made in one place: the platform layer's implementations call
// these instead of the system's own, so that the fault seam (faults.h) sees every one of them.
// Each behaves as the system call of its name: -1 and errno on failure.

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <string>

namespace tavrin::platform::sys {

int Open(const char* path, int flags, mode_t mode = 0);
int OpenAt(int dir, const char* name, int flags, mode_t mode = 0);
// Makes a new file `name` in the folder `dir` (it must not exist yet): the temporary file of a
// durable write.
int CreateTemporaryAt(int dir, const char* name, mode_t mode);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Pread(int fd, void* buffer, size_t size, off_t offset);
ssize_t Write(int fd, const void* buffer, size_t size);
int Fsync(int fd);
int Fdatasync(int fd);
// fsync of a folder's descriptor: the folder's entries, a rename among them, on the disk.
int FsyncFolder(int dir);
// The descriptor is gone afterwards, whatever the result.
int Close(int fd);
int Rename(const char* from, const char* to);
int RenameAt(int from_dir, const char* from, int to_dir, const char* to);
// Gives the file `from` of the folder `from_dir` the second name `to` in `to_dir`.
int LinkAt(int from_dir, const char* from, int to_dir, const char* to);
int StatVfs(const char* path, struct statvfs* st);

// The path an open descriptor names, for the seam's record ("fd N" when it cannot be told).
std::string PathOfDescriptor(int fd);

}  // namespace tavrin::platform::sys
