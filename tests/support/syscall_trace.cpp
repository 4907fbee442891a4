/*
 * Runs a program under strace and turns the log into a list of TracedCall records that tests can
 * examine. RunTraced builds the command, Run starts it and waits, and ReadTrace then takes the log
 * line by line: it joins calls that were logged in two halves, Parse splits each into name,
 * arguments and result, and CallOf keeps those that matter and gives them absolute paths. The
 * parsing depends on the strace options RunTraced passes, so the two must change together.
 * MarkTrace, called inside the traced program, leaves named points in the same log, so that calls
 * can be placed before or after them.
 */
#include "tests/support/syscall_trace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

// POSIX leaves it to the program to declare this variable; no header is bound to do so.
extern char** environ;

namespace tavrin::testing {

namespace {

// MarkTrace puts this before a mark's name and CallOf recognises marks by it, so both must use the
// same text, final slash included.
constexpr char kMarkFolder[] = "/tavrin-trace-mark/";

// Every call that names, writes, flushes or removes a file, and the look-ups that carry marks.
constexpr char kTraced[] =
    "trace=open,openat,openat2,creat,"
    "write,lseek,pwrite64,writev,pwritev,pwritev2,ftruncate,truncate,fallocate,copy_file_range,"
    "sendfile,fsync,fdatasync,sync,syncfs,sync_file_range,"
    "rename,renameat,renameat2,link,linkat,unlink,unlinkat,rmdir,mkdir,mkdirat,"
    "access,faccessat,faccessat2";

// Starts `argv` with `environment` added, its output to `log`; gives its exit status, or -1.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::string& log) {
  // Keyed by variable name, so an entry of `environment` replaces the inherited one instead of
  // standing beside it; of two entries with the same name the later wins.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    vars[var.substr(0, var.find('='))] = var;
  }
  for (const std::string& var : environment) vars[var.substr(0, var.find('='))] = var;
  std::vector<char*> env, args;
  // The pointers lead into the strings held by `vars`, which must stay unchanged until the spawn
  // below. The null pointer that follows ends the list, as it does for the arguments.
  for (auto& [name, var] : vars) env.push_back(var.data());
  env.push_back(nullptr);
  // The spawn call wants pointers to non-const characters, which the caller's const strings cannot
  // give.
  std::vector<std::string> argv_copy = argv;
  for (std::string& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order they were added: descriptor 1 must already be the log when 2 is
  // made a copy of it. Sharing one open file also keeps the two outputs from overwriting each
  // other.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal that interrupts the wait is no end of the child, so the wait starts again.
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal has no exit status and gives -1, the same as one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A call's name, its arguments as the trace wrote them, and what it gave.
struct Parsed {
  std::string name;
  std::vector<std::string> args;
  // Everything after " = ", so a failure keeps its explanation ("-1 ENOENT ...") and an open its
  // path ("4</tmp/a>").
  std::string result;
};

// Splits "name(arg, arg, ...) = result" at its top-level commas; nullopt for any other line.
std::optional<Parsed> Parse(const std::string& text) {
  const size_t open = text.find('(');
  if (open == std::string::npos || open == 0) return std::nullopt;
  Parsed p;
  p.name = text.substr(0, open);
  for (char c : p.name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return std::nullopt;
  }
  // Commas inside brackets belong to their argument: writev(3</tmp/a>, [{iov_base="\x61",
  // iov_len=1}], 1) gives three arguments, since the depth is 2 at the comma within the braces.
  int depth = 0;
  bool quoted = false;
  std::string arg;
  size_t i = open + 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      arg.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        arg.push_back(text[++i]);
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      // A path strace adds to a descriptor: everything up to its '>' belongs to it.
      const size_t close = text.find('>', i);
      if (close == std::string::npos) return std::nullopt;
      arg += text.substr(i, close + 1 - i);
      i = close;
      continue;
    } else if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']') {
      // Stops on the call's own closing bracket and leaves `i` there, so the search for " = "
      // below cannot hit one inside an argument.
      if (depth == 0 && c == ')') break;
      --depth;
    } else if (c == ',' && depth == 0) {
      p.args.push_back(arg);
      arg.clear();
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    arg.push_back(c);
  }
  if (i >= text.size()) return std::nullopt;
  // A call such as sync() has no arguments at all, not one empty argument.
  if (!arg.empty() || !p.args.empty()) p.args.push_back(arg);
  const size_t equals = text.find(" = ", i);
  if (equals == std::string::npos) return std::nullopt;
  p.result = text.substr(equals + 3);
  return p;
}

