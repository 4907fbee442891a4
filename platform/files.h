#pragma once
// File services: attributes, look-up, delete, length, folders, and durable writes.
//
// Every path is taken as the tool writes it and resolved through ResolvePath (paths.h).
// Functions that can fail throw platform::Failure with a description naming the path and the
// reason, unless they say otherwise.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
  bool missing = false;   // nothing is there (rather than a path that cannot be read)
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
  // Called at every step of the copy (each block written or read back, at least once a copy),
  // with how much of its work is done: `done` of `total` bytes, the file written once and read
  // back once, so that `total` is twice the file's length. `done` only grows, up to `total`
  // when the copy has been read back whole. A failure it throws abandons the copy.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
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

namespace native {
// A system error: an errno value, or a Windows error code on Windows. 0 is none.
using Error = int;
struct Folder;
struct Entry;
}  // namespace native

// The one durable replacement of a file, in its steps. Made, it has checked the destination
// (not a folder, not a link, not read-only, and with `volume_root` in a real folder of that
// volume) and made the temporary file beside it; Write puts the content there, a few MiB at a
// time on their way to the disk; Finish flushes and closes it; ReadBack compares it, read past
// the cache, with an original; Commit renames it over the destination and flushes the folder.
// Every failure throws a platform::Failure whose description begins with `action`. Until
// Commit, the destination stays as it was: a failure of any step, or the end of the object's
// life, removes the temporary file. `path` and `volume_root` are resolved already (paths.h).
class StagedFile {
 public:
  StagedFile(std::string_view path, std::string action, std::string_view volume_root = {});
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The temporary file's handle (fileio.h), for a writer of its own, until Finish.
  Handle File() const { return file_; }
  // Called after every step of kCopyStep bytes that Write or ReadBack has done.
  void SetBetween(std::function<void()> between) { between_ = std::move(between); }
  // Called after every block that Write or ReadBack has done, with the bytes written and the
  // bytes read back so far.
  void SetProgress(std::function<void(std::int64_t written, std::int64_t read_back)> progress) {
    progress_ = std::move(progress);
  }

  void Write(const char* data, size_t size);
  void Finish();
  // The flushed copy against the whole of `original` (an open handle, read from its start;
  // `src` names it in a failure): a difference is a kDamagedCopy failure.
  void ReadBack(Handle original, const std::string& src);
  // The flushed copy read back the same way, its bytes handed in order to `take`, which judges
  // them (and throws for a difference); gives how many bytes were read.
  std::int64_t ReadBackThrough(const std::function<void(const char* data, size_t size)>& take);
  void Commit();
  // Commit, with the file it replaces kept as `kept`, a path in the same folder, and the
  // destination's name never empty on the way: the replaced file first gets `kept` as a second
  // name (a hard link), then the rename puts the new file in its place. On a file system that
  // has no hard links, the replaced file is renamed to `kept` and the new one renamed in after
  // it (for that moment only `kept` holds the file); a failed second rename renames it back.
  // Gives false when it took that way. With no file to replace, it is Commit.
  bool CommitKeepingAside(const std::string& kept);
  // Fails as the system error `error` says, of the step `what` ("reading ..."), after the
  // temporary file is removed.
  [[noreturn]] void Abandon(native::Error error, const std::string& what);

  const std::string& Path() const { return path_; }

 private:
  void Remove() noexcept;
  // A read-back has read `read` bytes: the progress is told, and every kCopyStep bytes the
  // caller's step.
  void ReadBackStep(std::int64_t read);

  std::string path_, action_, name_, temporary_;
  std::unique_ptr<native::Folder> folder_;
  Handle file_ = INVALID_HANDLE_VALUE;
  std::int64_t written_ = 0, pushed_ = 0;
  std::int64_t read_back_ = 0, read_back_stepped_ = 0;
  bool placed_ = false;
  std::function<void()> between_;
  std::function<void(std::int64_t written, std::int64_t read_back)> progress_;
};

