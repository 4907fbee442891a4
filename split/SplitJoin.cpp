// Cutting a file into numbered pieces and joining the pieces back.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "app/window_access.h"
#include "platform/controls.h"
#include "platform/failure.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/runtime.h"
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

// The tool's own error box of a split or join, after the beep; the focus goes back to the
// file name box of the main window.
void ReportFailure(const char* message) {
  platform::Beep();
  platform::MsgBox(message, platform::style::kCritical, kErrorTitle);
  app::FocusMainFileName();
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

std::int16_t SplitFile(const std::string& source, QLabel& status, std::int32_t piece_size) {
  Handle input = INVALID_HANDLE_VALUE;
  Handle piece = INVALID_HANDLE_VALUE;
  try {
    platform::SetCaption(status, "");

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
      if (!platform::FindOrdinaryFile(name).empty()) platform::DeleteFile(name);
      piece = OpenAlone(name);
      if (piece == INVALID_HANDLE_VALUE) {
        CloseIfOpen(input);
        return 0;
      }
      std::uint32_t written = 0;
      if (!platform::WriteFile(piece, buffer.get(), delivered, &written, nullptr)) {
        CloseIfOpen(piece);
        CloseIfOpen(input);
        return 0;
      }
      // A piece that did not reach the disk counts as a failed write.
      if (!platform::FlushFileBuffers(piece)) {
        CloseIfOpen(piece);
        CloseIfOpen(input);
        return 0;
      }
      CloseIfOpen(piece);

      delivered = ReadBlock(input, buffer.get(), size, source);
      // Piece numbers are 16-bit; the number goes up after the last piece too.
      if (number == kLastPieceNumber) {
        throw Failure(code::kOverflow,
                      "Cannot cut " + source + " into more than 32766 pieces: too many pieces");
      }
      ++number;
    }
    CloseIfOpen(input);
    platform::Beep();
    return 1;
  } catch (...) {
    CloseIfOpen(piece);
    CloseIfOpen(input);
    ReportFailure(kSplitErrorMessage);
    return 0;
  }
}

bool JoinFiles(const std::string& target, QLabel& status) {
  Handle output = INVALID_HANDLE_VALUE;
  Handle piece = INVALID_HANDLE_VALUE;
  try {
    platform::SetCaption(status, "");
    // Without piece 1 there is nothing to join: the target, which may be the very file the
    // pieces were cut from, stays as it is.
    if (platform::FindOrdinaryFile(PieceName(target, 1)).empty()) {
      throw Failure(code::kFileNotFound, "Cannot join the pieces of " + target + ": " +
                                             PieceName(target, 1) + " is missing");
    }
    if (!platform::FindOrdinaryFile(target).empty()) platform::DeleteFile(target);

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

    output = OpenAlone(target);
    if (output == INVALID_HANDLE_VALUE) return false;

    std::unique_ptr<char[]> buffer;
    std::uint32_t capacity = 0;
    for (int n = 1; n <= count; ++n) {
      const std::string name = PieceName(target, n);
      const std::int64_t length = platform::FileLength(name);
      if (length > std::numeric_limits<std::int32_t>::max()) {
        throw Failure(code::kOverflow, "Cannot join " + name + ": the piece is larger than 2 GiB");
      }
      const auto size = static_cast<std::uint32_t>(length);
      // A buffer for this piece's length. One that is large enough already is used again:
      // memory still follows the largest piece, and a fresh buffer each time would cost the
      // system a cleared page for every page of every piece.
      if (size > capacity || !buffer) {
        buffer.reset();
        buffer = std::make_unique_for_overwrite<char[]>(size);
        capacity = size;
      }

      piece = OpenAlone(name);
      if (piece == INVALID_HANDLE_VALUE) {
        CloseIfOpen(output);
        return false;
      }
      // The piece must deliver every byte counted: anything less would write garbage.
      std::uint32_t delivered = 0;
      if (!platform::ReadFile(piece, buffer.get(), size, &delivered, nullptr) ||
          delivered != size) {
        throw Failure(code::kDeviceError, "Cannot read " + name + ": it delivered " +
                                              std::to_string(delivered) + " of " +
                                              std::to_string(size) + " bytes");
      }
      std::uint32_t written = 0;
      if (!platform::WriteFile(output, buffer.get(), size, &written, nullptr)) {
        CloseIfOpen(piece);
        CloseIfOpen(output);
        return false;
      }
      // A target that did not reach the disk counts as a failed write, never as joined.
      if (!platform::FlushFileBuffers(output)) {
        CloseIfOpen(piece);
        CloseIfOpen(output);
        return false;
      }
      CloseIfOpen(piece);
    }
    CloseIfOpen(output);
    platform::Beep();
    platform::MsgBox("The Files Have Successfully Been Joined in " + app::MainFileNameText(),
                     platform::style::kInformation, "Tavrin");
    return true;
  } catch (...) {
    CloseIfOpen(piece);
    CloseIfOpen(output);
    ReportFailure(kJoinErrorMessage);
    return false;
  }
}

}  // namespace tavrin::SplitModule