// `text` with the escapes of the trace undone (it writes every byte as \xHH).
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char e = text[++i];
    if (e == 'x' && i + 2 < text.size()) {
      // Takes exactly two hex digits after the x: \x2f\x61 becomes "/a".
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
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

// The text of a quoted string argument ("\x61\x62" or "\x61"... when cut short); empty for
// anything else.
std::string Unquote(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '"') return {};
  // The next quote surely closes the string, because under -xx a quote within the text is written
  // as \x22.
  const size_t close = arg.find('"', 1);
  if (close == std::string::npos) return {};
  return Unescape(std::string_view(arg).substr(1, close - 1));
}

// The path strace gave a descriptor ("4</tmp/a>", "AT_FDCWD</home>"); empty when none.
std::string PathOfDescriptor(const std::string& arg) {
  // For "4</tmp/a>" the "<" is at 1 and the length is 9, so the six characters from 2 on are the
  // path.
  const size_t open = arg.find('<');
  if (open == std::string::npos || arg.back() != '>') return {};
  std::string path = Unescape(std::string_view(arg).substr(open + 1, arg.size() - open - 2));
  constexpr std::string_view kDeleted = " (deleted)";
  // Linux adds this suffix to the path of an open file that has been removed; without it, calls on
  // the file before and after the removal carry the same path.
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// One "/" between components, no "." components, no "/" at the end.
std::string Normal(const std::string& path) {
  // Works on the text alone: "/tmp//a/./b/" becomes "/tmp/a/b", while ".." and symbolic links are
  // left as they stand. The result starts with "/" in every case, and an empty path gives "/".
  std::string out;
  std::istringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part == ".") continue;
    out += "/" + part;
  }
  return out.empty() ? "/" : out;
}

// The path of `name` taken relative to the folder of the descriptor `dir`.
std::string At(const std::string& dir, const std::string& name) {
  // As in the kernel, an absolute name makes the descriptor irrelevant. Otherwise
  // "AT_FDCWD</home>" with "a" gives "/home/a".
  if (!name.empty() && name[0] == '/') return Normal(name);
  return Normal(PathOfDescriptor(dir) + "/" + name);
}

bool Succeeded(const std::string& result) {
  // Failures start with "-1", and strace writes "?" where a call gave no value.
  return !result.empty() && result[0] != '-' && result[0] != '?';
}

