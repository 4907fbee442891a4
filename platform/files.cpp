/*
 * Replaces files so that new content reaches a destination's name only after it has been written
 * to a temporary file beside it and flushed. StagedFile carries that sequence and owns the
 * temporary file; CopyFile, ReplaceFileContents and ReplaceFileThrough drive it in the order
 * write, Finish, an optional read-back, Commit. A read-back goes through ReadAhead, whose threads
 * fetch blocks of the copy while the calling thread compares them in order. An exception at any
 * step before the rename unwinds through StagedFile's destructor, which deletes the temporary
 * file.
 */
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tavrin::platform {

namespace {
// TemporaryNameFor builds names from these three constants and FinalNameOfTemporary recognises
// them by the same ones; after a change, files left under the old pattern are no longer
// recognised.
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr size_t kTemporarySuffix = 6;
constexpr std::string_view kTemporaryChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}  // namespace

// Randomness only makes a clash unlikely; the StagedFile constructor deals with a taken name by
// asking for another.
std::string TemporaryNameFor(const std::string& final_name) {
  static std::mt19937_64 engine{std::random_device{}()};
  // The distribution includes both its ends, so the upper one is the last index, 61 for the 62
  // characters.
  std::uniform_int_distribution<size_t> pick(0, kTemporaryChars.size() - 1);
  std::string name = "." + final_name + std::string(kTemporaryInfix);
  for (size_t i = 0; i < kTemporarySuffix; ++i) name.push_back(kTemporaryChars[pick(engine)]);
  return name;
}

// Works from the end of the name, so a final name that itself contains ".tmp-" is still recovered
// whole.
std::string FinalNameOfTemporary(std::string_view name) {
  const size_t tail = kTemporaryInfix.size() + kTemporarySuffix;
  // The shortest match is a dot, one character of final name, and the tail of 5 + 6 = 11: 13
  // characters. This check also keeps the substr positions below within the name.
  if (name.size() < 2 + tail || name[0] != '.') return {};
  const std::string_view suffix = name.substr(name.size() - kTemporarySuffix);
  if (name.substr(name.size() - tail, kTemporaryInfix.size()) != kTemporaryInfix ||
      suffix.find_first_not_of(kTemporaryChars) != std::string_view::npos) {
    return {};
  }
  // Drops the leading dot and the tail: ".a.tmp-Ab12Cd" has 13 characters, so 13 - 1 - 11 = 1
  // character is kept, "a".
  return std::string(name.substr(1, name.size() - 1 - tail));
}

// GetAttr reports a missing or unreadable path by throwing, so the catch turns each such case into
// false.
bool IsExistingNonFolder(std::string_view path) {
  try {
    return (GetAttr(path) & attribute::kDirectory) == 0;
  } catch (...) {
    return false;
  }
}

// The change time is compared as well as the modification time, because a program can set the
// latter back after a write.
bool SameState(const FileState& a, const FileState& b) {
  return a.exists == b.exists && a.length == b.length && a.modified_ns == b.modified_ns &&
         a.changed_ns == b.changed_ns && a.device == b.device && a.inode == b.inode;
}

namespace {
std::function<void(std::int64_t, char*, size_t)>& ReadBackHook() {
  static std::function<void(std::int64_t, char*, size_t)> hook;
  return hook;
}
}  // namespace

void SetReadBackHookForTesting(std::function<void(std::int64_t, char*, size_t)> hook) {
  ReadBackHook() = std::move(hook);
}

namespace {

// The blocks of a copy read back ahead of their comparison. Block 0 is read on the caller's
// thread, so that a system's reader may settle how it reads (a file system that takes no
// direct reads) before any read runs beside another; then each of a few readers reads every
// kReaders-th block into a buffer of its own, which it fills again once the block there has
// been compared. A small copy, of one block, starts no reader, and has one buffer.
class ReadAhead {
  static constexpr size_t kReadBackBlock = native::kReadBackBlock;

 public:
  // Also the number of slots and buffers: block i belongs to slot i % 4, which only reader i % 4
  // fills. Reader 1, for example, reads blocks 1, 5, 9 and so on.
  static constexpr int kReaders = 4;

  // The block count rounds up: 2.5 MiB gives 3 blocks, hence 3 buffers, and readers 1 and 2 only,
  // since reader 0 would begin at block 4 and reader 3 at block 3.
  ReadAhead(const native::ReadCopyAt& read, std::int64_t length)
      : read_(read),
        blocks_((length + static_cast<std::int64_t>(kReadBackBlock) - 1) /
                static_cast<std::int64_t>(kReadBackBlock)),
        memory_(static_cast<size_t>(std::min<std::int64_t>(blocks_, kReaders)) * kReadBackBlock +
                kPage) {
    const auto base = reinterpret_cast<std::uintptr_t>(memory_.data());
    // Rounds up to a page boundary, as ReadCopyAt requires. This skips at most 4095 bytes, which
    // the extra page in memory_ makes room for.
    buffers_ = reinterpret_cast<char*>((base + kPage - 1) & ~(kPage - 1));
    if (blocks_ == 0) return;
    // No lock is needed, as no other thread exists yet. If this read throws, the exception leaves
    // the constructor with no thread to join.
    slots_[0].size = read_(buffers_, kReadBackBlock, 0);
    slots_[0].ready = true;
    for (int r = 0; r < kReaders; ++r) {
      if (FirstBlockOf(r) < blocks_) threads_.emplace_back([this, r] { Read(r); });
    }
  }
  // Also runs when the comparison throws midway. A reader inside a read finishes that block and
  // then sees stop_; the joins must come before the buffers and slots go, since the readers use
  // them.
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Set under the lock, so that a reader which has just tested its condition and is about to
      // sleep cannot miss the wake-up.
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  // The threads hold a pointer to this object, so it must not be copied.
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::int64_t Blocks() const { return blocks_; }

  // The bytes of block `index` (waits for them), until Done(index); throws as its read did.
  std::pair<char*, size_t> Get(std::int64_t index) {
    // Blocks must be asked for in order, with Done(index) called before Get(index + 4): both share
    // a slot, which would otherwise still show the earlier block as ready.
    Slot& slot = slots_[index % kReaders];
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return slot.ready; });
    if (slot.error) std::rethrow_exception(slot.error);
    // The caller uses the buffer without the lock; that holds because the reader refills it only
    // after Done.
    return {Buffer(index), slot.size};
  }
  void Done(std::int64_t index) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      slots_[index % kReaders].ready = false;
    }
    // Readers and the caller wait on the same condition variable, so waking just one thread could
    // wake one whose condition is still false.
    changed_.notify_all();
  }

 private:
  static constexpr std::uintptr_t kPage = 4096;
  struct Slot {
    bool ready = false;  // holds its next block, or that block's failure
    size_t size = 0;
    std::exception_ptr error;
  };

  // Block 6, for example, goes to buffer 2, which starts 2 MiB into the aligned memory.
  char* Buffer(std::int64_t index) { return buffers_ + (index % kReaders) * kReadBackBlock; }
  // Block 0 is read before the readers start; its reader goes on from the next round.
  static std::int64_t FirstBlockOf(int reader) { return reader == 0 ? kReaders : reader; }

  void Read(int reader) {
    Slot& slot = slots_[reader];
    for (std::int64_t index = FirstBlockOf(reader); index < blocks_; index += kReaders) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        // Reader 0 waits here first for Done(0), because the constructor left block 0 in its slot.
        changed_.wait(guard, [&] { return stop_ || !slot.ready; });
        if (stop_) return;
      }
      size_t size = 0;
      std::exception_ptr error;
      try {
        // Read outside the lock, so that the readers' requests really overlap.
        size =
            read_(Buffer(index), kReadBackBlock, index * static_cast<std::int64_t>(kReadBackBlock));
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is stored and
        // rethrown by Get on the caller's thread.
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        slot.size = size;
        slot.error = error;
        slot.ready = true;
      }
      changed_.notify_all();
      // Get throws at this block, so the caller asks for no later one from this reader.
      if (error) return;
    }
  }

  // A reference, not a copy: the function must outlive this object, as the parameter of
  // ReadCopyInOrder does.
  const native::ReadCopyAt& read_;
  const std::int64_t blocks_;
  std::vector<char> memory_;
  char* buffers_ = nullptr;
  Slot slots_[kReaders];
  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_, like the slots once the readers run.
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

