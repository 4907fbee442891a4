// The file dialog: one record filled in, the open or the save dialog shown with it.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/characters.h"
#include "platform/comdlg.h"
#include "platform/failure.h"
#include "split/SplitModule.h"

namespace tavrin::SplitModule {

namespace {
constexpr std::uint32_t kBufferCharacters = 255;
constexpr std::uint32_t kOpenFlags =
    platform::OFN_FILEMUSTEXIST | platform::OFN_PATHMUSTEXIST | platform::OFN_HIDEREADONLY;
constexpr std::uint32_t kSaveFlags =
    platform::OFN_OVERWRITEPROMPT | platform::OFN_PATHMUSTEXIST | platform::OFN_HIDEREADONLY;
}  // namespace

std::string ShowFileDialog(platform::HWND owner, std::int16_t mode, const std::string& title,
                           const std::string& initial_name, const std::string& filter,
                           const std::string& initial_folder,
                           const std::string& default_extension) {
  // Must come before the copy into the buffer, which is sized for this many characters. A name of
  // exactly 255 characters still passes.
  if (platform::CountCharacters(initial_name) > kBufferCharacters) {
    throw platform::Failure(platform::code::kInvalidArgument,
                            "The file name offered to the file dialog is longer than " +
                                std::to_string(kBufferCharacters) + " characters");
  }
  // The initial name, then NUL characters up to the buffer's full length.
  std::vector<char> file(platform::FileDialogBufferBytes(kBufferCharacters), '\0');
  std::memcpy(file.data(), initial_name.data(), initial_name.size());
  std::vector<char> file_title(platform::FileDialogBufferBytes(kBufferCharacters), '\0');
  // The filter list as given; the two NULs after it end the list wherever the text stops.
  const std::string filter_list = filter + std::string(2, '\0');

  // The record only borrows its texts and buffers. They are locals and parameters of this
  // function, so they stay alive until the dialog call returns.
  platform::OPENFILENAMEA record{};
  record.lStructSize = platform::kOpenFileNameSize;
  record.hwndOwner = owner;
  record.hInstance = 0;
  // The string holds any NULs inside the filter, so the pointer reaches the whole list and not
  // just its first entry.
  record.lpstrFilter = filter_list.c_str();
  record.lpstrCustomFilter = nullptr;
  record.nMaxCustFilter = 0;
  record.nFilterIndex = 1;
  record.lpstrFile = file.data();
  // This limit counts characters, while the vector behind it is sized in bytes by
  // FileDialogBufferBytes; changing kBufferCharacters moves both.
  record.nMaxFile = kBufferCharacters;
  record.lpstrFileTitle = file_title.data();
  record.nMaxFileTitle = kBufferCharacters;
  record.lpstrInitialDir = initial_folder.c_str();
  record.lpstrTitle = title.c_str();
  // Any mode but 1 means save. The call below repeats this test, and the two must agree, or a
  // dialog would run with the other one's flags.
  record.Flags = mode == 1 ? kOpenFlags : kSaveFlags;
  record.nFileOffset = 0;
  record.nFileExtension = 0;
  record.lpstrDefExt = default_extension.c_str();
  record.lCustData = 0;
  record.lpfnHook = nullptr;
  record.lpTemplateName = nullptr;

  const std::int32_t chosen =
      mode == 1 ? platform::GetOpenFileNameA(&record) : platform::GetSaveFileNameA(&record);
  // Returns before the buffer is read: it still holds the initial name, which would otherwise pass
  // for a choice.
  if (chosen == 0) return {};
  // The path ends at the first NUL. Should there be none, find gives the end of the buffer and the
  // whole buffer is taken, without reading past it.
  return std::string(file.begin(), std::find(file.begin(), file.end(), '\0'));
}

}  // namespace tavrin::SplitModule
