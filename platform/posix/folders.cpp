/*
 * Turns a path into a folder object once it is known to exist, then lists its entries other than
 * folders, read afresh on each call.
 */
#include "platform/folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/failure.h"
#include "platform/paths.h"

namespace tavrin::platform {

namespace fs = std::filesystem;

Folder GetFolder(std::string_view path) {
  const std::string native = ResolvePath(path);
  std::error_code ec;
  if (native.empty() || !fs::is_directory(native, ec)) {
    throw Failure(code::kPathNotFound,
                  "Cannot open the folder " + native + ": there is no such folder");
  }
  return Folder(native);
}

std::vector<FolderFile> Folder::Files() const {
  std::vector<FolderFile> files;
  std::error_code ec;
  fs::directory_iterator it(path_, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so an entry that cannot be examined does not end the listing.
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;  // a link to a folder counts as a folder
    files.emplace_back(it->path().filename().string());
  }
  // A failed open or step also ends the loop; throwing here keeps a partial list from passing as
  // complete.
  if (ec) ThrowSystemError(ec.value(), "Cannot read the folder " + path_);
  // Directory iteration has no set order.
  std::sort(files.begin(), files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.Name() < b.Name(); });
  return files;
}

}  // namespace tavrin::platform