// The call a line of the trace stands for, if it is one of the file calls.
std::optional<TracedCall> CallOf(const Parsed& p) {
  using Op = TracedCall::Op;
  const auto& a = p.args;
  // A missing argument reads as empty text, so the branches below can ask for a position without
  // checking the count.
  const auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
  TracedCall c{};
  // Must come before the check for success: a mark counts whatever its look-up returned. Other
  // look-ups are dropped. The path is the first argument of access, but follows the folder's
  // descriptor in the other two.
  if (p.name == "access" || p.name == "faccessat" || p.name == "faccessat2") {
    const std::string path = Unquote(arg(p.name == "access" ? 0 : 1));
    if (!path.starts_with(kMarkFolder)) return std::nullopt;
    c.op = Op::kMark;
    c.path = path.substr(sizeof kMarkFolder - 1);
    return c;
  }
  if (!Succeeded(p.result)) return std::nullopt;
  if (p.name == "open" || p.name == "openat" || p.name == "openat2" || p.name == "creat") {
    const bool at = p.name == "openat" || p.name == "openat2";
    // creat takes no flags; these are the ones it stands for. For openat2 the third argument is a
    // structure, and the searches below find the flag names inside its text.
    const std::string flags = p.name == "creat" ? "O_WRONLY|O_CREAT|O_TRUNC" : arg(at ? 2 : 1);
    c.op = Op::kOpen;
    // The path on the returned descriptor comes first, as it is the file the kernel really opened;
    // the name the caller gave is only the fallback.
    c.path = PathOfDescriptor(p.result);
    if (c.path.empty()) c.path = at ? At(arg(0), Unquote(arg(1))) : Normal(Unquote(arg(0)));
    c.writing =
        flags.find("O_WRONLY") != std::string::npos || flags.find("O_RDWR") != std::string::npos;
    c.creates = flags.find("O_CREAT") != std::string::npos;
    c.truncates = flags.find("O_TRUNC") != std::string::npos;
    return c;
  }
  if (p.name == "write") {
    c.op = Op::kWrite;
    c.path = PathOfDescriptor(arg(0));
    // The result, not the requested length: a write may take fewer bytes than it was given.
    c.bytes = std::stoll(p.result);
    // The bytes, unless the trace cut them short; as many as were written.
    const std::string& buffer = arg(1);
    // A buffer that strace cut short ends in "..." after its quote and fails this test, so `data`
    // stays empty.
    if (buffer.size() >= 2 && buffer.front() == '"' && buffer.back() == '"') {
      const std::string bytes = Unquote(buffer);
      if (static_cast<size_t>(c.bytes) <= bytes.size()) c.data = bytes.substr(0, c.bytes);
    }
  } else if (p.name == "sync_file_range") {
    c.op = Op::kWriteBack;
    c.path = PathOfDescriptor(arg(0));
    // The range comes from the arguments, since this call returns only 0 on success.
    c.offset = std::stoll(arg(1));
    c.bytes = std::stoll(arg(2));
    c.waits = arg(3).find("SYNC_FILE_RANGE_WAIT_AFTER") != std::string::npos;
  } else if (p.name == "lseek") {
    if (arg(1) == "0" && arg(2) == "SEEK_CUR") return std::nullopt;  // only asks where it is
    c.op = Op::kSeek;
    c.path = PathOfDescriptor(arg(0));
  } else if (p.name == "pwrite64" || p.name == "writev" || p.name == "pwritev" ||
             p.name == "pwritev2" || p.name == "sendfile") {
    c.op = Op::kWrite;
    c.path = PathOfDescriptor(arg(0));
    c.bytes = std::stoll(p.result);
  } else if (p.name == "fallocate") {
    c.op = Op::kWrite;
    c.path = PathOfDescriptor(arg(0));
  } else if (p.name == "copy_file_range") {
    c.op = Op::kWrite;
    // The third argument is the descriptor written to; the first is the source.
    c.path = PathOfDescriptor(arg(2));
    c.bytes = std::stoll(p.result);
  } else if (p.name == "ftruncate") {
    c.op = Op::kTruncate;
    c.path = PathOfDescriptor(arg(0));
  } else if (p.name == "truncate") {
    c.op = Op::kTruncate;
    c.path = Normal(Unquote(arg(0)));
  } else if (p.name == "fsync" || p.name == "fdatasync") {
    c.op = Op::kFlush;
    c.path = PathOfDescriptor(arg(0));
  } else if (p.name == "sync" || p.name == "syncfs") {
    c.op = Op::kFlushAll;
    // Returns here because these calls have no path, and the check at the end would drop them.
    return c;
  } else if (p.name == "rename" || p.name == "link") {
    c.op = p.name == "rename" ? Op::kRename : Op::kLink;
    c.path = Normal(Unquote(arg(0)));
    c.target = Normal(Unquote(arg(1)));
  } else if (p.name == "renameat" || p.name == "renameat2" || p.name == "linkat") {
    c.op = p.name == "linkat" ? Op::kLink : Op::kRename;
    c.path = At(arg(0), Unquote(arg(1)));
    c.target = At(arg(2), Unquote(arg(3)));
  } else if (p.name == "unlink" || p.name == "rmdir") {
    c.op = Op::kUnlink;
    c.path = Normal(Unquote(arg(0)));
  } else if (p.name == "unlinkat") {
    c.op = Op::kUnlink;
    c.path = At(arg(0), Unquote(arg(1)));
  } else if (p.name == "mkdir") {
    c.op = Op::kMakeFolder;
    c.path = Normal(Unquote(arg(0)));
  } else if (p.name == "mkdirat") {
    c.op = Op::kMakeFolder;
    c.path = At(arg(0), Unquote(arg(1)));
  } else {
    return std::nullopt;
  }
  if (c.path.empty()) return std::nullopt;  // a descriptor that names no file (a pipe)
  return c;
}

}  // namespace

// Shows only that strace can be started; WhyNoTracing finds out whether it may trace.
bool StraceInstalled() { return Run({"strace", "-V"}, {}, "/dev/null") == 0; }

