// The test helpers of tests/support/permissions.h on Windows.

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/permissions.h"

namespace tavrin::testing {

namespace {

// The attributes a replacement keeps, of those a test can set.
constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::wstring Wide(const std::string& utf8) {
  std::wstring out(utf8.size() + 1, L'\0');
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);
  return out;
}

std::string Narrow(const wchar_t* wide) {
  std::string out;
  for (; *wide; ++wide) out.push_back(static_cast<char>(*wide));  // the text form is ASCII
  return out;
}

// The access list of `path` in the system's text form; empty when it cannot be read.
std::string AccessOf(const std::string& path) {
  const std::wstring p = Wide(path);
  DWORD needed = 0;
  ::GetFileSecurityW(p.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<char> security(needed);
  if (needed == 0 ||
      !::GetFileSecurityW(p.c_str(), DACL_SECURITY_INFORMATION, security.data(), needed, &needed)) {
    return {};
  }
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          security.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return {};
  }
  const std::string out = Narrow(text);
  ::LocalFree(text);
  return out;
}

// The text form of this process's user, the owner of every file it makes.
std::string OwnUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD needed = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<char> user(needed);
  std::string out;
  wchar_t* text = nullptr;
  if (needed != 0 && ::GetTokenInformation(token, TokenUser, user.data(), needed, &needed) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    out = Narrow(text);
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Permissions& p) {
  return out << "attributes 0x" << std::hex << p.bits << std::dec << ", access " << p.access;
}

Permissions PermissionsOf(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(Wide(path).c_str());
  EXPECT_NE(a, INVALID_FILE_ATTRIBUTES) << path;
  const std::string access = AccessOf(path);
  EXPECT_NE(access, "") << "the access list of " << path << " cannot be read";
  return {a == INVALID_FILE_ATTRIBUTES ? 0 : a & kKept, 0, 0, access};
}

bool SetPermissions(const std::string& path, const Permissions& p) {
  const std::wstring w = Wide(path);
  if (!p.access.empty()) {
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            Wide(p.access).c_str(), SDDL_REVISION_1, &security, nullptr)) {
      return false;
    }
    const BOOL set = ::SetFileSecurityW(w.c_str(), DACL_SECURITY_INFORMATION, security);
    ::LocalFree(security);
    if (!set) return false;
  }
  return ::SetFileAttributesW(w.c_str(), p.bits ? p.bits : FILE_ATTRIBUTE_NORMAL) != 0;
}

std::vector<Permissions> PermissionsANewFileLacks() {
  // A new file's access list lets everyone read it; this one lets only the owner and the
  // system open the file.
  const std::string own = "D:P(A;;FA;;;SY)(A;;FA;;;" + OwnUser() + ")";
  return {{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, 0, 0, {}},
          {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, 0, 0, own},
          {FILE_ATTRIBUTE_ARCHIVE, 0, 0, own}};
}

}  // namespace tavrin::testing
