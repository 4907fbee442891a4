#pragma once
// Shared helpers for the tests: temporary folders, file contents, recorded message boxes.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messagebox.h"
#include "platform/window.h"
#include "tests/support/system.h"

namespace tavrin {
class frmMain;
// What the tests may reach of the window that nothing in the tool reaches: the transfer run,
// which has no caller.
class FrmMainTestAccess {
 public:
  static void TransferData(frmMain& window);
};
}  // namespace tavrin

namespace tavrin::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of the scope. Path() has no trailing "/".
class TempDir {
 public:
  TempDir();
  // A fresh folder under `base` instead.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // A path inside the folder; "/" in `name` separates folders ("\\" on Windows).
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// The folder under which tests make their memory sticks. A run refuses a stick on the
// computer's own disk (the system's volume, or the database's, and the tests keep their
// databases in the temporary folder), so it lies on a file system apart from both: on Linux
// /dev/shm, a tmpfs that needs no root; under Wine the same folder through the drive that
// stands for the Unix root (Z:\dev\shm). TAVRIN_TEST_STICKS names another. A test fails
// with the reason when none is apart.
std::string SticksFolder();

// A fresh folder for one test's sticks under SticksFolder(), removed at the end of the scope.
class StickDir : public TempDir {
 public:
  StickDir() : TempDir(SticksFolder()) {}
};

// `n` bytes that look random (zip cannot shrink them), differ with `seed` and hold every value,
// NUL included.
std::string Bytes(size_t n, unsigned seed = 1);

// A path as the system takes it, from the tool's UTF-8 text (on Windows the narrow form of a
// path would be the ANSI code page; on Linux the bytes are the name), and back.
std::filesystem::path Fs(const std::string& p);
std::string Text(const std::filesystem::path& p);

// `s` in single quotes for a shell command line of a test-side check.
std::string ShellQuote(const std::string& s);

// The bytes of a UTF-16 file holding `units`, its byte-order mark first, as Windows editors
// write it ("Unicode" is little endian).
std::string Utf16File(std::u16string_view units, bool little_endian);

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// The names in a folder, sorted; empty when the folder is missing.
std::vector<std::string> Entries(const std::string& folder);

// Makes a folder; false when it cannot.
bool MakeFolder(const std::string& path);
// Takes away (or gives back) the write permission of a file: read-only for every user.
void SetReadOnly(const std::string& path, bool read_only = true);

// A path written with "/" between its folders, in the system's own form.
std::string Native(std::string path);
// The zip program's file in the application folder's zip folder.
#ifdef _WIN32
constexpr const char* kZipFile = "zip.exe";
#else
constexpr const char* kZipFile = "zip";
#endif
// The application folder `app` as an install leaves it for the runs: the folder, and the zip
// program `zip_program` (the one the build made) in its zip folder. False when it cannot.
bool MakeApplicationFolder(const std::string& app, const std::string& zip_program);

// The system's path separator: "/", or "\\" on Windows.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Lowers the largest file this process may write while it lives, so that writes fail as on a
// disk that fills up ("file too large").
class FileSizeLimit {
 public:
  // False where the system has no such limit (Windows): the tests of a full disk are skipped.
  static bool Supported();
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long old_soft_;
  void (*old_handler_)(int);
};

// The program for the tests of processes (tests/support/child_program.cpp), beside the test
// programs; its first argument says what it does.
std::string ChildProgram();

// A label on a hidden form of its own, for the caption that the split and the join clear.
class StatusLabel {
 public:
  StatusLabel();
  platform::Label& operator*() { return label_; }
  platform::Label* operator->() { return &label_; }

 private:
  platform::Form form_;
  platform::Label label_;
};

// The error a write gives on a full disk, as the disk fault seam takes it: ENOSPC, or
// ERROR_DISK_FULL on Windows.
int DiskFullError();
// The error of a disk that stopped answering (a stick pulled out): EIO, or ERROR_GEN_FAILURE.
int DiskGoneError();
// The error of a refused open: EACCES, or ERROR_ACCESS_DENIED.
int AccessDeniedError();

// Message boxes shown since the last ClearMessages(). Every test program records boxes
// instead of showing them.
std::vector<platform::ShownMessage>& Messages();
void ClearMessages();

// Puts the application folder, clock, volume list and disk faults back to the real ones, has
// questions given their default answers, clears the recorded messages and forgets an end of the
// event loop that a destroyed window asked for. Called before every test.
void ResetSeams();

}  // namespace tavrin::testing
