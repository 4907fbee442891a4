#pragma once
// The one failure type of the tool, and the table that turns system errors into it.

#include <exception>
#include <string>

namespace tavrin::platform {

// Numeric codes carried by failures. The same number always means the same kind of failure.
namespace code {
constexpr long kInvalidArgument = 5;
constexpr long kOverflow = 6;
constexpr long kOutOfMemory = 7;
constexpr long kDivisionByZero = 11;
constexpr long kFileNotFound = 53;
constexpr long kFileInUse = 55;
constexpr long kDeviceError = 57;
constexpr long kFileExists = 58;
constexpr long kDiskFull = 61;
constexpr long kPermissionDenied = 70;
constexpr long kDriveNotReady = 71;
constexpr long kPathFileAccess = 75;
constexpr long kPathNotFound = 76;
constexpr long kDamagedCopy = 1001;
constexpr long kNotOrdinaryFile = 1002;  // a pipe, a device or a socket where a file belongs
constexpr long kNotOnVolume = 1003;      // a link, or another volume, inside a volume's folder
}  // namespace code

// A failure: a numeric code and a description that tells a person what failed, where, and why.
class Failure : public std::exception {
 public:
  Failure(long code, std::string description);
  long Code() const noexcept { return code_; }
  const std::string& Description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  long code_;
  std::string description_;
};

// The code and the plain-words reason for a system error number (errno).
struct SystemError {
  long code;
  std::string reason;  // "no such file or folder", "the disk is full", ...
};
SystemError DescribeSystemError(int err);

// Throws the failure for errno `err`; the description is `action` + ": " + the reason,
// e.g. "Cannot copy /a/b.zip to /media/STICK/backup/b.zip: the disk is full".
[[noreturn]] void ThrowSystemError(int err, const std::string& action);

}  // namespace tavrin::platform
