#pragma once
// Folders as the scripting object of Windows shows them: a folder and the files
// that lie directly in it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::platform {

// A file of a folder.
class FolderFile {
 public:
  explicit FolderFile(std::string name) : name_(std::move(name)) {}
  // The file's name without its folder.
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// An existing folder.
class Folder {
 public:
  explicit Folder(std::string native_path) : path_(std::move(native_path)) {}
  const std::string& Path() const { return path_; }
  // Every entry directly in the folder that is not a folder itself (subfolders are left out),
  // read now, sorted by name so that the order is the same on every run. A failure when the
  // folder cannot be read.
  std::vector<FolderFile> Files() const;

 private:
  std::string path_;
};

// The folder at `path` (a path as the tool writes it, resolved through ResolvePath). A failure
// with code kPathNotFound when nothing is there or it is not a folder.
Folder GetFolder(std::string_view path);

}  // namespace tavrin::platform
