// The system services on the system the tests run on (Linux, or Windows under Wine): programs
// started with arguments that must arrive whole, drives, the clock, the program's folders,
// and files with names beyond ASCII.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/encodings.h"
#include "platform/failure.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "tests/support/testsupport.h"
#include "util/Useful.h"

using namespace tavrin;
using tavrin::testing::ChildProgram;
using tavrin::testing::kSeparator;
using tavrin::testing::TempDir;

namespace {

// Waits (at most a minute) for the program to end; gives its exit code.
std::uint32_t WaitForExitCode(platform::ProcessHandle h) {
  // Starting from kStillActive lets the loop run at least once. 600 rounds of at most 100 ms make
  // the minute; a program that outlives it gives kStillActive back, which fails the caller's
  // comparison with the code it expects.
  std::uint32_t code = platform::kStillActive;
  for (int i = 0; i < 600 && code == platform::kStillActive; ++i) {
    platform::WaitForProcessOrEvents(h, 100);
    EXPECT_TRUE(platform::GetExitCodeProcess(h, code));
  }
  return code;
}

// Starts the child, turns its process id into a handle, waits for the end through WaitForExitCode
// and closes the handle last, since the exit code is read through it.
std::uint32_t RunChild(const std::vector<std::string>& args) {
  const std::int32_t pid =
      platform::StartProgram(ChildProgram(), args, platform::kShowMinimizedNoActivate);
  const platform::ProcessHandle h =
      platform::OpenProcess(platform::kProcessQueryInformation, false, pid);
  // EXPECT and not ASSERT: a fatal GoogleTest assertion returns without a value, so it does not
  // compile in a function that returns one.
  EXPECT_NE(h, platform::kNoProcess);
  const std::uint32_t code = WaitForExitCode(h);
  platform::CloseProcessHandle(h);
  return code;
}

}  // namespace

TEST(Programs, ArgumentsArriveWholeWhateverTheyHold) {
  TempDir dir;
  // Each entry strains a different quoting rule. On Windows, for example, a backslash at the end
  // would escape the closing quote of a quoted argument, and an empty argument would vanish if it
  // were passed without quotes.
  const std::vector<std::string> args = {
      "plain",
      "two words",
      "\"quoted\"",
      "trailing\\",
      "blank then \\",
      "back\\\\\"quote",
      "",
      "-leading dash",
      "tab\there",
      "Ünïcödé ✓ 𝄞",
      "C:\\Program Files\\",
      "a\\b\\\\c",
  };
  // The child's first argument picks what it does and the second names the file it writes to; the
  // arguments under test follow these two.
  std::vector<std::string> call = {"args", dir / "out"};
  call.insert(call.end(), args.begin(), args.end());
  ASSERT_EQ(RunChild(call), 0u);
  std::string expected;
  // The added NUL is a char, so it really lengthens the string. It marks where each argument ends:
  // "two words" split in two would give an extra NUL, and the empty argument still shows as one
  // NUL of its own.
  for (const std::string& a : args) expected += a + '\0';
  EXPECT_EQ(tavrin::testing::ReadFile(dir / "out"), expected);
}

TEST(Programs, ExitCodesAndStillActive) {
  // 255 is the largest exit code that fits the eight bits a POSIX system hands to the waiting
  // parent.
  for (std::uint32_t code : {0u, 7u, 255u}) {
    EXPECT_EQ(RunChild({"exit", std::to_string(code)}), code);
  }
  // The child has to be still running at both readings below, so its sleep must outlast the start,
  // the opening of the handle and the short wait.
  const std::int32_t pid = platform::StartProgram(ChildProgram(), {"sleep", "1500"}, 6);
  const platform::ProcessHandle h = platform::OpenProcess(0x400, false, pid);
  // Set to something other than kStillActive, so that the check below proves the call wrote the
  // value.
  std::uint32_t code = 0;
  EXPECT_TRUE(platform::GetExitCodeProcess(h, code));
  EXPECT_EQ(code, platform::kStillActive);
  // A wait with a time-out returns while the program still runs.
  platform::WaitForProcessOrEvents(h, 50);
  EXPECT_TRUE(platform::GetExitCodeProcess(h, code));
  EXPECT_EQ(code, platform::kStillActive);
  EXPECT_EQ(WaitForExitCode(h), 0u);
  platform::CloseProcessHandle(h);
  // A handle without the right to ask, and a process this program did not start.
  EXPECT_FALSE(platform::GetExitCodeProcess(platform::kNoProcess, code));
  EXPECT_EQ(platform::OpenProcess(0x400, false, 4), platform::kNoProcess);
}