// However the loop ends, by a return or by an exception from a callback, the destructor of the
// local ReadAhead stops and joins the readers.
std::int64_t native::ReadCopyInOrder(const ReadCopyAt& read_copy, std::int64_t length,
                                     const TakeCopyBlock& take, const ReadBackSteps& steps) {
  ReadAhead copy(read_copy, length);
  std::int64_t offset = 0;
  for (std::int64_t index = 0; index < copy.Blocks(); ++index) {
    const auto [block, n] = copy.Get(index);
    // Runs before the block is judged and gets it writable, so a test can alter the bytes that are
    // compared.
    if (ReadBackHook() && n > 0) ReadBackHook()(offset, block, n);
    take(block, n, offset);
    // From here the reader may overwrite the block, so the take callback must not keep the
    // pointer. Releasing it before the steps callback lets reading go on while the caller is busy
    // there.
    copy.Done(index);
    offset += static_cast<std::int64_t>(n);
    if (steps) steps(offset);
    if (n < kReadBackBlock) break;  // the copy ends here, whatever its length said
  }
  return offset;
}

// The original is read on the calling thread, block by block in the copy's order, which keeps its
// offsets growing as ReadOriginal requires.
void native::CompareWithOriginal(const ReadCopyAt& read_copy, std::int64_t length,
                                 const ReadOriginal& read_original, const std::string& damaged,
                                 const std::string& src, const ReadBackSteps& steps) {
  const auto differs = [&] {
    return Failure(code::kDamagedCopy,
                   damaged + ": what was read back from the disk differs from " + src +
                       ". Please try again, or use another memory stick.");
  };
  std::vector<char> expected(kReadBackBlock);
  const std::int64_t read = ReadCopyInOrder(
      read_copy, length,
      [&](const char* block, size_t n, std::int64_t offset) {
        // Asking for exactly as many bytes as the copy gave finds a copy longer than the original:
        // the original then delivers fewer.
        if (read_original(expected.data(), n, offset) != n ||
            std::memcmp(block, expected.data(), n) != 0) {
          throw differs();
        }
      },
      steps);
  // The copy's end must be the original's.
  if (read != length || read_original(expected.data(), 1, read) != 0) throw differs();
  // An empty copy has no blocks, so this is its only call.
  if (steps) steps(read);
}

