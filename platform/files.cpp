#include <exception>
#include <random>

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

bool SameState(const FileState& a, const FileState& b) {
  return a.exists == b.exists && a.length == b.length && a.modified_ns == b.modified_ns &&
         a.changed_ns == b.changed_ns && a.device == b.device && a.inode == b.inode;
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