TEST(Programs, TheLastLineTheProgramWroteIsKept) {
  const std::int32_t pid = platform::StartProgram(ChildProgram(), {"say", "zip: disk full"}, 6);
  const platform::ProcessHandle h = platform::OpenProcess(0x400, false, pid);
  // The child ends with code 3 after it has said its line. The nonzero code together with an
  // ending signal of 0 tells a program that failed by itself from one that was killed.
  EXPECT_EQ(WaitForExitCode(h), 3u);
  EXPECT_EQ(platform::EndingSignal(h), 0);
  EXPECT_EQ(platform::LastOutputLine(h), "zip: disk full");
  platform::CloseProcessHandle(h);
}

TEST(Programs, AMissingProgramIsAFailureThatNamesIt) {
  TempDir dir;
  try {
    platform::StartProgram(dir / "missing.exe", {}, 6);
    // Reached when StartProgram returns normally; without this line the test would pass with no
    // exception at all.
    ADD_FAILURE() << "a missing program started";
  } catch (const platform::Failure& f) {
    EXPECT_NE(f.Description().find("Cannot start the program " + dir / "missing.exe"),
              std::string::npos)
        << f.Description();
  }
}

TEST(Drives, TheDriveOfTheCurrentFolderIsThere) {
  const std::vector<platform::Volume> volumes = platform::MountedVolumes();
  ASSERT_FALSE(volumes.empty());
  const platform::Volume here = platform::VolumeOf(platform::CurrentFolder());
  EXPECT_TRUE(platform::DriveExists(here.root)) << here.root;
  // Must be fatal and come before the next check, because back() on an empty string is undefined.
  ASSERT_FALSE(here.root.empty());
  EXPECT_EQ(here.root.back(), kSeparator);
  EXPECT_GT(platform::FreeBytes(here.root), 0);
  EXPECT_FALSE(platform::DriveExists(""));
#ifdef _WIN32
  // Drive letters in either case, with or without the separator; the list shows "c: [LABEL]".
  const std::string letter = here.root.substr(0, 2);
  // The first two characters are the letter and the colon, "C:" out of "C:\".
  EXPECT_TRUE(platform::DriveExists(letter));
  std::string lower = here.root;
  // Setting bit 0x20 makes an ASCII capital small: 'C' is 0x43 and becomes 0x63, 'c'. A letter
  // that is small already stays as it is.
  lower[0] = static_cast<char>(lower[0] | 0x20);
  EXPECT_TRUE(platform::DriveExists(lower));
  EXPECT_EQ(platform::DriveListEntryOf({"E:\\", "STICK"}, true).opened, "e: [STICK]");
  EXPECT_EQ(platform::DriveListEntryOf({"E:\\", ""}, true).opened, "e:");
  // The root form has a capital letter and the closing separator, whatever form came in.
  EXPECT_EQ(platform::DriveRoot("e:"), "E:\\");
  EXPECT_FALSE(platform::DriveExists("Q:\\not a drive\\"));
#else
  // Here the root is a path and is shown unchanged, capitals and closing separator included, with
  // the label in brackets after it.
  EXPECT_EQ(platform::DriveListEntryOf({"/media/STICK/", "STICK"}, true).opened,
            "/media/STICK/ [STICK]");
#endif
}

TEST(Clock, ReadingsAreADateAndATimeOfDay) {
  const platform::DateTime t = platform::Now();
  EXPECT_GE(t.year, 2024);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60);
  // Seconds since midnight: a day has 24 * 60 * 60 = 86400 of them, so that value itself is
  // already out of range.
  const double s = platform::Timer();
  EXPECT_TRUE(s >= 0 && s < 86400) << s;
}

TEST(Folders, TheProgramsFolderAndTheCurrentOne) {
  const std::string app = platform::ApplicationFolder();
  // Ties the test to its place in the build tree: the test program has to lie in a folder called
  // "tests".
  EXPECT_EQ(platform::LastComponentOf(app), "tests") << app;
  EXPECT_NO_THROW(platform::GetFolder(app));
  EXPECT_TRUE(platform::IsExistingNonFolder(ChildProgram())) << ChildProgram();
  EXPECT_NO_THROW(platform::GetFolder(platform::CurrentFolder()));
}