namespace {

std::string SymbolicLinkFolder(const std::string& action, const std::string& folder,
                               const std::string& volume_root) {
  return action + ": the folder " + folder + " is a symbolic link, not a folder of " + volume_root;
}

// Opens the folder of a destination. Held to a volume, the folder must be a real folder (no
// symbolic link in its place) on the volume's device.
std::unique_ptr<native::Folder> OpenDestinationFolder(const std::string& path,
                                                      const std::string& volume_root,
                                                      const std::string& action) {
  auto folder = std::make_unique<native::Folder>();
  const bool held = !volume_root.empty();
  if (const native::Error error = native::OpenFolder(path, held, *folder)) {
    // The open has failed already; this look at the path only chooses a clearer failure for a
    // symbolic link.
    if (held && native::InspectPath(path, false).link) {
      throw Failure(code::kNotOnVolume, SymbolicLinkFolder(action, path, volume_root));
    }
    native::Fail(error, action);
  }
  if (!held) return folder;
  // Asks the opened folder rather than its path, so that the answer is about the folder the later
  // steps work in.
  const native::Entry here = native::InspectFolder(*folder);
  if (here.error) native::Fail(here.error, action);
  if (here.link) throw Failure(code::kNotOnVolume, SymbolicLinkFolder(action, path, volume_root));
  if (!here.folder) ThrowSystemError(ENOTDIR, action);
  const native::Entry root = native::InspectPath(volume_root, true);
  if (root.error) native::Fail(root.error, action + " (reading " + volume_root + ")");
  if (here.volume != root.volume) {
    throw Failure(code::kNotOnVolume,
                  action + ": the folder " + path + " is on another disk than " + volume_root);
  }
  return folder;
}

// An ordinary file open for reading, closed on every way out.
class OpenOriginal {
 public:
  OpenOriginal(const std::string& path, const std::string& action)
      : file_(native::OpenOrdinary(path, action)) {}
  // The result is dropped because the file was only read, so a failed close loses no data.
  ~OpenOriginal() { (void)native::Close(file_); }
  OpenOriginal(const OpenOriginal&) = delete;
  OpenOriginal& operator=(const OpenOriginal&) = delete;
  Handle Get() const { return file_; }

