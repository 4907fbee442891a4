#pragma once
// SplitModule: path texts taken apart, a file cut into numbered pieces and joined back, and the
// open/save file dialog.
//
// The path routines work on the text as given and never touch the disk, except that SplitPath
// asks for the current folder. Each keeps its own rule of what separates the parts of a path:
// IsPathSeparator, SplitPath and ExtensionOf take "\" and "/", FileNameOfPath and
// WithTrailingBackslash take "\" only.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/comdlg.h"
#include "platform/window.h"

namespace tavrin::SplitModule {

// True when the whole text is exactly "\" or exactly "/".
bool IsPathSeparator(std::string_view text);

// The text with a "\" after it unless it already ends in "\"; the empty text stays empty.
std::string WithTrailingBackslash(std::string_view text);

// The characters after the last "\", or the whole text when there is none.
std::string FileNameOfPath(std::string_view path);

// The characters after the last "." of the last component ("\" or "/" ends it), or the empty
// text. Throws platform::Failure (code kOverflow) for a text of more than 32,767 characters.
std::string ExtensionOf(std::string_view path);

// Splits at the last "\" or "/": `folder` gets what stands before it, `name` what follows.
// Without a separator, `folder` becomes the current folder and `name` the whole path. When the
// path ends in a separator, neither is written. Throws platform::Failure (code
// kInvalidArgument) for the empty path, writing neither.
void SplitPath(std::string_view path, std::string& folder, std::string& name);

// The path of the file that SplitFile cuts, rebuilt from its folder and its file name; the
// pieces are named after it. It names the source itself for "\" and "/" paths alike.
std::string RebuiltSourcePath(std::string_view source);

// The name of piece n of `path`: `path` + " Disk " + n. SplitFile names the pieces of its
// (rebuilt) source this way, JoinFiles looks for the pieces of its target this way.
std::string PieceName(std::string_view path, int n);

// Cuts `source` into pieces of `piece_size` bytes (the last one holds the rest), each written
// whole and flushed to the disk, and leaves the source unchanged. Clears the caption of
// `status`. Gives 1 when every piece was written and 0 otherwise. A source shorter than one
// piece gets an information box; a source that is missing or cannot be read, a piece size of
// 0 or more than 32,766 pieces get the beep and the "Splitting Error" box, and the keyboard
// focus goes to the main window's file name box. Pieces written before a failure stay. A split
// that works removes the pieces of the same path numbered above its last one, left by an
// earlier split into more pieces, so that a join never takes them in.
std::int16_t SplitFile(const std::string& source, platform::Label& status, std::int32_t piece_size);

// Rebuilds `target` from its pieces 1, 2, ... up to the last one before the first missing
// number. The pieces are written to a temporary file beside the target, which replaces it only
// when every piece was read whole; after any failure the target is as it was. Clears the
// caption of `status`. Gives true, after the beep and a box naming the main window's file
// name, when every piece was appended; false otherwise. A missing piece 1, a gap (a piece
// missing while a later one is there), a piece before the last that is shorter than piece 1,
// a piece that cannot be read whole or more than 32,767 pieces get the beep and the "Splitting
// Error" box, and the keyboard focus goes to the main window's file name box. A target that
// cannot be written, a piece that cannot be opened and a failed write end without a message.
bool JoinFiles(const std::string& target, platform::Label& status);

// Shows the open dialog (mode 1) or the save dialog (any other mode) owned by `owner` and gives
// the chosen path, or the empty text when the user cancelled. The open dialog takes only an
// existing file; the save dialog asks before an existing file is replaced; in both the folder
// must exist. `filter` is the record's filter list, passed unchanged. Throws platform::Failure
// (code kInvalidArgument) before any dialog for an initial name of more than 255 characters.
std::string ShowFileDialog(platform::HWND owner, std::int16_t mode, const std::string& title,
                           const std::string& initial_name, const std::string& filter,
                           const std::string& initial_folder, const std::string& default_extension);

}  // namespace tavrin::SplitModule