// Traces the trivial program `true`, as strace may be present and still be refused by the system.
// Empty text means that tracing works; otherwise the reason includes what strace printed.
std::string WhyNoTracing() {
  char log[] = "/tmp/tavrin-strace-XXXXXX";
  const int fd = ::mkstemp(log);
  if (fd < 0) return "cannot make a file for strace's output";
  ::close(fd);
  const int status = Run({"strace", "-f", "-qq", "-o", "/dev/null", "true"}, {}, log);
  std::ifstream in(log);
  std::stringstream said;
  said << in.rdbuf();
  ::unlink(log);
  if (status == 0) return {};
  return "strace cannot trace a program here: " + said.str();
}

std::vector<TracedCall> RunTraced(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment,
                                  const std::string& trace_file, const std::string& log,
                                  int& status, int seconds) {
  // timeout is outermost so that its limit covers strace too: after `seconds` it asks for an end,
  // and ten seconds later it kills. Of strace's options, -f follows children and threads, -y adds
  // the paths PathOfDescriptor reads, -xx writes strings in the hex form Unquote needs, and -s
  // sets how many bytes of a buffer are shown before it is cut. The "--" keeps the program's own
  // options from being taken as strace's.
  std::vector<std::string> command = {"timeout",
                                      "--kill-after=10",
                                      std::to_string(seconds),
                                      "strace",
                                      "-f",
                                      "-qq",
                                      "-y",
                                      "-xx",
                                      "-s",
                                      "16384",
                                      "--seccomp-bpf",
                                      "-e",
                                      "signal=none",
                                      "-e",
                                      kTraced,
                                      "-o",
                                      trace_file,
                                      "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  // The leak checker of a sanitizer build cannot work under a tracer and would fail the
  // traced program at its end; its other checks stay on.
  std::vector<std::string> traced_environment = environment;
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Added after the options already set, because the last value of a sanitizer option counts:
  // "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0".
  traced_environment.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? asan : "") +
                               (asan && *asan ? ":" : "") + "detect_leaks=0");
  status = Run(command, traced_environment, log);
  // The trace is read whatever the status, so a failed run still gives the calls it made; a trace
  // file that cannot be opened gives an empty list.
  return ReadTrace(trace_file);
}

std::vector<TracedCall> ReadTrace(const std::string& trace_file) {
  std::ifstream in(trace_file);
  std::vector<TracedCall> calls;
  // What a process began of a call that another process's lines then cut off.
  std::map<std::string, std::pair<std::string, size_t>> unfinished;
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    // "PID  call": the process that made the call, then the call.
    const size_t gap = line.find(' ');
    if (gap == std::string::npos) continue;
    const std::string pid = line.substr(0, gap);
    std::string text = line.substr(line.find_first_not_of(' ', gap));
    size_t start = number;
    constexpr std::string_view kUnfinished = " <unfinished ...>";
    if (text.ends_with(kUnfinished)) {
      // One entry per process id is enough: a thread has an id of its own here and is in one call
      // at a time.
      unfinished[pid] = {text.substr(0, text.size() - kUnfinished.size()), number};
      continue;
    }
    if (text.starts_with("<... ")) {
      const size_t resumed = text.find(" resumed>");
      auto begun = unfinished.find(pid);
      if (resumed == std::string::npos || begun == unfinished.end()) continue;
      start = begun->second.second;
      // The 9 is the length of " resumed>". The saved `write(4</tmp/a>, "\x61", 1` and the rest `)
      // = 1` join into one whole call that Parse can read.
      text = begun->second.first + text.substr(resumed + 9);
      unfinished.erase(begun);
    }
    const std::optional<Parsed> parsed = Parse(text);
    if (!parsed) continue;
    std::optional<TracedCall> call = CallOf(*parsed);
    if (!call) continue;
    call->start = start;
    call->end = number;
    call->line = parsed->name + " " + call->path;
    if (!call->target.empty()) call->line += " -> " + call->target;
    calls.push_back(std::move(*call));
  }
  return calls;
}

// Gives a test's path the same form as the paths in the calls, so the two can be compared as text.
std::string TracedPath(const std::string& path) { return Normal(path); }

void MarkTrace(const std::string& name) {
  (void)::access((std::string(kMarkFolder) + name).c_str(), F_OK);
}

}  // namespace tavrin::testing
