// The command runner, the process layer under it, and the temporary folder listing. The
// programs run are the test's child program, on both systems, and on Linux also shell scripts
// for what only Linux has (signals).

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "tests/support/testsupport.h"
#include "util/Useful.h"

using namespace tavrin;
using tavrin::testing::ChildProgram;
using tavrin::testing::Exists;
using tavrin::testing::Messages;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace {

// The child program doing `what` (see tests/support/child_program.cpp).
Useful::CommandLine Child(std::vector<std::string> what) { return {ChildProgram(), what}; }

// A child that ends `ms` milliseconds after it started by making the file `done`.
Useful::CommandLine Touch(const std::string& done, int ms) {
  return Child({"touch", done, std::to_string(ms)});
}

// The child writing `text` to its standard output and ending with `code`.
Useful::CommandLine Say(const std::string& text, int code = 0) {
  return Child({"write", std::to_string(code), "o", text});
}

#ifndef _WIN32
Useful::CommandLine Shell(const std::string& script) { return {"/bin/sh", {"-c", script, "sh"}}; }
#endif

// A clock for the seam: the given readings in order, then `step` seconds more on every call,
// wrapping at midnight. Every reading is recorded.
class FakeClock {
 public:
  FakeClock(std::vector<double> first, double step) : first_(std::move(first)), step_(step) {
    platform::SetClockForTesting({}, [this] { return Read(); });
  }
  ~FakeClock() { platform::SetClockForTesting({}, {}); }
  double Read() {
    double v;
    if (readings.size() < first_.size()) {
      v = first_[readings.size()];
    } else {
      v = std::fmod(readings.back() + step_, 86400.0);
    }
    readings.push_back(v);
    return v;
  }
  std::vector<double> readings;

 private:
  std::vector<double> first_;
  double step_;
};

// A child that runs for a minute and writes its process id to a file when it starts.
struct LongChild {
  explicit LongChild(const TempDir& dir) : pid_file(dir / "pid") {}
  Useful::CommandLine Command() const { return Child({"pid", pid_file, "60000"}); }
  // The child's process id, once it has written it. Under Wine a file just renamed into place
  // can refuse an open for a moment, so the read is tried again too.
  std::int64_t Pid() const {
    for (int i = 0; i < 1000; ++i) {
      if (Exists(pid_file)) {
        try {
          return std::stoll(ReadFile(pid_file));
        } catch (const std::runtime_error&) {
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::stoll(ReadFile(pid_file));
  }
  std::string pid_file;
};

// Runs the process layer's own wait until the child has ended, and gives its exit code.
std::uint32_t WaitForExitCode(platform::ProcessHandle h) {
  std::uint32_t code = 0;
  while (platform::GetExitCodeProcess(h, code) && code == platform::kStillActive) {
    platform::WaitForProcessOrEvents(h, -1);
  }
  return code;
}

std::uint32_t ExitCodeOf(const Useful::CommandLine& cmd) {
  const std::int32_t pid = platform::StartProgram(cmd.program, cmd.arguments, 6);
  const platform::ProcessHandle h =
      platform::OpenProcess(platform::kProcessQueryInformation, false, pid);
  EXPECT_NE(h, platform::kNoProcess);
  const std::uint32_t code = WaitForExitCode(h);
  // The status was collected once and is kept: asking again gives the same answer.
  std::uint32_t again = 0;
  EXPECT_TRUE(platform::GetExitCodeProcess(h, again));
  EXPECT_EQ(again, code);
  platform::CloseProcessHandle(h);
  return code;
}

}  // namespace

TEST(CommandLine, TextShowsProgramThenQuotedArguments) {
  Useful::CommandLine c{"C:\\Tools\\zip\\zip", {"/x/backup/Tavrinv5.zip", "/data/toy lib.mde"}};
#ifdef _WIN32
  EXPECT_EQ(c.Text(), "C:\\Tools\\zip\\zip \"/x/backup/Tavrinv5.zip\" \"/data/toy lib.mde\"");
#else
  EXPECT_EQ(c.Text(), "/Tools/zip/zip \"/x/backup/Tavrinv5.zip\" \"/data/toy lib.mde\"");
#endif
  EXPECT_EQ((Useful::CommandLine{"prog", {}}.Text()), "prog");
}

TEST(Process, ExitCodesOfEndedProgramsAreNeverStillActive) {
  for (std::uint32_t code : {0u, 7u, 255u}) {
    EXPECT_EQ(ExitCodeOf(Child({"exit", std::to_string(code)})), code);
  }
#ifndef _WIN32
  // Only the low byte of a status reaches the parent, and a signal gives 128 + its number.
  EXPECT_EQ(ExitCodeOf(Shell("exit 259")), 3u);
  EXPECT_EQ(ExitCodeOf(Shell("kill -KILL $$")), 128u + 9u);
#endif
}

// On Windows a program may end with the code 259 itself, the code that reads as "still
// running": the runner tells by the program's end, and does not wait for ever.
TEST(RunAndWait, AProgramThatEndsWithTheStillActiveCodeHasEnded) {
#ifdef _WIN32
  const Useful::RunOutcome run = Useful::RunAndWait(Child({"exit", "259"}), 0);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 259u);
#else
  const Useful::RunOutcome run = Useful::RunAndWait(Shell("exit 259"), 0);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 3u);
#endif
}

TEST(Process, RunningProgramReportsStillActiveUntilItEnds) {
  TempDir dir;
  LongChild child(dir);
  const Useful::CommandLine cmd = child.Command();
  const std::int32_t pid = platform::StartProgram(cmd.program, cmd.arguments, 6);
  const platform::ProcessHandle h = platform::OpenProcess(0x400, false, pid);
  ASSERT_EQ(child.Pid(), pid);
  std::uint32_t code = 0;
  EXPECT_TRUE(platform::GetExitCodeProcess(h, code));
  EXPECT_EQ(code, platform::kStillActive);
  tavrin::testing::StopProcess(pid);
  EXPECT_EQ(WaitForExitCode(h), tavrin::testing::kStoppedExitCode);
  platform::CloseProcessHandle(h);
}

TEST(Process, HandlesThatCannotBeQueried) {
  std::uint32_t code = 42;
  EXPECT_FALSE(platform::GetExitCodeProcess(platform::kNoProcess, code));
  EXPECT_EQ(platform::OpenProcess(0x400, false,
                                  static_cast<std::int32_t>(tavrin::testing::OwnProcessId())),
            platform::kNoProcess);
  const std::int32_t pid = platform::StartProgram(ChildProgram(), {"exit", "0"}, 6);
  const platform::ProcessHandle no_query = platform::OpenProcess(0x1 /* terminate */, false, pid);
  EXPECT_FALSE(platform::GetExitCodeProcess(no_query, code));
  EXPECT_EQ(code, 42u);
  platform::CloseProcessHandle(no_query);
}

TEST(Process, MissingOrUnrunnableProgramIsAFailureNamingIt) {
  TempDir dir;
  WriteFile(dir / "plain.txt", "not a program");
  for (const std::string& program : {dir / "missing", dir / "plain.txt", std::string()}) {
    try {
      platform::StartProgram(program, {}, 6);
      ADD_FAILURE() << "started " << program;
    } catch (const platform::Failure& f) {
      EXPECT_NE(f.Description().find("Cannot start"), std::string::npos) << f.Description();
      EXPECT_NE(f.Description().find(program), std::string::npos) << f.Description();
    }
  }
}

TEST(RunAndWait, ArgumentsReachTheProgramUnchanged) {
  // The program in an application folder with a blank in its name, written the tool's way:
  // backslashes and another letter case than on disk.
  TempDir dir;
  std::filesystem::create_directories(tavrin::testing::Fs(dir / "My Tools/zip"));
#ifdef _WIN32
  const std::string copy = dir / "My Tools/zip/zip.exe";
#else
  const std::string copy = dir / "My Tools/zip/zip";
#endif
  std::filesystem::copy_file(tavrin::testing::Fs(ChildProgram()), tavrin::testing::Fs(copy));
  const std::string program = dir.Path() + "\\my tools\\ZIP\\zip";

  const std::vector<std::string> args = {"a b", "\"quoted\" 'single'", "-r",
                                         "--",  "ünïcödé ✓",           "$HOME * %PATH%",
                                         "",    "back\\slash\\",       "a;b|c&d`e`^f"};
  Useful::CommandLine cmd{program, {"args", dir / "out"}};
  cmd.arguments.insert(cmd.arguments.end(), args.begin(), args.end());
  EXPECT_TRUE(Useful::RunAndWait(cmd, 0).ended);
  std::string expected;
  for (const std::string& a : args) expected += a + '\0';
  EXPECT_EQ(ReadFile(dir / "out"), expected);

  // The program gets no keyboard of ours: its input ends at once.
  EXPECT_TRUE(Useful::RunAndWait({program, {"stdin", dir / "stdin"}}, 0).ended);
  EXPECT_EQ(ReadFile(dir / "stdin"), "end");
  EXPECT_TRUE(Messages().empty());
}

TEST(RunAndWait, TellsHowTheProgramEnded) {
  struct Case {
    const char* name;
    Useful::CommandLine command;
    std::uint32_t exit_code;
    std::string last_line;
  } cases[] = {
      {"one line", Say("  adding: daten.mde (deflated 61%)\n"), 0,
       "  adding: daten.mde (deflated 61%)"},
      {"error output last",
       Child({"write", "14", "o", "first\n", "e", "zip error: out of space\n"}), 14,
       "zip error: out of space"},
      {"no line end", Say("no line end", 3), 3, "no line end"},
      {"blank lines at the end", Say("message\r\n\n"), 0, "message"},
      {"nothing", Say(""), 0, ""},
      // A long output keeps its end.
      {"long output", Child({"count", "200000", "the end"}), 0, "the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Useful::RunOutcome run = Useful::RunAndWait(c.command, 0);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.last_line, c.last_line);
  }
#ifndef _WIN32
  const Useful::RunOutcome killed = Useful::RunAndWait(Shell("echo working; kill -9 $$"), 0);
  EXPECT_TRUE(killed.ended);
  EXPECT_EQ(killed.exit_code, 137u);
  EXPECT_EQ(killed.signal, 9);
  EXPECT_EQ(killed.last_line, "working");
#endif

  TempDir dir;
  const Useful::RunOutcome missing = Useful::RunAndWait({dir / "missing/zip", {}}, 0);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.failure.find("no such file"), std::string::npos) << missing.failure;
}

TEST(RunAndWait, ProgramThatCannotStartReturnsSilently) {
  TempDir dir;
  WriteFile(dir / "plain.txt", "not a program");
  Useful::RunAndWait({dir / "missing/zip", {}}, 0);
  Useful::RunAndWait({dir / "plain.txt", {}}, 5);
  EXPECT_TRUE(Messages().empty());
}

TEST(RunAndWait, TimeOutBeyondTheIntegerRangeStartsNothing) {
  TempDir dir;
  struct Case {
    std::int32_t timeout;
    bool starts;
  } cases[] = {
      {INT32_MAX, false},        // 1000 + time-out leaves the range
      {INT32_MAX - 1000, true},  // exactly the largest sum: the program runs to its end
  };
  for (const Case& c : cases) {
    FakeClock clock({1000.0}, 1.0);
    const std::string marker = dir / ("ran" + std::to_string(c.timeout));
    Useful::RunAndWait(Touch(marker, 0), c.timeout);
    EXPECT_EQ(Exists(marker), c.starts) << c.timeout;
  }
  EXPECT_TRUE(Messages().empty());
}

TEST(RunAndWait, WaitsForTheProgramWhenTheTimeOutCannotEndTheWait) {
  // Time-out 0: the clock plays no part. 86400 or more: the wrapped deadline is not below the
  // start reading, so only the program's end ends the wait, however the clock runs.
  struct Case {
    std::int32_t timeout;
    double step;
  } cases[] = {{0, 40000.0}, {86400, 5000.0}, {100000, 7000.0}, {2000000, 30000.0}};
  for (const Case& c : cases) {
    TempDir dir;
    FakeClock clock({1000.0}, c.step);
    Useful::RunAndWait(Touch(dir / "done", 300), c.timeout);
    EXPECT_TRUE(Exists(dir / "done")) << c.timeout;
    if (c.timeout == 0) {
      EXPECT_EQ(clock.readings.size(), 1u);
    }
  }
}

TEST(RunAndWait, TimeOutEndsTheWaitWhereTheClockSaysAndLeavesTheProgramRunning) {
  struct Case {
    const char* name;
    std::vector<double> first;  // the entry reading first
    double step;
    std::int32_t timeout;
    double last_min, last_max;  // the reading that ended the wait
  } cases[] = {
      // Deadline 1005; fractions count, so 1005.0 does not end it.
      {"1000+5", {1000.0}, 0.5, 5, 1005.5, 1005.5},
      // Deadline 10 after midnight; a pass reading 86399 then 0 does not end it early.
      {"86390+20", {86390.0}, 1.0, 20, 10.5, 12.0},
      // The sum is exactly 86400: deadline 0 after midnight.
      {"86000+400", {86000.0}, 100.0, 400, 0.5, 200.0},
      // The start reading is rounded up to 86390 while the clock still reads 86389.x: that
      // is not midnight passing.
      {"86389.6+20", {86389.6, 86389.7, 86389.8, 86389.9}, 1.0, 20, 10.5, 12.0},
      // A negative time-out computes no deadline: the first pass with the clock above 0 ends.
      {"negative", {500.0}, 1.0, -1, 501.0, 501.0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    LongChild child(dir);
    {
      FakeClock clock(c.first, c.step);
      Useful::RunAndWait(child.Command(), c.timeout);
      ASSERT_FALSE(clock.readings.empty());
      EXPECT_GE(clock.readings.back(), c.last_min) << c.name;
      EXPECT_LE(clock.readings.back(), c.last_max) << c.name;
    }
    const std::int64_t pid = child.Pid();
    EXPECT_TRUE(tavrin::testing::ProcessRuns(pid)) << c.name << ": the program was stopped";
    tavrin::testing::StopProcess(pid);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST(RunAndWait, TimeOutOnTheRealClock) {
  const double now = platform::Timer();
  if (now > 86390.0) GTEST_SKIP() << "too close to midnight";
  TempDir dir;
  LongChild child(dir);
  Useful::RunAndWait(child.Command(), 1);
  EXPECT_GT(platform::Timer(), std::round(now) + 1.0);
  const std::int64_t pid = child.Pid();
  EXPECT_TRUE(tavrin::testing::ProcessRuns(pid));
  tavrin::testing::StopProcess(pid);
}

TEST(RunAndWait, WindowEventsAreHandledDuringTheWait) {
  TempDir dir;
  bool fired = false;
  bool program_ran_when_fired = true;
  tavrin::testing::AfterMilliseconds(50, [&] {
    fired = true;
    program_ran_when_fired = Exists(dir / "done");
  });
  Useful::RunAndWait(Touch(dir / "done", 500), 0);
  EXPECT_TRUE(fired);
  EXPECT_FALSE(program_ran_when_fired);  // it fired inside the wait, not after it
  EXPECT_TRUE(Exists(dir / "done"));
}

TEST(RunAndWait, NestedCallFromAHandler) {
  // The inner program ending first, and the outer program ending while the inner wait goes on.
  struct Case {
    int outer_ms;
    int inner_ms;
  } cases[] = {{600, 100}, {100, 600}};
  for (const Case& c : cases) {
    TempDir dir;
    bool inner_returned = false;
    bool inner_done_at_return = false;
    tavrin::testing::AfterMilliseconds(30, [&] {
      Useful::RunAndWait(Touch(dir / "inner", c.inner_ms), 0);
      inner_returned = true;
      inner_done_at_return = Exists(dir / "inner");
    });
    Useful::RunAndWait(Touch(dir / "outer", c.outer_ms), 0);
    EXPECT_TRUE(inner_returned) << c.outer_ms;
    EXPECT_TRUE(inner_done_at_return) << c.outer_ms;
    EXPECT_TRUE(Exists(dir / "outer")) << c.outer_ms;
  }
}

TEST(ListTempFiles, ShowsTheFileNamesEachFollowedByALineBreak) {
  TempDir app;
  platform::SetApplicationFolderForTesting(app.Path());
  ASSERT_TRUE(tavrin::testing::MakeFolder(app / "temp"));

  Useful::ListTempFiles();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].prompt, "");
  EXPECT_EQ(Messages()[0].style, platform::style::kInformation);
  EXPECT_EQ(Messages()[0].title, "Tavrin");

  tavrin::testing::ClearMessages();
  WriteFile(app / "temp/b piece.002", "2");
  WriteFile(app / "temp/a.txt", "1");
  WriteFile(app / "temp/ünï.zip", "3");
  ASSERT_TRUE(tavrin::testing::MakeFolder(app / "temp/sub"));
  WriteFile(app / "temp/sub/hidden.txt", "4");
  Useful::ListTempFiles();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].prompt, "a.txt\r\nb piece.002\r\nünï.zip\r\n");
  EXPECT_EQ(Messages()[0].title, "Tavrin");
}

TEST(ListTempFiles, MissingFolderIsAFailureForTheCallerAndShowsNothing) {
  TempDir app;
  platform::SetApplicationFolderForTesting(app.Path());
  WriteFile(app / "temp", "a file, not a folder");
  for (int i = 0; i < 2; ++i) {
    try {
      Useful::ListTempFiles();
      ADD_FAILURE() << "no failure";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.Code(), platform::code::kPathNotFound);
      EXPECT_NE(f.Description().find(app / "temp"), std::string::npos) << f.Description();
    }
    std::filesystem::remove(tavrin::testing::Fs(app / "temp"));
  }
  EXPECT_TRUE(Messages().empty());
}