 private:
  Handle file_;
};

}  // namespace

// name_ is worked out from path_, which relies on path_ being declared before it in the class.
StagedFile::StagedFile(std::string_view path, std::string action, std::string_view volume_root)
    : path_(path), action_(std::move(action)), name_(LastComponentOf(path_)) {
  const std::string root(volume_root);
  const bool held = !root.empty();
  folder_ = OpenDestinationFolder(ParentOf(path_), root, action_);

  // The file replaced, whose permissions the new one keeps; none for a new name.
  std::string replaced;
  const native::Entry earlier = native::InspectEntry(*folder_, name_, held);
  if (earlier.error) {
    // A missing entry is the normal case of a new file: `replaced` stays empty and CreateTemporary
    // takes no permissions over.
    if (!native::IsMissing(earlier.error)) native::Fail(earlier.error, action_);
  } else {
    if (earlier.folder) ThrowSystemError(EISDIR, action_);
    if (earlier.link) {
      throw Failure(code::kNotOnVolume,
                    action_ + ": " + path_ + " is a symbolic link; nothing is written through it");
    }
    if (held) {
      // A disk that cannot be told is no pass: the file could be another disk's.
      const native::Entry here = native::InspectFolder(*folder_);
      if (here.error) native::Fail(here.error, action_);
      if (here.volume != earlier.volume) {
        throw Failure(code::kNotOnVolume, action_ + ": " + path_ + " is on another disk");
      }
    }
    // Checked here because on Linux a rename over a file needs write permission on the folder, not
    // on the file, and so would replace a read-only one.
    if (earlier.read_only) {
      throw Failure(code::kPermissionDenied, action_ + ": " + path_ + " is read-only");
    }
    replaced = name_;  // a replaced file keeps its permissions
  }

  native::Error error = 0;
  // Only a taken name is worth another attempt; success or a different error ends the loop at
  // once. After 100 taken names the last error is reported.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = TemporaryNameFor(name_);
    error = native::CreateTemporary(*folder_, temporary_, replaced, earlier, file_);
    if (!native::IsTaken(error)) break;
  }
  if (error) {
    temporary_.clear();
    native::Fail(error, action_);
  }
}

StagedFile::~StagedFile() { Remove(); }

// Can be called again harmlessly, as happens when Abandon runs and then the destructor: the handle
// and the name are cleared. Once placed_ is set, the temporary name has been renamed away and is
// not deleted.
void StagedFile::Remove() noexcept {
  if (file_ != INVALID_HANDLE_VALUE) (void)native::Close(file_);
  file_ = INVALID_HANDLE_VALUE;
  if (!placed_ && !temporary_.empty()) native::Remove(*folder_, temporary_);
  temporary_.clear();
}

// The cleanup comes first because Fail throws. The text reads action, then the step in brackets,
// then the reason, as in "Cannot write x (closing): ...".
void StagedFile::Abandon(native::Error error, const std::string& what) {
  Remove();
  native::Fail(error, what.empty() ? action_ : action_ + " (" + what + ")");
}

void StagedFile::Write(const char* data, size_t size) {
  if (const native::Error error = native::WriteAll(file_, data, size)) Abandon(error, "writing");
  written_ += static_cast<std::int64_t>(size);
  if (progress_) progress_(written_, read_back_);
  // Pushes only whole steps of 4 MiB. A single write of 9 MiB pushes at offsets 0 and 4 MiB and
  // leaves the last 1 MiB to later writes or to the flush in Finish.
  for (; written_ - pushed_ >= native::kCopyStep; pushed_ += native::kCopyStep) {
    if (const native::Error error = native::PushToDisk(file_, pushed_)) Abandon(error, "writing");
    if (between_) between_();
  }
}

// The flush must precede Commit's rename; otherwise a power cut could leave the destination's name
// on a file whose data never reached the disk.
void StagedFile::Finish() {
  if (const native::Error error = native::Flush(file_)) Abandon(error, "flushing to the disk");
  const Handle file = file_;
  // Cleared before the close, so that after a failed close Remove does not close the same
  // descriptor again; its number could by then belong to another file.
  file_ = INVALID_HANDLE_VALUE;
  if (const native::Error error = native::Close(file)) Abandon(error, "closing");
}

