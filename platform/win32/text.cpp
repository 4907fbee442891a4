/*
 * Turns Windows error codes into errno values, readable reasons and exceptions, and folds the case
 * of single characters. ErrnoOf is the shared table: ReasonOf and ThrowWindowsError ask it first,
 * and the system's own message serves only for codes it lacks. FoldCharacter stands apart from
 * these and works on one code point at a time.
 */
#include "platform/characters.h"
#include "platform/failure.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

namespace win32 {

int ErrnoOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
      return EIO;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
      return ENODEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    // Both callers take 0 as "not in the table", so no case may map to it.
    default:
      return 0;
  }
}

std::string ReasonOf(DWORD err) {
  if (int e = ErrnoOf(err)) return DescribeSystemError(e).reason;
  // The system allocates the message and stores its address here; the pointer stays null when
  // there is no text for the code, and the number is given instead.
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = text ? Utf8(text) : "error " + std::to_string(err);
  if (text) ::LocalFree(text);
  // System messages end in a full stop and a line break, which would spoil a longer sentence:
  // "Access denied.\r\n" becomes "Access denied".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

void ThrowWindowsError(DWORD err, const std::string& action) {
  if (int e = ErrnoOf(err)) ThrowSystemError(e, action);
  // An error without a place in the table: the system's own words for it.
  throw Failure(code::kPathFileAccess, action + ": " + ReasonOf(err));
}

}  // namespace win32

char32_t FoldCharacter(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  if (c == 0x130 || c == 0x131) return c;  // the dotted and the dotless I fold to themselves
  wchar_t in[2];
  int n = 1;
  // Beyond U+FFFF the character needs a surrogate pair: U+10400 leaves 0x400, which splits into
  // 0xD801 and 0xDC00.
  if (c >= 0x10000) {
    in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    n = 2;
  } else {
    in[0] = static_cast<wchar_t>(c);
  }
  // Through the upper case, so that forms of one letter ("ς" and "σ", "ſ" and "s") meet.
  wchar_t upper[4], lower[4];
  int u =
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in, n, upper, 4, nullptr, nullptr, 0);
  // The mapping returns the number of units written, without a terminator as the input length is
  // given; 0 is failure, and the character then folds to itself.
  if (u <= 0) return c;
  int l = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, upper, u, lower, 4, nullptr,
                          nullptr, 0);
  if (l == 1) return lower[0];
  // Joins a pair again: 0xD801 and 0xDC28 give 0x10000 + 0x400 + 0x28 = U+10428. Any other length
  // cannot be returned as one character, so c comes back unchanged.
  if (l == 2 && lower[0] >= 0xD800 && lower[0] < 0xDC00) {
    return 0x10000 + ((static_cast<char32_t>(lower[0]) - 0xD800) << 10) + (lower[1] - 0xDC00);
  }
  return c;
}

}  // namespace tavrin::platform
