// The zip program: `zip <archive> <file>` packs the file into a new archive of one entry.
//
// The archive is written to a temporary file beside it (".<name>.tmp-" and six characters),
// flushed to the disk and renamed over <archive> only when it is complete; on any failure no
// archive is written, the temporary file is removed, and one line on the error output says
// why. Exit status: 0 done, 1 the file cannot be packed, 2 the archive cannot be written,
// 3 the command line is wrong or memory ran out.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/processors.h"
#include "platform/runtime.h"
#include "zip/archive_writer.h"

namespace platform = tavrin::platform;
namespace zip = tavrin::zip;

namespace {

constexpr int kFileFailed = 1;
constexpr int kArchiveFailed = 2;
constexpr int kOtherFailure = 3;
constexpr int kLevel = 6;
constexpr std::size_t kBlockSize = 1 << 20;
constexpr unsigned kMostWorkers = 16;  // keeps memory under 64 MiB on machines of many cores
constexpr std::size_t kWriteStep = 4 << 20;

int Say(int status, const std::string& line) {
  std::fprintf(stderr, "zip: %s\n", line.c_str());
  return status;
}

zip::LocalTime LocalTimeOf(std::int64_t seconds) {
  zip::LocalTime t;
  const std::time_t time = static_cast<std::time_t>(seconds);
  if (const std::tm* tm = std::localtime(&time)) {
    t.year = tm->tm_year + 1900;
    t.month = tm->tm_mon + 1;
    t.day = tm->tm_mday;
    t.hour = tm->tm_hour;
    t.minute = tm->tm_min;
    t.second = tm->tm_sec;
  }
  return t;
}

class Input {
 public:
  explicit Input(platform::Handle h) : h_(h) {}
  ~Input() { platform::CloseHandle(h_); }
  platform::Handle Get() const { return h_; }

 private:
  platform::Handle h_;
};

int Pack(const std::string& archive, const std::string& file) {
  Input in(platform::CreateFileA(file, platform::GENERIC_READ,
                                 platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, nullptr,
                                 platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, 0));
  if (in.Get() == platform::INVALID_HANDLE_VALUE) {
    return Say(kFileFailed, "cannot open " + file + ": " + platform::LastErrorReason());
  }
  if (platform::GetFileType(in.Get()) != platform::FILE_TYPE_DISK) {
    return Say(kFileFailed, file + " is not an ordinary file");
  }
  std::int64_t length = 0, mtime = 0;
  if (!platform::GetFileSizeEx(in.Get(), &length) ||
      !platform::GetLastWriteTime(in.Get(), &mtime)) {
    return Say(kFileFailed, "cannot read " + file + ": " + platform::LastErrorReason());
  }

  const std::string target = platform::NativePath(archive);
  std::optional<platform::StagedFile> out;
  try {
    out.emplace(target, "cannot write the archive " + target);
  } catch (const platform::Failure& f) {
    return Say(kArchiveFailed, f.Description());
  }

  std::string read_error, write_error;
  zip::ReadInput read = [&](unsigned char* data, std::size_t size) -> std::int64_t {
    std::uint32_t got = 0;
    if (!platform::ReadFile(in.Get(), data, static_cast<std::uint32_t>(size), &got, nullptr)) {
      read_error = platform::LastErrorReason();
      return -1;
    }
    return got;
  };
  auto write_all = [&](const unsigned char* data, std::size_t size) {
    while (size > 0) {
      const std::uint32_t step = static_cast<std::uint32_t>(std::min<std::size_t>(size, 1u << 30));
      std::uint32_t written = 0;
      if (!platform::WriteFile(out->File(), data, step, &written, nullptr)) {
        write_error = platform::LastErrorReason();
        return false;
      }
      data += step;
      size -= step;
    }
    return true;
  };
  // The blocks go out in writes of a few MiB: the system then puts each on the disk while
  // the next is deflated, and the flush at the end waits for little more than the last.
  std::vector<unsigned char> pending;
  pending.reserve(kWriteStep);
  auto write_pending = [&] {
    const bool ok = write_all(pending.data(), pending.size());
    pending.clear();
    return ok;
  };
  zip::ArchiveOutput output;
  output.append = [&](const unsigned char* data, std::size_t size) {
    while (size > 0) {
      const std::size_t n = std::min(size, kWriteStep - pending.size());
      pending.insert(pending.end(), data, data + n);
      data += n;
      size -= n;
      if (pending.size() == kWriteStep && !write_pending()) return false;
    }
    return true;
  };
  output.rewrite_start = [&](const std::string& header) {
    if (!write_pending()) return false;
    if (!platform::SetFilePointerEx(out->File(), 0, nullptr, platform::FILE_BEGIN)) {
      write_error = platform::LastErrorReason();
      return false;
    }
    return write_all(reinterpret_cast<const unsigned char*>(header.data()), header.size());
  };

  zip::Entry entry;
  entry.name = zip::EntryName(file, true);
  entry.modified = LocalTimeOf(mtime);
  entry.unix_mtime = mtime;
  zip::DeflateOptions options;
  options.block_size = kBlockSize;
  options.level = kLevel;
  options.workers = std::min(platform::ProcessorCount(), kMostWorkers);

  int status = 0;
  std::string why;
  switch (zip::WriteArchive(entry, static_cast<std::uint64_t>(length), read, output, options)) {
    case zip::ArchiveOutcome::kDone:
      break;
    case zip::ArchiveOutcome::kReadFailed:
      status = kFileFailed, why = "cannot read " + file + " to the end: " + read_error;
      break;
    case zip::ArchiveOutcome::kWriteFailed:
      status = kArchiveFailed, why = "cannot write the archive " + target + ": " + write_error;
      break;
    case zip::ArchiveOutcome::kOutOfMemory:
      status = kOtherFailure, why = "not enough memory to pack " + file;
      break;
    case zip::ArchiveOutcome::kDeflateFailed:
      status = kOtherFailure, why = "the deflate of " + file + " does not read back";
      break;
    case zip::ArchiveOutcome::kGrewPastLimit:
      status = kFileFailed, why = file + " grew past 4 GiB while it was packed";
      break;
  }
  if (status != 0) return Say(status, why);  // the temporary file goes with `out`
  try {
    out->Finish();
    out->Commit();
  } catch (const platform::Failure& f) {
    return Say(kArchiveFailed, f.Description());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (args.size() != 3) return Say(kOtherFailure, "usage: zip <archive> <file>");
  return Pack(args[1], args[2]);
}