TEST(Files, NamesBeyondAsciiWorkEverywhere) {
  TempDir dir;
  const std::string folder = dir / "Sauvegardé ✓";
  ASSERT_TRUE(platform::CreateDirectoryA(folder));
  const std::string name = folder + kSeparator + "Tavrin Ünïcödé 𝄞.zip";
  platform::ReplaceFileContents(name, "archive bytes");
  // "archive bytes" is 13 bytes long.
  EXPECT_EQ(platform::FileLength(name), 13);
  EXPECT_TRUE(platform::IsExistingNonFolder(name));
  const std::string copy = folder + kSeparator + "copie é.zip";
  platform::CopyFile(name, copy);
  EXPECT_NO_THROW(platform::VerifyCopy(copy, name));
  std::vector<std::string> names;
  for (const platform::FolderFile& f : platform::GetFolder(folder).Files()) {
    names.push_back(f.Name());
  }
  // The comparison includes the order. The expected one is byte order, in which 'T' (0x54) comes
  // before 'c' (0x63).
  EXPECT_EQ(names, (std::vector<std::string>{"Tavrin Ünïcödé 𝄞.zip", "copie é.zip"}));
  platform::DeleteFile(copy);
  EXPECT_FALSE(platform::IsExistingNonFolder(copy));
  std::string bytes;
  EXPECT_EQ(platform::ReadWholeFile(platform::ResolvePath(name), bytes),
            platform::WholeRead::kRead);
  EXPECT_EQ(bytes, "archive bytes");
  // A file that is not there and a path that cannot be read as a file, such as the folder below,
  // are told apart by the result.
  EXPECT_EQ(platform::ReadWholeFile(platform::ResolvePath(copy), bytes),
            platform::WholeRead::kMissing);
  EXPECT_EQ(platform::ReadWholeFile(folder, bytes), platform::WholeRead::kFailed);
}

TEST(Files, AnExclusiveHandleKeepsOthersOut) {
  TempDir dir;
  const std::string path = dir / "held.bin";
  // OPEN_ALWAYS creates the file on the first call and opens the existing one, without emptying
  // it, on later calls. So the same lambda serves to take the file, to be refused and to read it
  // back.
  auto open = [&](std::uint32_t share) {
    return platform::CreateFileA(path, platform::GENERIC_READ | platform::GENERIC_WRITE, share,
                                 nullptr, platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL,
                                 0);
  };
  const platform::Handle held = open(0);
  ASSERT_NE(held, platform::INVALID_HANDLE_VALUE);
  // A share mode of 0 shuts out a second opening even from the process that holds the file.
  EXPECT_EQ(open(0), platform::INVALID_HANDLE_VALUE);
  // The durable replacement cannot rename over a file another holder has alone... but on
  // every system the held file keeps its bytes.
  std::uint32_t n = 0;
  EXPECT_TRUE(platform::WriteFile(held, "12345", 5, &n, nullptr));
  EXPECT_TRUE(platform::FlushFileBuffers(held));
  EXPECT_TRUE(platform::CloseHandle(held));
  EXPECT_FALSE(platform::CloseHandle(platform::INVALID_HANDLE_VALUE));
  // Succeeds because the first handle was closed; the bytes written through it are then read back.
  const platform::Handle again = open(0);
  ASSERT_NE(again, platform::INVALID_HANDLE_VALUE);
  char buf[8] = {};
  EXPECT_TRUE(platform::ReadFile(again, buf, sizeof buf, &n, nullptr));
  // The string is built from the count read, 5, and not from the whole buffer of 8.
  EXPECT_EQ(std::string(buf, n), "12345");
  EXPECT_TRUE(platform::CloseHandle(again));
}

TEST(Files, CopiesHeldToAVolumeStateAndLeftovers) {
  TempDir dir;
  const std::string db = dir / "data.mde";
  tavrin::testing::WriteFile(db, tavrin::testing::Bytes(300000));
  const std::string root = platform::VolumeOf(dir.Path()).root;
  // The third argument holds the copy to a volume, here the one the folder is really on, so it
  // goes through.
  platform::CopyFile(db, dir / "copy.mde", root);
  EXPECT_EQ(tavrin::testing::ReadFile(dir / "copy.mde"), tavrin::testing::ReadFile(db));
  EXPECT_NO_THROW(platform::RequireFolderOnVolume(dir.Path(), root));

  // The state of a file: the same while it is left alone, another after a write.
  const platform::FileState before = platform::StateOf(db);
  EXPECT_TRUE(before.exists && before.ordinary && !before.folder);
  EXPECT_EQ(before.length, 300000);
  EXPECT_TRUE(platform::SameState(before, platform::StateOf(db)));
  // The new contents are 7 bytes instead of 300000, so the states differ in length even if the
  // file system's time stamps are too coarse to move.
  tavrin::testing::WriteFile(db, "changed");
  EXPECT_FALSE(platform::SameState(before, platform::StateOf(db)));
  EXPECT_TRUE(platform::StateOf(dir.Path()).folder);
  EXPECT_FALSE(platform::StateOf(dir / "missing").exists);
  EXPECT_FALSE(platform::StateOf(dir / "missing").problem.empty());

  // What a cut-off write left is removed; other files stay.
  tavrin::testing::WriteFile(dir / platform::TemporaryNameFor("copy.mde"), "cut off");
  tavrin::testing::WriteFile(dir / ".copy.mde.tmp-1", "not ours: the name is too short");
  // The predicate is given the name of the file a temporary was made for, not the temporary's own
  // name. The result is the number of files removed.
  EXPECT_EQ(platform::RemoveTemporaryLeftovers(
                dir.Path(), [](const std::string& name) { return name == "copy.mde"; }),
            1);
  // The finished copy.mde stays although the predicate accepts its name: it is the target and not
  // a temporary file.
  EXPECT_EQ(tavrin::testing::Entries(dir.Path()),
            (std::vector<std::string>{".copy.mde.tmp-1", "copy.mde", "data.mde"}));
}

