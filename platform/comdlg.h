#pragma once
// The open and save file dialogs, filled in and read back through one record.

#include <cstdint>
#include <string>

namespace tavrin::platform {

// A window handle: a plain 32-bit number that names a windowed control (see winstyle.h).
using HWND = std::int32_t;

// Flags of the record.
constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x00000002;  // save: ask before replacing a file
constexpr std::uint32_t OFN_HIDEREADONLY = 0x00000004;     // no read-only check box (none here)
constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x00000800;    // the chosen file's folder must exist
constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x00001000;    // open: the chosen file must exist

// The size the record declares for itself in lStructSize: its form without later additions.
constexpr std::uint32_t kOpenFileNameSize = 76;

// Texts are UTF-8. A text buffer of n characters (nMaxFile, nMaxFileTitle) has room for n
// characters of up to 4 bytes each: FileDialogBufferBytes(n) bytes.
struct OPENFILENAMEA {
  std::uint32_t lStructSize;
  HWND hwndOwner;                // the owning window, or 0
  std::intptr_t hInstance;       // not used
  const char* lpstrFilter;       // pairs of texts, each ended by NUL: a description and its
                                 // patterns ("*.zip;*.z01"); an empty text ends the list
  char* lpstrCustomFilter;       // not used
  std::uint32_t nMaxCustFilter;  // not used
  std::uint32_t nFilterIndex;    // the pair selected first, counted from 1
  char* lpstrFile;               // in: the name offered; out: the chosen path, NUL-ended
  std::uint32_t nMaxFile;        // characters of lpstrFile, its NUL included
  char* lpstrFileTitle;          // out: the chosen name without its folder, NUL-ended; may be null
  std::uint32_t nMaxFileTitle;   // characters of lpstrFileTitle
  const char* lpstrInitialDir;   // the folder shown first; may be null
  const char* lpstrTitle;        // the dialog's title; null or empty for the usual one
  std::uint32_t Flags;
  std::uint16_t nFileOffset;     // out: where the name starts in lpstrFile, in characters
  std::uint16_t nFileExtension;  // out: where the extension starts, 0 when there is none
  const char* lpstrDefExt;       // extension added to a name typed without one; may be null
  std::int32_t lCustData;        // not used
  void* lpfnHook;                // not used
  const char* lpTemplateName;    // not used
};

constexpr std::uint32_t FileDialogBufferBytes(std::uint32_t characters) { return 4 * characters; }

// Show the open or save dialog, modal, and return when the user closes it: nonzero when a file
// was chosen and written into lpstrFile, 0 when the dialog was cancelled or the chosen path
// does not fit into nMaxFile characters (lpstrFile is then left as it was).
std::int32_t GetOpenFileNameA(OPENFILENAMEA* record);
std::int32_t GetSaveFileNameA(OPENFILENAMEA* record);

// For the dialogs' implementations: the text in a buffer of `characters` characters, up to its
// first NUL and at most that many; and the chosen path written back into the record (lpstrFile,
// nFileOffset, nFileExtension, lpstrFileTitle), giving 1, or 0 with lpstrFile as it was when
// the path does not fit into nMaxFile characters.
std::string FileDialogBufferText(const char* buffer, std::uint32_t characters);
std::int32_t SetChosenFile(OPENFILENAMEA* record, const std::string& path);

}  // namespace tavrin::platform
