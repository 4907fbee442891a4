// The path routines. Every separator is a single byte, so walking bytes from the end finds the
// same places as walking characters; only the length limit counts characters.

#include <string>

#include "platform/characters.h"
#include "platform/failure.h"
#include "platform/runtime.h"
#include "split/SplitModule.h"

namespace tavrin::SplitModule {

namespace {
bool IsSeparatorChar(char c) { return c == '\\' || c == '/'; }
}  // namespace

bool IsPathSeparator(std::string_view text) { return text == "\\" || text == "/"; }

std::string WithTrailingBackslash(std::string_view text) {
  if (text.empty() || text.back() == '\\') return std::string(text);
  return std::string(text) + "\\";
}

std::string FileNameOfPath(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtensionOf(std::string_view path) {
  // The walk counts its position in 16 bits.
  if (platform::CountCharacters(path) > 32767) {
    throw platform::Failure(platform::code::kOverflow,
                            "Cannot take the extension of a path of more than 32767 characters");
  }
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return std::string(path.substr(i));
    if (IsSeparatorChar(c)) break;
  }
  return {};
}

void SplitPath(std::string_view path, std::string& folder, std::string& name) {
  if (path.empty()) {
    throw platform::Failure(platform::code::kInvalidArgument,
                            "Cannot split an empty path into folder and name");
  }
  size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path.substr(i - 1, 1))) --i;
  if (i == path.size()) return;  // ends in a separator: nothing written
  if (i == 0) {
    folder = platform::CurrentFolder();
    name = std::string(path);
    return;
  }
  folder = std::string(path.substr(0, i - 1));
  name = std::string(path.substr(i));
}

}  // namespace tavrin::SplitModule