// The check that the database did not change while it was packed: a state that differs in any
// one of its fields is another state. A write that keeps the length, or a change of attributes
// alone, moves only some of them.
TEST(Files, AStateDiffersInAnyOneOfItsFields) {
  platform::FileState a;
  a.exists = a.ordinary = true;
  a.length = 300000;
  a.modified_ns = 1236243600123456789;
  a.changed_ns = 1236243600987654321;
  a.device = 2049;
  a.inode = 131;
  EXPECT_TRUE(platform::SameState(a, a));
  const std::pair<const char*, void (*)(platform::FileState&)> changes[] = {
      {"length", [](platform::FileState& s) { s.length += 1; }},
      {"modification time", [](platform::FileState& s) { s.modified_ns += 1; }},
      {"change time", [](platform::FileState& s) { s.changed_ns += 1; }},
      {"device", [](platform::FileState& s) { s.device += 1; }},
      {"inode", [](platform::FileState& s) { s.inode += 1; }},
      {"gone", [](platform::FileState& s) { s = platform::FileState{}; }},
  };
  for (const auto& [field, change] : changes) {
    // A fresh copy in each round, so that one change at a time is tested.
    platform::FileState b = a;
    change(b);
    EXPECT_FALSE(platform::SameState(a, b)) << field;
    // The comparison must give the same answer whichever state comes first.
    EXPECT_FALSE(platform::SameState(b, a)) << field;
  }
}

TEST(Files, ADeviceIsNoFileToCopy) {
  TempDir dir;
#ifdef _WIN32
  const std::string device = "NUL";
#else
  // Reading it gives no bytes and no error, so a copy that let it through would leave an empty
  // archive that looks like a success.
  const std::string device = "/dev/null";
#endif
  try {
    platform::CopyFile(device, dir / "x.zip");
    ADD_FAILURE() << "a device was copied";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.Code(), platform::code::kNotOrdinaryFile) << f.Description();
  }
  // The refusal leaves nothing behind in the target folder, not even a temporary file.
  EXPECT_TRUE(tavrin::testing::Entries(dir.Path()).empty());
}

TEST(AnsiCodePage, SettingsTextsOfWindowsProgramsReadAndWriteBack) {
  // The western code page, Windows' own on most of the library's machines.
  if (platform::AnsiToUtf8("\x80") != "€") {
    GTEST_SKIP() << "the system's ANSI code page is not the western one (Windows-1252)";
  }
  EXPECT_EQ(platform::AnsiToUtf8("caf\xE9 \x80"), "café €");
  EXPECT_EQ(platform::Utf8ToAnsi("café €"), std::optional<std::string>("caf\xE9 \x80"));
  // A letter the code page lacks gives no value at all, rather than a text with a substitute in
  // its place.
  EXPECT_EQ(platform::Utf8ToAnsi("✓"), std::nullopt);        // not in the code page
  // In UTF-8 the byte 0xE9 opens a sequence of three bytes, and here the text ends right after it.
  EXPECT_EQ(platform::Utf8ToAnsi("caf\xE9"), std::nullopt);  // not UTF-8
}

TEST(RunAndWait, TellsHowTheProgramEndedAndStopsWaitingAtTheTimeOut) {
  // With 0 as the time-out the program is still waited for until it ends, so its exit code and
  // last line are known.
  const Useful::RunOutcome said = Useful::RunAndWait({ChildProgram(), {"say", "zip: done"}}, 0);
  EXPECT_TRUE(said.started && said.ended);
  EXPECT_EQ(said.exit_code, 3u);
  EXPECT_EQ(said.last_line, "zip: done");

  // A program still running at the time-out is left running, and the wait ends.
  const Useful::RunOutcome slow = Useful::RunAndWait({ChildProgram(), {"sleep", "3000"}}, 1);
  EXPECT_TRUE(slow.started);
  EXPECT_FALSE(slow.ended);

  TempDir dir;
  // Unlike StartProgram, which throws, RunAndWait reports a program that cannot be started in its
  // outcome, with the reason in failure.
  const Useful::RunOutcome missing = Useful::RunAndWait({dir / "missing.exe", {}}, 0);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.failure.find("missing.exe"), std::string::npos) << missing.failure;
}
