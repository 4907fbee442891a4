// Fuzz target: the INI reader over arbitrary file bytes, their encoding both ways, and a write
// into such a file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/encodings.h"
#include "settings/INIClass.h"

namespace {
// The folder of the file under test, removed when the process ends. Kept on the heap so that
// it outlives every exit handler.
const std::string& Folder() {
  static const std::string* folder = [] {
    // A memory-backed folder where there is one: every write is flushed to the disk.
    std::string tmpl = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    tmpl += "/tavrin-fuzz-ini-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    auto* made = new std::string(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return made;
  }();
  return *folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string file = Folder() + "/backup.ini";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  // Whatever its encoding, a file comes back byte for byte through its text.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (tavrin::platform::EncodeFileText(tavrin::platform::DecodeFileText(bytes)) != bytes) {
    std::abort();
  }

  tavrin::INIClass ini;
  ini.FileName = file;
  (void)ini.ReadKey("Setup", "Database");
  (void)ini.ReadKey("setup", "LocationBackup");
  const std::string names = ini.SectionNames();
  (void)ini.SectionKeys("Setup");
  // Every section the reader found can be listed and read back.
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    const std::string section = names.substr(start, end - start);
    const std::string keys = ini.SectionKeys(section);
    (void)ini.ReadKey(section, keys.substr(0, keys.find(' ')));
    start = end + 1;
  }
  // A write keeps the file readable, and the value written is the value read.
  if (ini.WriteKey("Setup", "Database", "/home/staff/daten.mde") != 0) {
    if (ini.ReadKey("Setup", "Database") != "/home/staff/daten.mde") std::abort();
  }
  return 0;
}
