/*
 * Gives tests their scratch folders and files, repeatable bytes, quoted and encoded text, a file
 * size cap and the running system's error codes. Paths travel as strings; the file helpers turn
 * them into filesystem paths with Fs, and Text turns found paths back. SticksFolder builds on
 * TempDir and WriteFile to probe a candidate folder. ResetSeams hands the platform's testing
 * setters empty values and installs a message box hook that appends to the list Messages returns,
 * so a test must read that list before the next reset clears it.
 */
#include "tests/support/testsupport.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/frmMain.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/runtime.h"
#include "platform/volume_answers.h"

namespace tavrin {
void FrmMainTestAccess::TransferData(frmMain& window) { window.TransferData(); }
}  // namespace tavrin

namespace tavrin::testing {

namespace fs = std::filesystem;

// Windows would read a plain char path in its ANSI code page; char8_t makes it UTF-8. Linux takes
// the bytes as they are.
fs::path Fs(const std::string& p) {
#ifdef _WIN32
  return fs::path(std::u8string(p.begin(), p.end()));
#else
  return fs::path(p);
#endif
}

std::string Text(const fs::path& p) {
#ifdef _WIN32
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
#else
  return p.string();
#endif
}

TempDir::TempDir() : TempDir(Text(fs::temp_directory_path())) {}

TempDir::TempDir(const std::string& base) {
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::string candidate = base;
    if (candidate.empty() || candidate.back() != kSeparator) candidate.push_back(kSeparator);
    candidate += "tavrin-test-" + std::to_string(random() % 1000000000u);
    std::error_code ec;
    // create_directory gives false for a folder that already exists, so only a folder made by this
    // call is taken and later deleted. A missing base fails all 100 attempts and ends in the throw
    // below.
    if (fs::create_directory(Fs(candidate), ec)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
}

std::string SticksFolder() {
  // Worked out once per process. An empty result is kept as well, so each later call throws
  // without probing again.
  static const std::string folder = [] {
    const char* chosen = std::getenv("TAVRIN_TEST_STICKS");
#ifdef _WIN32
    const std::string candidate = chosen ? chosen : "Z:\\dev\\shm";
#else
    const std::string candidate = chosen ? chosen : "/dev/shm";
#endif
    // Apart from both, by what the run itself asks of a stick's root.
    const TempDir temporary;
    const std::string database = temporary / "database.mde";
    WriteFile(database, "");
    // Only a clear kNo accepts the candidate; any other answer leaves the result empty.
    const bool apart = fs::is_directory(Fs(candidate)) &&
                       platform::OwnDiskOf(candidate, database) == platform::OwnDisk::kNo;
    return apart ? candidate : std::string();
  }();
  if (folder.empty()) {
    throw std::runtime_error(
        "no folder for the tests' memory sticks apart from the system's disk and the temporary "
        "folder's: mount a tmpfs on /dev/shm or name one in TAVRIN_TEST_STICKS");
  }
  return folder;
}

bool MakeApplicationFolder(const std::string& app, const std::string& zip_program) {
  std::error_code ec;
  // Stops at the first failure and leaves what was made so far. An `app` that already exists
  // counts as a failure, because MakeFolder is true only for a new folder.
  return MakeFolder(app) && MakeFolder(Native(app + "/zip")) &&
         std::filesystem::copy_file(Fs(zip_program), Fs(Native(app + "/zip/") + kZipFile), ec);
}

std::string TempDir::operator/(std::string_view name) const {
  std::string p = path_ + kSeparator + std::string(name);
  for (char& c : p) {
    if (c == '/') c = kSeparator;
  }
  return p;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission first, so that read-only entries made by a test can go.
  for (auto it = std::filesystem::recursive_directory_iterator(Fs(path_), ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Done before the increment descends, so that a folder stripped of its read permission can
    // still be opened. Errors go to `ec`, as a destructor must not throw.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(Fs(path_), ec);
}

// The same seed gives the same bytes, and a shorter result is the beginning of a longer one.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 12345u;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a few steps, so bits 16 to 23 are taken.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Utf16File(std::u16string_view units, bool little_endian) {
  std::string out;
  // The byte order mark goes through the same split as the text: "A" gives FF FE 41 00 in little
  // endian, FE FF 00 41 in big endian.
  for (char16_t u : u"\uFEFF" + std::u16string(units)) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    out.push_back(little_endian ? lo : hi);
    out.push_back(little_endian ? hi : lo);
  }
  return out;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(Fs(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(Fs(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file sets the fail state of `s`, as nothing is inserted, but str() still gives the
  // empty string.
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is examined, so a link whose target is gone still exists.
  return std::filesystem::exists(std::filesystem::symlink_status(Fs(path), ec));
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(Fs(folder), ec);
       it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(Text(it->path().filename()));
  }
  // Directory order is unspecified; sorting lets tests compare whole lists. A folder that cannot
  // be opened gives an empty list, like an empty one.
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  return fs::create_directory(Fs(path), ec);
}

void SetReadOnly(const std::string& path, bool read_only) {
  const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // Not symmetric: write permission is taken from everyone but given back to the owner alone, so
  // 0666 becomes 0444 and then 0644. Throws on failure.
  fs::permissions(Fs(path), read_only ? write : fs::perms::owner_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add);
}

#ifdef _WIN32
bool FileSizeLimit::Supported() { return false; }
FileSizeLimit::FileSizeLimit(unsigned long long) : old_soft_(0), old_handler_(nullptr) {}
FileSizeLimit::~FileSizeLimit() = default;
#else
bool FileSizeLimit::Supported() { return true; }

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  old_soft_ = lim.rlim_cur;
  // By default SIGXFSZ ends the process; ignored, a write past the limit fails with EFBIG instead.
  // Set before the limit is lowered.
  old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes, so the destructor can raise it again without privileges. It holds
  // for the whole process.
  lim.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  // The limit goes back before the handler, so the default action is never in force under the
  // lowered limit.
  lim.rlim_cur = old_soft_;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  ::signal(SIGXFSZ, old_handler_);
}
#endif

std::string ChildProgram() {
#ifdef _WIN32
  return platform::ApplicationFolder() + "\\child_program.exe";
#else
  return platform::ApplicationFolder() + "/child_program";
#endif
}

// The label is made by form_, so the class must declare form_ before label_: members are
// initialized in declaration order.
StatusLabel::StatusLabel()
    : form_("frmStatus", "", 3000, 1000),
      label_(form_.AddLabel({"lblStatus", -1, {}, "", {0, 0, 3000, 255}, 0, ""})) {}

int DiskFullError() {
#ifdef _WIN32
  return 112;  // ERROR_DISK_FULL
#else
  return ENOSPC;
#endif
}

int DiskGoneError() {
#ifdef _WIN32
  return 31;  // ERROR_GEN_FAILURE
#else
  return EIO;
#endif
}

int AccessDeniedError() {
#ifdef _WIN32
  return 5;  // ERROR_ACCESS_DENIED
#else
  return EACCES;
#endif
}

std::vector<platform::ShownMessage>& Messages() {
  static std::vector<platform::ShownMessage> messages;
  return messages;
}

void ClearMessages() { Messages().clear(); }

// The test listener runs this around each test, before the fixture's SetUp and after its TearDown:
// seams set in SetUp hold for the test, those set in SetUpTestSuite are gone by then.
void ResetSeams() {
  platform::SetApplicationFolderForTesting(std::nullopt);
  platform::SetClockForTesting({}, {});
  platform::SetVolumesForTesting(std::nullopt);
  platform::SetVolumeQuestionForTesting({});
  platform::SetReadBackHookForTesting({});
  platform::faults::ResetForTesting();
  platform::SetMessageBoxHookForTesting(
      [](const platform::ShownMessage& m) { Messages().push_back(m); });
  platform::SetMessageBoxAnswerForTesting({});
  ClearMessages();
  ForgetEndOfEventLoop();
}

// A path written with "/" between its folders, in the system's own form.
std::string Native(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

}  // namespace tavrin::testing
