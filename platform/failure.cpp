/*
 * Maps errno values to the tool's own codes and plain words, and throws them as a Failure.
 * ThrowSystemError looks the number up through DescribeSystemError and joins the caller's action
 * to the reason found there, so code and wording are chosen in one table. The error number comes
 * in as an argument; errno itself is not read here, so later calls cannot change the answer.
 */
#include "platform/failure.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tavrin::platform {

Failure::Failure(long code, std::string description)
    : code_(code), description_(std::move(description)) {}

SystemError DescribeSystemError(int err) {
  switch (err) {
    case ENOENT:
      return {code::kFileNotFound, "no such file or folder"};
    case ENOTDIR:
      return {code::kPathNotFound, "a part of the path is not a folder"};
    case EISDIR:
      return {code::kPathFileAccess, "it is a folder, not a file"};
    case EACCES:
    case EPERM:
      return {code::kPermissionDenied, "permission denied"};
    case EROFS:
      return {code::kPermissionDenied, "the disk is read-only"};
    case ENOSPC:
#ifdef EDQUOT
    // Not every system defines this quota error, hence the guard; a used-up quota is reported like
    // a full disk.
    case EDQUOT:
#endif
      return {code::kDiskFull, "the disk is full"};
    case EFBIG:
      return {code::kDiskFull, "the file is too large for the disk"};
    case EEXIST:
      return {code::kFileExists, "it already exists"};
    // A non-blocking lock attempt gives this value when another holder has the file. On Linux
    // EAGAIN is the same number, so a case for it would not compile beside this one.
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return {code::kFileInUse, "the file is in use by another program"};
    case EIO:
      return {code::kDeviceError, "the disk reported an error (was it removed?)"};
    case ENODEV:
    case ENXIO:
#ifdef ESTALE
    case ESTALE:
#endif
    case ENOTCONN:
      return {code::kDriveNotReady, "the disk is not there"};
    case ENAMETOOLONG:
      return {code::kInvalidArgument, "the name is too long"};
    case EINVAL:
      return {code::kInvalidArgument, "invalid argument"};
    case ENOMEM:
      return {code::kOutOfMemory, "not enough memory"};
    case EMFILE:
    case ENFILE:
      return {code::kPathFileAccess, "too many files are open"};
    case ELOOP:
      return {code::kPathNotFound, "too many symbolic links in the path"};
    case ENOTEMPTY:
      return {code::kPathFileAccess, "the folder is not empty"};
    default:
      // The text is copied into the string at once, because a later strerror call may overwrite
      // its buffer.
      return {code::kPathFileAccess, std::strerror(err)};
  }
}

void ThrowSystemError(int err, const std::string& action) {
  SystemError e = DescribeSystemError(err);
  throw Failure(e.code, action + ": " + e.reason);
}

}  // namespace tavrin::platform
