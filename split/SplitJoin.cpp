// Cutting a file into numbered pieces and joining the pieces back.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/characters.h"
#include "platform/failure.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/window.h"
#include "split/SplitModule.h"

namespace tavrin::SplitModule {

namespace {

using platform::Failure;
using platform::Handle;
using platform::INVALID_HANDLE_VALUE;
namespace code = platform::code;

constexpr char kSizeMessage[] =
    "The file you specfied is less than the size you specifed, aborting . ";
constexpr char kSplitErrorMessage[] =
    "This File Can Not Be Splitted \r\n Because This File is Corrupted or \r\n Can Not Found";
constexpr char kJoinErrorMessage[] =
    "This File Can Not Be Joined \r\n Because This File is Corrupted or \r\n Can Not Found";
constexpr char kErrorTitle[] = "Splitting Error";
constexpr int kLastPieceNumber = std::numeric_limits<std::int16_t>::max();

// Every file is opened for reading and writing, for this program alone, made when missing.
Handle OpenAlone(const std::string& path) {
  return platform::CreateFileA(path, platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
                               platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, 0);
}

void CloseIfOpen(Handle& h) {
  if (h != INVALID_HANDLE_VALUE) platform::CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
}

// The next block of the source. A failed read is a failure, never the end of the file.
std::uint32_t ReadBlock(Handle source, char* buffer, std::uint32_t size, const std::string& path) {
  std::uint32_t delivered = 0;
  if (!platform::ReadFile(source, buffer, size, &delivered, nullptr)) {
    throw Failure(code::kDeviceError, "Cannot read " + path + ": the disk reported an error");
  }
  return delivered;
}

// The file name box of the main window, which the split and the join tell about; none while
// no main window is open.
std::optional<platform::TextBox> MainFileNameBox() {
  const platform::Form* main = platform::OpenForm("frmMain");
  return main ? main->TextBoxNamed("txtFileName") : std::nullopt;
}

// The tool's own error box of a split or join, after the beep; the focus goes back to the
// file name box of the main window.
void ReportFailure(const char* message) {
  platform::Beep();
  platform::MsgBox(message, platform::style::kCritical, kErrorTitle);
  if (std::optional<platform::TextBox> box = MainFileNameBox()) box->SetFocus();
}

// The pieces of `path` numbered above `last` that are there, whatever the letter case of their
// names, as full paths. The folder is listed once: no look-up per number.
std::vector<std::string> PiecesAbove(std::string_view path, int last) {
  const std::string piece_one = platform::NativePath(PieceName(path, 1));
  const std::string prefix = platform::LastComponentOf(piece_one.substr(0, piece_one.size() - 1));
  const platform::Folder folder = platform::GetFolder(platform::ParentOf(piece_one));
  std::vector<std::string> found;
  for (const platform::FolderFile& file : folder.Files()) {
    const std::string& name = file.Name();
    // The number: up to five digits at the end, without a leading zero.
    std::size_t digits = 0;
    while (digits < name.size() && digits < 6 && name[name.size() - 1 - digits] >= '0' &&
           name[name.size() - 1 - digits] <= '9') {
      ++digits;
    }
    if (digits == 0 || digits > 5 || name[name.size() - digits] == '0') continue;
    const int n = std::stoi(name.substr(name.size() - digits));
    if (n <= last || n > kLastPieceNumber) continue;
    if (platform::SameIgnoringCase(name, prefix + std::to_string(n))) {
      found.push_back(folder.Path() + "/" + name);
    }
  }
  return found;
}

}  // namespace

std::string RebuiltSourcePath(std::string_view source) {
  // "/" is this system's own separator, but FileNameOfPath and WithTrailingBackslash take "\"
  // only: they get the path written with "\" so that folder and name meet at the same place.
  std::string text(source);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  const std::string name = FileNameOfPath(text);
  std::string folder;
  std::string unused;
  SplitPath(text, folder, unused);
  // A path whose only separator is its first one names a file in the root folder.
  if (folder.empty() && text.size() > 1 && text.front() == '\\' &&
      text.find('\\', 1) == std::string::npos) {
    folder = "\\";
  }
  return WithTrailingBackslash(folder) + name;
}

std::string PieceName(std::string_view path, int n) {
  return std::string(path) + " Disk " + std::to_string(n);
}

std::int16_t SplitFile(const std::string& source, platform::Label& status,
                       std::int32_t piece_size) {
  Handle input = INVALID_HANDLE_VALUE;
  try {
    status.SetCaption("");

    const double length = static_cast<double>(platform::FileLength(source));
    if (piece_size == 0) {
      throw Failure(code::kDivisionByZero, "Cannot cut " + source + " into pieces of 0 bytes");
    }
    if (length / piece_size < 1) {
      platform::MsgBox(kSizeMessage, platform::style::kInformation, "Tavrin");
      return 0;
    }

    const std::string rebuilt = RebuiltSourcePath(source);
    if (platform::FindOrdinaryFile("\\temp").empty()) platform::CreateDirectoryA("\\temp");
    platform::CloseHandle(OpenAlone(rebuilt));

    const auto size = static_cast<std::uint32_t>(piece_size);
    auto buffer = std::make_unique_for_overwrite<char[]>(size);
    int number = 1;

    input = OpenAlone(source);
    if (input == INVALID_HANDLE_VALUE) return 0;
    std::uint32_t delivered = ReadBlock(input, buffer.get(), size, source);
    while (delivered > 0) {
      const std::string name = PieceName(rebuilt, number);
      // An earlier piece of that number goes first: should this split stop here, a join then
      // meets a gap, never a mix of two splits.
      if (!platform::FindOrdinaryFile(name).empty()) platform::DeleteFile(name);
      // A piece takes its name only once it is whole on the disk: a piece cut short would
      // pass for the last piece of a shorter file.
      try {
        platform::ReplaceFileContents(name, std::string_view(buffer.get(), delivered));
      } catch (const Failure&) {
        CloseIfOpen(input);
        return 0;
      }

      delivered = ReadBlock(input, buffer.get(), size, source);
      // Piece numbers are 16-bit; the number goes up after the last piece too.
      if (number == kLastPieceNumber) {
        throw Failure(code::kOverflow,
                      "Cannot cut " + source + " into more than 32766 pieces: too many pieces");
      }
      ++number;
    }
    CloseIfOpen(input);
    // Pieces of an earlier, longer split would be joined after these ones.
    for (const std::string& stale : PiecesAbove(rebuilt, number - 1)) platform::DeleteFile(stale);
    platform::Beep();
    return 1;
  } catch (...) {
    CloseIfOpen(input);
    ReportFailure(kSplitErrorMessage);
    return 0;
  }
}

bool JoinFiles(const std::string& target, platform::Label& status) {
  Handle piece = INVALID_HANDLE_VALUE;
  // Where a failure stands: the target that cannot be written, or a piece that cannot be
  // opened or written out, ends the join without a message; any other failure gets the box.
  bool silent = false;
  try {
    status.SetCaption("");
    // Without piece 1 there is nothing to join: the target, which may be the very file the
    // pieces were cut from, stays as it is.
    if (platform::FindOrdinaryFile(PieceName(target, 1)).empty()) {
      throw Failure(code::kFileNotFound, "Cannot join the pieces of " + target + ": " +
                                             PieceName(target, 1) + " is missing");
    }

    // Piece 1 counts without a look; the run ends before the first number not found.
    int count = 1;
    for (int n = 2;; ++n) {
      if (n > kLastPieceNumber) {
        throw Failure(code::kOverflow,
                      "Cannot join the pieces of " + target + ": more than 32767 pieces");
      }
      if (platform::FindOrdinaryFile(PieceName(target, n)).empty()) break;
      count = n;
    }
    // A later piece after the missing one: the pieces are not all there.
    if (const std::vector<std::string> later = PiecesAbove(target, count); !later.empty()) {
      throw Failure(code::kFileNotFound, "Cannot join the pieces of " + target + ": " +
                                             PieceName(target, count + 1) + " is missing, but " +
                                             later.front() + " is there");
    }
    // Every piece but the last is as long as piece 1: a shorter one was cut short.
    std::vector<std::uint32_t> lengths;
    for (int n = 1; n <= count; ++n) {
      const std::string name = PieceName(target, n);
      const std::int64_t length = platform::FileLength(name);
      if (length > std::numeric_limits<std::int32_t>::max()) {
        throw Failure(code::kOverflow, "Cannot join " + name + ": the piece is larger than 2 GiB");
      }
      if (n > 1 && n < count && length < lengths.front()) {
        throw Failure(code::kDeviceError, "Cannot join " + name + ": it holds " +
                                              std::to_string(length) + " bytes, piece 1 holds " +
                                              std::to_string(lengths.front()));
      }
      lengths.push_back(static_cast<std::uint32_t>(length));
    }

    // The target is written to a temporary file beside it, which replaces it only when every
    // piece was read whole and written; until then an earlier target stays as it was.
    silent = true;
    const bool joined = platform::ReplaceFileThrough(target, [&](Handle output) {
      silent = false;
      std::unique_ptr<char[]> buffer;
      std::uint32_t capacity = 0;
      for (int n = 1; n <= count; ++n) {
        const std::string name = PieceName(target, n);
        const std::uint32_t size = lengths[static_cast<std::size_t>(n - 1)];
        // A buffer for this piece's length. One that is large enough already is used again:
        // memory still follows the largest piece, and a fresh buffer each time would cost the
        // system a cleared page for every page of every piece.
        if (size > capacity || !buffer) {
          buffer.reset();
          buffer = std::make_unique_for_overwrite<char[]>(size + 1);
          capacity = size;
        }

        piece = OpenAlone(name);
        if (piece == INVALID_HANDLE_VALUE) {
          silent = true;
          return false;
        }
        // The piece must deliver every byte counted and then end: anything less would write
        // garbage, anything more is a piece that changed since it was counted.
        std::uint32_t delivered = 0;
        std::uint32_t more = 0;
        if (!platform::ReadFile(piece, buffer.get(), size, &delivered, nullptr) ||
            delivered != size ||
            !platform::ReadFile(piece, buffer.get() + size, 1, &more, nullptr) || more != 0) {
          throw Failure(code::kDeviceError, "Cannot read " + name + ": it delivered " +
                                                std::to_string(delivered + more) + " of " +
                                                std::to_string(size) + " bytes");
        }
        std::uint32_t written = 0;
        // A target that did not reach the disk counts as a failed write, never as joined.
        if (!platform::WriteFile(output, buffer.get(), size, &written, nullptr) ||
            !platform::FlushFileBuffers(output)) {
          silent = true;
          return false;
        }
        CloseIfOpen(piece);
      }
      silent = true;  // what fails now is the target's own flush or rename
      return true;
    });
    CloseIfOpen(piece);
    if (!joined) return false;
    platform::Beep();
    const std::optional<platform::TextBox> box = MainFileNameBox();
    platform::MsgBox("The Files Have Successfully Been Joined in " + (box ? box->Text() : ""),
                     platform::style::kInformation, "Tavrin");
    return true;
  } catch (...) {
    CloseIfOpen(piece);
    if (silent) return false;
    ReportFailure(kJoinErrorMessage);
    return false;
  }
}

}  // namespace tavrin::SplitModule
