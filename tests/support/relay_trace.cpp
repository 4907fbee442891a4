// The file calls of a Windows program under Wine, from Wine's relay log: each call of an
// included function is a line "PID:TID:Call KERNEL32.Name(arguments) ret=..." and, when it
// returns, "PID:TID:Ret  KERNEL32.Name() retval=VALUE ret=...".

#include "platform/win32/windows_api.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/syscall_trace.h"

namespace tavrin::testing {

namespace {

constexpr char kMarkFolder[] = "C:\\tavrin-trace-mark\\";

std::wstring Wide(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

void AppendUtf8(std::string& out, unsigned c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The arguments of "Name(a,b,...)" as the log wrote them, split at the commas outside strings.
std::vector<std::string> Arguments(const std::string& text) {
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted && c == '\\' && i + 1 < text.size()) {
      arg += text.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      args.push_back(arg);
      arg.clear();
      continue;
    }
    arg.push_back(c);
  }
  args.push_back(arg);
  return args;
}

// The text of an argument "ADDRESS L"text"" in UTF-8, its escapes undone; empty for any other.
std::string TextOf(const std::string& arg) {
  const size_t open = arg.find("L\"");
  const size_t close = arg.rfind('"');
  if (open == std::string::npos || close <= open + 1) return {};
  std::string out;
  for (size_t i = open + 2; i < close; ++i) {
    if (arg[i] != '\\' || i + 1 >= close) {
      out.push_back(arg[i]);
      continue;
    }
    const char e = arg[++i];
    if (e == 'x' || e == 'u') {
      unsigned c = 0;
      for (int digits = 0;
           digits < 4 && i + 1 < close && std::isxdigit(static_cast<unsigned char>(arg[i + 1]));
           ++digits) {
        c = c * 16 + static_cast<unsigned>(std::stoi(std::string(1, arg[++i]), nullptr, 16));
      }
      AppendUtf8(out, c);
    } else if (e == 'n') {
      out.push_back('\n');
    } else if (e == 't') {
      out.push_back('\t');
    } else {
      out.push_back(e);
    }
  }
  return out;
}

std::uint64_t Number(const std::string& hex) {
  try {
    return std::stoull(hex, nullptr, 16);
  } catch (...) {
    return 0;
  }
}

// The low 32 bits of an argument: the log shows what the register held.
std::uint32_t Word(const std::string& hex) { return static_cast<std::uint32_t>(Number(hex)); }

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

namespace {

// `path` ("/" between its components) in the letter case its folders and file are stored in,
// as far as they exist: the file system takes a name in any case, and the calls name a file
// as the caller spelled it.
std::string StoredCase(const std::string& path) {
  static std::map<std::string, std::string> known;  // a path as spelled -> as stored
  if (const auto it = known.find(path); it != known.end()) return it->second;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  // The drive is named by its capital letter.
  const std::string folder =
      slash == 2 && path[1] == ':'
          ? std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) +
                ":"
          : StoredCase(path.substr(0, slash));
  if (slash + 1 == path.size()) return folder + "/";
  std::string name = path.substr(slash + 1);
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileW(Wide(folder + "\\" + name).c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    ::FindClose(h);
    const std::wstring stored = found.cFileName;
    std::string utf8(stored.size() * 3, '\0');
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, stored.data(), static_cast<int>(stored.size()),
                              utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (!utf8.empty()) name = utf8;
  }
  const std::string out = folder + "/" + name;
  // Only what exists keeps its case for later; a name still to be made is looked up again.
  if (h != INVALID_HANDLE_VALUE) known[path] = out;
  return out;
}

}  // namespace

std::string TracedPath(const std::string& path) {
  std::string out = path.starts_with("\\\\?\\") ? path.substr(4) : path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  while (out.size() > 3 && out.back() == '/') out.pop_back();
  return StoredCase(out);
}

void MarkTrace(const std::string& name) {
  const HANDLE h = ::CreateFileW(Wide(kMarkFolder + name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
}

std::vector<TracedCall> ReadRelayLog(const std::string& log) {
  using Op = TracedCall::Op;
  std::ifstream in(std::filesystem::path(std::u8string(log.begin(), log.end())));
  struct Begun {
    std::string name;
    std::vector<std::string> args;
    size_t line;
    std::string file;  // what the handle of a write or a flush named as the call began
  };
  std::map<std::string, Begun> begun;                                 // by "PID:TID"
  std::map<std::pair<std::string, std::uint64_t>, std::string> open;  // (PID, handle) -> path
  std::vector<TracedCall> calls;
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    // "PID:TID:Call KERNEL32.Name(...)" or "PID:TID:Ret  KERNEL32.Name() retval=..."
    const size_t second = line.find(':', line.find(':') + 1);
    if (second == std::string::npos) continue;
    const std::string thread = line.substr(0, second);
    const std::string pid = line.substr(0, line.find(':'));
    const std::string rest = line.substr(second + 1);
    const bool call = rest.starts_with("Call ");
    if (!call && !rest.starts_with("Ret  ")) continue;
    const size_t dot = rest.find('.'), paren = rest.find('(');
    if (dot == std::string::npos || paren == std::string::npos || dot > paren) continue;
    const std::string module = rest.substr(5, dot - 5);
    if (module != "KERNEL32" && module != "kernelbase" && module != "kernel32") continue;
    const std::string name = rest.substr(dot + 1, paren - dot - 1);
    if (call) {
      const size_t close = rest.rfind(") ret=");
      if (close == std::string::npos || close < paren) continue;
      Begun b{name, Arguments(rest.substr(paren + 1, close - paren - 1)), number, {}};
      // The threads' lines interleave: a handle closed on one thread may be given again to a
      // file another thread opens before the close's return is logged. So a handle is let go
      // as its close begins, and a handle's file is taken as the call that uses it begins.
      const std::pair<std::string, std::uint64_t> handle{pid, Number(b.args[0])};
      if (name == "CloseHandle") {
        open.erase(handle);
      } else if (const auto file = open.find(handle);
                 (name == "WriteFile" || name == "FlushFileBuffers") && file != open.end()) {
        b.file = file->second;
      }
      begun[thread] = std::move(b);
      continue;
    }
    const auto it = begun.find(thread);
    if (it == begun.end() || it->second.name != name) continue;
    const Begun b = std::move(it->second);
    begun.erase(it);
    const size_t at = rest.find("retval=");
    if (at == std::string::npos) continue;
    const std::uint64_t value = Number(rest.substr(at + 7, rest.find(' ', at) - at - 7));
    const auto arg = [&](size_t i) { return i < b.args.size() ? b.args[i] : std::string(); };
    TracedCall c{};
    c.start = b.line;
    c.end = number;
    if (name == "CreateFileW") {
      const std::string path = TextOf(arg(0));
      if (path.starts_with(kMarkFolder)) {
        c.op = Op::kMark;
        c.path = path.substr(sizeof kMarkFolder - 1);
        calls.push_back(c);
        continue;
      }
      if (value == 0xFFFFFFFFull || value == ~0ull) continue;
      const std::uint32_t access = Word(arg(1)), disposition = Word(arg(4));
      c.op = Op::kOpen;
      c.path = TracedPath(path);
      c.writing =
          (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
      c.creates =
          disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
      c.truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
      open[{pid, value}] = c.path;
    } else if (name == "WriteFile" || name == "FlushFileBuffers") {
      if (value == 0 || b.file.empty()) continue;
      c.op = name == "WriteFile" ? Op::kWrite : Op::kFlush;
      c.path = b.file;
      // A write to a file writes all it is given; the log shows that count, not the result.
      if (c.op == Op::kWrite) c.bytes = Word(arg(2));
    } else if (name == "MoveFileExW") {
      if (value == 0) continue;
      c.op = Op::kRename;
      c.path = TracedPath(TextOf(arg(0)));
      c.target = TracedPath(TextOf(arg(1)));
      c.line = name + " " + c.path + " -> " + c.target;
      // Written through, the rename is on the disk, its folder's entry with it, on return: a
      // rename as the call begins, and a flush of its folder as it returns.
      const bool through = (Word(arg(2)) & MOVEFILE_WRITE_THROUGH) != 0;
      if (through) c.end = c.start;
      calls.push_back(c);
      if (!through) continue;
      c = TracedCall{};
      c.op = Op::kFlush;
      c.path = FolderOf(calls.back().target);
      c.start = c.end = number;
      c.line = "MoveFileExW written through: " + c.path;
    } else if (name == "DeleteFileW" && value != 0) {
      c.op = Op::kUnlink;
      c.path = TracedPath(TextOf(arg(0)));
    } else if (name == "CreateDirectoryW" && value != 0) {
      c.op = Op::kMakeFolder;
      c.path = TracedPath(TextOf(arg(0)));
    } else {
      continue;
    }
    if (c.line.empty()) c.line = name + " " + c.path;
    calls.push_back(std::move(c));
  }
  return calls;
}

int RunSharingErrorOutput(const std::vector<std::string>& argv, int seconds) {
  std::wstring command;
  for (const std::string& a : argv) {
    if (!command.empty()) command += L' ';
    command += L'"' + Wide(a) + L'"';
  }
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  DWORD err = 0;
  if (!tavrin::platform::win32::CreateProcessTrying(nullptr, command, TRUE, 0, start, process,
                                                    &err)) {
    return -1;
  }
  ::CloseHandle(process.hThread);
  DWORD code = 0;
  const bool ended = ::WaitForSingleObject(process.hProcess, seconds * 1000) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(process.hProcess, &code);
  if (!ended) ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

}  // namespace tavrin::testing