// The system's own calls below the durable replacement and the copies. Each gives 0 or the
// system's error and leaves the failure's words to the shared code above it.
namespace native {

// Throws the failure of the system error `error`: `action` + ": " + the reason.
[[noreturn]] void Fail(Error error, const std::string& action);
// Whether `error` says that a name is missing, or that it is taken.
bool IsMissing(Error error);
bool IsTaken(Error error);

// The folder of a durable write, held open where the system lets a handle stand for it, so
// that every step names the same folder.
struct Folder {
  std::string path;
  Handle handle = INVALID_HANDLE_VALUE;
  ~Folder();
};
// Opens `path`; `on_volume` refuses a symbolic link in the folder's place.
Error OpenFolder(const std::string& path, bool on_volume, Folder& folder);

// What a durable write needs to know of an entry.
struct Entry {
  Error error = 0;  // when it could not be read (missing: IsMissing)
  bool folder = false;
  bool link = false;
  bool read_only = false;  // no write permission bit set, whoever runs the tool
  std::uint64_t volume = 0;
  // What a replacement of the file keeps, where the system has it: its permission bits, owner
  // and group (Linux); its attributes, hidden, system and archive (Windows), whose access list
  // CreateTemporary reads from the file itself.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0, group = 0;
};
// The open folder itself, an entry of it (`on_volume`: not following a last link, and its
// volume read), and any path (following every link).
Entry InspectFolder(const Folder& folder);
Entry InspectEntry(const Folder& folder, const std::string& name, bool on_volume);
Entry InspectPath(const std::string& path, bool follow_last);

// Makes the new file `name` in `folder` (it must not exist) for writing. With `replaced`, the
// name in `folder` of the file it is to replace, and `earlier`, what InspectEntry read of that
// file, the new file keeps its permissions: its permission bits, and its owner and group where
// this user may give them (Linux); its attributes and its access list (Windows), as the system's
// own replacement of a file keeps them. A file system without them (FAT) gives the new file
// its own; that is no failure. Without (`replaced` empty), it is made as a new file is.
Error CreateTemporary(const Folder& folder, const std::string& name, const std::string& replaced,
                      const Entry& earlier, Handle& file);
Error WriteAll(Handle file, const char* data, size_t size);
// Starts the step of kCopyStep bytes at `offset` on its way to the disk, and waits as the
// system needs so that few steps wait at a time.
Error PushToDisk(Handle file, std::int64_t offset);
Error Flush(Handle file);
Error Close(Handle file);
// Told as a read-back goes on, after every block, with the bytes read back so far.
using ReadBackSteps = std::function<void(std::int64_t read)>;

// Reads the file `name` of `folder` back past the cache and compares it with `original`
// through CompareWithOriginal.
void ReadBack(const Folder& folder, const std::string& name, const std::string& shown,
              Handle original, const std::string& src, const ReadBackSteps& steps);
// Renames `from` over `to` in `folder`, and flushes the folder's entries to the disk (a folder
// that cannot be flushed keeps its entries by itself: no error).
Error Rename(const Folder& folder, const std::string& from, const std::string& to);
Error FlushFolder(const Folder& folder);
// Gives the file `from` of `folder` the second name `to` there (a hard link); `to` must not
// exist.
Error Link(const Folder& folder, const std::string& from, const std::string& to);
// Whether `error` says that the file system cannot give a file a second name.
bool NoLinks(Error error);
void Remove(const Folder& folder, const std::string& name) noexcept;

// An ordinary file opened for reading from its start: opened without blocking, so a pipe or a
// device is a kNotOrdinaryFile failure, never a hang; a folder fails as one. Throws.
Handle OpenOrdinary(const std::string& path, const std::string& action);
// Reads up to `size` bytes: the count (0 at the end), or -1 with `error` set.
std::int64_t Read(Handle file, char* data, size_t size, Error& error);

// How many bytes a copy writes, or reads back, between two calls of its caller's `between`.
constexpr std::int64_t kCopyStep = 4 << 20;

// Reads up to `size` bytes of a copy, from `offset`, into `block` (aligned to a page, `size`
// a whole number of pages); fewer only where the copy ends. It is called for the first block
// alone, then from several threads at once for different blocks. Throws when the read fails.
using ReadCopyAt = std::function<size_t(char* block, size_t size, std::int64_t offset)>;
// Fills `data` from the original at `offset`, which only grows from one call to the next;
// gives how many bytes it delivered (fewer only at the original's end). Throws on failure.
using ReadOriginal = std::function<size_t(char* data, size_t size, std::int64_t offset)>;
// Opens the file `name` of `folder` for reading past the cache, as ReadBack does, and hands
// `use` a reader of it and its length. `damaged` begins the failure of an open or a read.
using UseCopy = std::function<void(const ReadCopyAt& read_copy, std::int64_t length)>;
void ReadPastCache(const Folder& folder, const std::string& name, const std::string& damaged,
                   const UseCopy& use);

// How many bytes each read of a read-back asks for.
constexpr size_t kReadBackBlock = 1 << 20;

// The read-back both systems share: the copy, `length` bytes long as its system says, read in
// blocks of kReadBackBlock through `read_copy`, a few blocks ahead, and handed in order to
// `take` on the calling thread, until a block shorter than kReadBackBlock. `steps` is told
// after every block taken. Gives how many bytes were read.
using TakeCopyBlock = std::function<void(const char* block, size_t size, std::int64_t offset)>;
std::int64_t ReadCopyInOrder(const ReadCopyAt& read_copy, std::int64_t length,
                             const TakeCopyBlock& take, const ReadBackSteps& steps);

// The comparison both systems' read-backs share. The copy, `length` bytes long as its system
// says, is read back in blocks of kReadBackBlock through `read_copy`, a few blocks ahead of
// the comparison so that the device always has reads waiting; the blocks are compared in
// order on the calling thread. Any difference, a copy shorter or longer than the original
// included, is a kDamagedCopy failure beginning with `damaged`; `src` names the original.
// `steps` is told after every block compared and once at the end.
void CompareWithOriginal(const ReadCopyAt& read_copy, std::int64_t length,
                         const ReadOriginal& read_original, const std::string& damaged,
                         const std::string& src, const ReadBackSteps& steps);
}  // namespace native

}  // namespace tavrin::platform