void StagedFile::ReadBackStep(std::int64_t read) {
  // CompareWithOriginal reports the final count twice, and the maximum keeps the progress from
  // ever going back.
  read_back_ = std::max(read_back_, read);
  if (progress_) progress_(written_, read_back_);
  // Counts arrive every 1 MiB block, so a long read-back calls between_ at 4 MiB, 8 MiB and so on.
  if (between_ && read_back_ - read_back_stepped_ >= native::kCopyStep) {
    read_back_stepped_ = read_back_;
    between_();
  }
}

// Needs Finish first, as the file is opened anew by its temporary name. The calls of between_
// before and after give even a tiny copy its turn.
void StagedFile::ReadBack(Handle original, const std::string& src) {
  if (between_) between_();
  read_back_ = read_back_stepped_ = 0;
  native::ReadBack(*folder_, temporary_, path_, original, src,
                   [this](std::int64_t read) { ReadBackStep(read); });
  if (between_) between_();
}

std::int64_t StagedFile::ReadBackThrough(
    const std::function<void(const char* data, size_t size)>& take) {
  if (between_) between_();
  read_back_ = read_back_stepped_ = 0;
  std::int64_t read = 0;
  native::ReadPastCache(*folder_, temporary_, "The copy " + path_ + " is damaged",
                        [&](const native::ReadCopyAt& read_copy, std::int64_t length) {
                          // The callback type returns nothing, so the count is carried out through
                          // the captured variable.
                          read = native::ReadCopyInOrder(
                              read_copy, length,
                              [&](const char* block, size_t n, std::int64_t) { take(block, n); },
                              [this](std::int64_t done) { ReadBackStep(done); });
                        });
  if (between_) between_();
  return read;
}

bool StagedFile::CommitKeepingAside(const std::string& kept) {
  const native::Entry earlier = native::InspectEntry(*folder_, name_, true);
  if (earlier.error) {
    if (native::IsMissing(earlier.error)) {
      Commit();
      return true;
    }
    Abandon(earlier.error, "reading " + path_);
  }
  const std::string keeping = "keeping " + path_ + " as " + kept;
  // Only the last component is used, with the folder already open; a different folder in `kept`
  // would be ignored.
  const std::string kept_name = LastComponentOf(kept);
  const native::Error linked = native::Link(*folder_, name_, kept_name);
  if (linked == 0) {
    // Both names hold the earlier file now; the rename then gives the destination's name to
    // the new one, so that the name always holds one of them whole.
    if (const native::Error error = native::FlushFolder(*folder_)) {
      // The destination's name still holds the earlier file here, so only the extra name is taken
      // away.
      native::Remove(*folder_, kept_name);
      Abandon(error, keeping);
    }
    if (const native::Error error = native::Rename(*folder_, temporary_, name_)) {
      native::Remove(*folder_, kept_name);
      Abandon(error, "");
    }
    // Set before the folder flush: the new file is in place, so a failure from here on is thrown
    // by Fail alone and undoes nothing.
    placed_ = true;
    if (const native::Error error = native::FlushFolder(*folder_)) {
      native::Fail(error, action_ + " (flushing the folder)");
    }
    return true;
  }
  // Only a file system without hard links goes on to the renames. Any other error, such as `kept`
  // existing already, abandons the commit before anything has moved.
  if (!native::NoLinks(linked)) Abandon(linked, keeping);
  // No second names here: the earlier file goes aside first, then the new one takes its name.
  if (const native::Error error = native::Rename(*folder_, name_, kept_name))
    Abandon(error, keeping);
  if (const native::Error error = native::Rename(*folder_, temporary_, name_)) {
    // If putting the file back fails too, the earlier file stays under `kept`; the failure names
    // both paths and gives the reason of this second error.
    if (const native::Error back = native::Rename(*folder_, kept_name, name_)) {
      Remove();
      native::Fail(back, action_ + " (putting " + kept + " back as " + path_ + ")");
    }
    Abandon(error, "");
  }
  placed_ = true;
  if (const native::Error error = native::FlushFolder(*folder_)) {
    native::Fail(error, action_ + " (flushing the folder)");
  }
  return false;
}

