#include <cstring>
#include <exception>
#include <random>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tavrin::platform {

namespace {
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr size_t kTemporarySuffix = 6;
constexpr std::string_view kTemporaryChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}  // namespace

std::string TemporaryNameFor(const std::string& final_name) {
  static std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kTemporaryChars.size() - 1);
  std::string name = "." + final_name + std::string(kTemporaryInfix);
  for (size_t i = 0; i < kTemporarySuffix; ++i) name.push_back(kTemporaryChars[pick(engine)]);
  return name;
}

std::string FinalNameOfTemporary(std::string_view name) {
  const size_t tail = kTemporaryInfix.size() + kTemporarySuffix;
  if (name.size() < 2 + tail || name[0] != '.') return {};
  const std::string_view suffix = name.substr(name.size() - kTemporarySuffix);
  if (name.substr(name.size() - tail, kTemporaryInfix.size()) != kTemporaryInfix ||
      suffix.find_first_not_of(kTemporaryChars) != std::string_view::npos) {
    return {};
  }
  return std::string(name.substr(1, name.size() - 1 - tail));
}

bool IsExistingNonFolder(std::string_view path) {
  try {
    return (GetAttr(path) & attribute::kDirectory) == 0;
  } catch (...) {
    return false;
  }
}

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

void native::CompareWithOriginal(
    const std::function<size_t()>& read_copy, char* block, size_t block_size,
    const std::function<size_t(char*, size_t, std::int64_t)>& read_original,
    const std::string& damaged, const std::string& src, const std::function<void()>& between) {
  std::vector<char> expected(block_size);
  std::int64_t offset = 0, stepped = 0;
  for (;;) {
    const size_t n = read_copy();
    const size_t want = n > 0 ? n : 1;  // at the end: is the original at its end too?
    const size_t m = read_original(expected.data(), want, offset);
    if (ReadBackHook() && n > 0) ReadBackHook()(offset, block, n);
    if (m != n || (n > 0 && std::memcmp(block, expected.data(), n) != 0)) {
      throw Failure(code::kDamagedCopy,
                    damaged + ": what was read back from the disk differs from " + src +
                        ". Please try again, or use another memory stick.");
    }
    if (n == 0) {
      if (between) between();
      return;
    }
    offset += static_cast<std::int64_t>(n);
    if (between && offset - stepped >= kCopyStep) {
      between();
      stepped = offset;
    }
  }
}

bool ReplaceFileThrough(std::string_view path, const std::function<bool(Handle file)>& write) {
  bool called = false;
  bool completed = false;
  std::exception_ptr thrown;
  try {
    native::ReplaceFileThrough(ResolvePath(path), [&](Handle file) {
      called = true;
      try {
        completed = write(file);
      } catch (...) {
        thrown = std::current_exception();
      }
      return completed;
    });
  } catch (const Failure&) {
    if (thrown) std::rethrow_exception(thrown);
    if (called && !completed) return false;
    throw;
  }
  return true;
}

}  // namespace tavrin::platform