// Call after Finish. A failed rename leaves the destination as it was, while a failed folder flush
// throws with the new file already under its name.
void StagedFile::Commit() {
  if (const native::Error error = native::Rename(*folder_, temporary_, name_)) Abandon(error, "");
  placed_ = true;
  if (const native::Error error = native::FlushFolder(*folder_)) {
    native::Fail(error, action_ + " (flushing the folder)");
  }
}

void CopyFile(std::string_view from, std::string_view to, std::string_view volume_root,
              const CopySteps& steps) {
  const std::string src = ResolvePath(from);
  const std::string dst = ResolvePath(to);
  const std::string root = volume_root.empty() ? std::string() : ResolvePath(volume_root);
  const std::string action = "Cannot copy " + src + " to " + dst;
  if (src.empty() || dst.empty()) ThrowSystemError(ENOENT, action);
  // Opened before the temporary file is made, so a missing or unsuitable source fails without
  // touching the destination folder.
  const OpenOriginal in(src, action);
  StagedFile out(dst, action, root);
  out.SetBetween(steps.between);
  if (steps.progress) {
    // The whole is known from the start, and grows only with a file that grows as it is read.
    // Its length is asked of the open file, which makes no call on the path that could fail.
    std::int64_t length = 0;
    if (!GetFileSizeEx(in.Get(), &length) || length < 0) length = 0;
    out.SetProgress([&steps, length](std::int64_t written, std::int64_t read_back) {
      // With a length of 10 MiB, 10 written and 4 read back give 14 of 20 MiB. If the source grows
      // and 12 MiB are written, the total becomes 24 MiB.
      const std::int64_t whole = std::max(length, written);
      steps.progress(std::min(written, whole) + std::min(read_back, whole), 2 * whole);
    });
    steps.progress(0, 2 * length);
  }
  std::vector<char> block(1 << 20);
  for (;;) {
    native::Error error = 0;
    const std::int64_t n = native::Read(in.Get(), block.data(), block.size(), error);
    if (n < 0) out.Abandon(error, "reading " + src);
    if (n == 0) break;
    out.Write(block.data(), static_cast<size_t>(n));
  }
  out.Finish();
  // Reads the source again through the same handle, so the comparison is with the file that was
  // copied even if its path has since been given to another.
  out.ReadBack(in.Get(), src);
  // The temporary file is still owned by `out` here, so a throw removes it.
  if (steps.before_replacing) steps.before_replacing();
  out.Commit();
}

void RequireFolderOnVolume(std::string_view folder, std::string_view volume_root) {
  const std::string f = ResolvePath(folder);
  // Opening the folder performs the checks; the result is dropped, which closes it.
  OpenDestinationFolder(f, ResolvePath(volume_root), "Cannot use the folder " + f);
}

void VerifyCopy(std::string_view copy, std::string_view original) {
  const std::string dst = ResolvePath(copy);
  const std::string src = ResolvePath(original);
  native::Folder folder;
  if (const native::Error error = native::OpenFolder(ParentOf(dst), false, folder)) {
    native::Fail(error, "The copy " + dst + " is damaged: cannot read it back");
  }
  // Has its own wording, so that an original that cannot be opened is not reported as a damaged
  // copy.
  const OpenOriginal ref(src, "Cannot read " + src + " to check the copy " + dst);
  native::ReadBack(folder, LastComponentOf(dst), dst, ref.Get(), src, {});
}

// Has no read-back: the content is flushed and renamed but not compared.
void ReplaceFileContents(std::string_view path, std::string_view bytes) {
  const std::string dst = ResolvePath(path);
  StagedFile out(dst, "Cannot write " + dst);
  out.Write(bytes.data(), bytes.size());
  out.Finish();
  out.Commit();
}

bool ReplaceFileThrough(std::string_view path, const std::function<bool(Handle file)>& write) {
  const std::string dst = ResolvePath(path);
  StagedFile out(dst, "Cannot write " + dst);
  // Returning destroys `out`, which removes the temporary file. The callback must leave the handle
  // open, since Finish flushes and closes it.
  if (!write(out.File())) return false;
  out.Finish();
  out.Commit();
  return true;
}

native::Folder::~Folder() {
  // The handle stays invalid where a folder was never opened or the system gives no handle for it.
  if (handle != INVALID_HANDLE_VALUE) (void)native::Close(handle);
}

}  // namespace tavrin::platform
