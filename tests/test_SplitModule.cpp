// SplitModule: the path helpers, and the split and the join on real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "platform/failure.h"
#include "platform/faults.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/window.h"
#include "split/SplitModule.h"
#include "tests/support/testsupport.h"

using namespace tavrin;
namespace sm = tavrin::SplitModule;
using tavrin::testing::Messages;
using tavrin::testing::ReadFile;
using tavrin::testing::TempDir;
using tavrin::testing::WriteFile;

namespace {

// Compared byte for byte, the blanks before the line ends included, so these texts have to change
// together with the ones the module shows.
constexpr char kSplitError[] =
    "This File Can Not Be Splitted \r\n Because This File is Corrupted or \r\n Can Not Found";
constexpr char kJoinError[] =
    "This File Can Not Be Joined \r\n Because This File is Corrupted or \r\n Can Not Found";
constexpr char kSizeMessage[] =
    "The file you specfied is less than the size you specifed, aborting . ";

using tavrin::testing::Bytes;

using tavrin::testing::Entries;
using tavrin::testing::FileSizeLimit;

// The main window with its file name box; another control holds the focus first.
class SplitTest : public ::testing::Test {
 protected:
  // The state set here gives later checks their meaning. The focus is moved away after Show, so
  // the file name box has it later just when a routine put it there, and the caption starts as
  // "working", so an empty one proves that a routine cleared it.
  void SetUp() override {
    main_ = std::make_unique<tavrin::frmMain>();
    // The success message of the join quotes this text and not the target path, which is why it
    // can name a file that no test makes.
    main_->txtFileName.SetText("C:\\toys\\library.mde");
    main_->Me.Show();
    FocusElsewhere();
    status_->SetCaption("working");
  }

  // The error box leaves the focus on the file name box, so a test that loops over errors has to
  // call this again before each pass.
  void FocusElsewhere() { main_->cmdClear(0).SetFocus(); }
  bool FocusOnFileName() const { return main_->txtFileName.HasFocus(); }

  // Needs an empty message list beforehand, since it counts the boxes. With a wrong count the
  // ASSERT leaves just this helper, which spares the indexing below; the calling test goes on.
  void ExpectOneBox(const std::string& text, int style, const std::string& title) {
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt, text);
    EXPECT_EQ(Messages()[0].style, style);
    EXPECT_EQ(Messages()[0].title, title);
  }

  TempDir dir_;
  // Held by pointer so that a test can destroy the window and run a join without one.
  std::unique_ptr<tavrin::frmMain> main_;
  tavrin::testing::StatusLabel status_;
};

}  // namespace

// ---- path helpers -------------------------------------------------------------------------

TEST(PathHelpers, SeparatorsTrailingBackslashNamesAndExtensions) {
  EXPECT_TRUE(sm::IsPathSeparator("\\"));
  EXPECT_TRUE(sm::IsPathSeparator("/"));
  for (const char* text : {"", "a", "\\\\", "//", "a\\", "\\a"}) {
    EXPECT_FALSE(sm::IsPathSeparator(text)) << text;
  }

  struct Case {
    std::string (*routine)(std::string_view);
    const char* in;
    const char* out;
  } cases[] = {
      {sm::WithTrailingBackslash, R"(C:\data)", R"(C:\data\)"},
      {sm::WithTrailingBackslash, R"(C:\data\)", R"(C:\data\)"},
      {sm::WithTrailingBackslash, "C:/data/", R"(C:/data/\)"},
      {sm::WithTrailingBackslash, "", ""},
      {sm::FileNameOfPath, R"(C:\data\file.zip)", "file.zip"},
      {sm::FileNameOfPath, "file.zip", "file.zip"},
      {sm::FileNameOfPath, R"(C:\data\)", ""},
      {sm::FileNameOfPath, "C:/data/file.zip", "C:/data/file.zip"},
      {sm::FileNameOfPath, "", ""},
      {sm::ExtensionOf, R"(C:\data\file.zip)", "zip"},
      {sm::ExtensionOf, "archive.tar.gz", "gz"},
      {sm::ExtensionOf, R"(C:\dir.d\file)", ""},
      {sm::ExtensionOf, "C:/dir.d/file", ""},
      {sm::ExtensionOf, "file.", ""},
      {sm::ExtensionOf, ".profile", "profile"},
      {sm::ExtensionOf, "", ""},
      {sm::ExtensionOf, "noext", ""},
  };
  // The helpers differ in what they take for a separator. WithTrailingBackslash and FileNameOfPath
  // know "\" alone: "C:/data/" gains a "\", and "C:/data/file.zip" comes back whole. ExtensionOf
  // stops at either one, so the dot in "C:/dir.d/file" does not start an extension.
  for (const Case& c : cases) EXPECT_EQ(c.routine(c.in), c.out) << c.in;
}

TEST(PathHelpers, SplitPathTable) {
  // Put into both outputs before each call; finding it afterwards shows that a path ending in a
  // separator leaves them untouched instead of clearing them.
  const std::string kept = "kept";
  // A bare name gets the current folder, but "\file" gets an empty one. The separator before the
  // name is not kept, even after a drive: "C:\file.zip" gives "C:".
  struct Case {
    const char* path;
    std::string folder;
    std::string name;
  } cases[] = {
      {R"(C:\data\file.zip)", R"(C:\data)", "file.zip"},
      {"C:/data/file.zip", "C:/data", "file.zip"},
      {R"(\\server\share\file)", R"(\\server\share)", "file"},
      {"file.zip", platform::CurrentFolder(), "file.zip"},
      {R"(C:\data\)", kept, kept},
      {"C:/data/", kept, kept},
      {R"(\file)", "", "file"},
      {R"(C:\file.zip)", "C:", "file.zip"},
  };
  for (const Case& c : cases) {
    std::string folder = kept;
    std::string name = kept;
    sm::SplitPath(c.path, folder, name);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST(PathHelpers, FailuresReachTheCaller) {
  std::string folder = "f";
  std::string name = "n";
  try {
    sm::SplitPath("", folder, name);
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.Code(), platform::code::kInvalidArgument);
    EXPECT_FALSE(f.Description().empty());
  }
  // The empty path is refused before either output is written, so a caller that catches the
  // failure still has its old values.
  EXPECT_EQ(folder, "f");
  EXPECT_EQ(name, "n");

  // The limit counts characters: 32,767 two-byte characters still pass.
  std::string longest;
  // 32,765 letters and the two characters of ".x" make 32,767 characters but 65,532 bytes; a limit
  // on bytes would refuse this text.
  for (int i = 0; i < 32765; ++i) longest += "\xC3\xA9";
  EXPECT_EQ(sm::ExtensionOf(longest + ".x"), "x");
  try {
    sm::ExtensionOf(std::string(32768, 'a'));
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.Code(), platform::code::kOverflow);
    EXPECT_FALSE(f.Description().empty());
  }
}

// The split's rebuilt path names the source for "/" paths as well as for "\" paths.
TEST(PathHelpers, RebuiltSourcePathNamesTheSource) {
  // The path as this system names it: drive letters stay on Windows and mean nothing on Linux.
  struct Case {
    const char* source;
    std::string linux_path;
    std::string windows_path;
  } cases[] = {
      {"/data/file.zip", "/data/file.zip", R"(\data\file.zip)"},
      {R"(C:\data\file.zip)", "/data/file.zip", R"(C:\data\file.zip)"},
      {R"(data\file.zip)", "data/file.zip", R"(data\file.zip)"},
      {"data/file.zip", "data/file.zip", R"(data\file.zip)"},
      {R"(C:\data/file.zip)", "/data/file.zip", R"(C:\data\file.zip)"},
      {"/file.zip", "/file.zip", R"(\file.zip)"},
      {R"(\file.zip)", "/file.zip", R"(\file.zip)"},
      {R"(C:\file.zip)", "/file.zip", R"(C:\file.zip)"},
      {"file.zip", platform::CurrentFolder() + "/file.zip",
       platform::CurrentFolder() + R"(\file.zip)"},
      {"/a", "/a", R"(\a)"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    const std::string& native = c.windows_path;
#else
    const std::string& native = c.linux_path;
#endif
    // NativePath turns the rebuilt path into the form this system opens. On Linux
    // "C:\data/file.zip" loses its "C:" and becomes "/data/file.zip"; on Windows its "/" turns
    // into "\". The build decides which of the two columns is compared.
    EXPECT_EQ(platform::NativePath(sm::RebuiltSourcePath(c.source)), native) << c.source;
  }
}

// ---- handles ------------------------------------------------------------------------------

TEST(FileHandles, ExclusiveOpenReadWrite) {
  TempDir dir;
  const std::string path = dir / "f";
  // A share of 0 asks for the file alone. OPEN_ALWAYS makes a missing file and opens an existing
  // one with its content kept.
  auto open = [&](std::uint32_t share) {
    return platform::CreateFileA(path, platform::GENERIC_READ | platform::GENERIC_WRITE, share,
                                 nullptr, platform::OPEN_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL,
                                 0);
  };
  platform::Handle first = open(0);
  ASSERT_NE(first, platform::INVALID_HANDLE_VALUE);
  EXPECT_TRUE(tavrin::testing::Exists(path));  // made empty
  // The first handle is still open with share 0, so a second open fails even within the same
  // process.
  EXPECT_EQ(open(0), platform::INVALID_HANDLE_VALUE);

  std::uint32_t n = 0;
  EXPECT_TRUE(platform::WriteFile(first, "abcde", 5, &n, nullptr));
  EXPECT_EQ(n, 5u);
  EXPECT_TRUE(platform::FlushFileBuffers(first));
  EXPECT_TRUE(platform::CloseHandle(first));

  // Opened again without being cut short; a read past the end delivers what is there, then 0.
  platform::Handle again = open(0);
  ASSERT_NE(again, platform::INVALID_HANDLE_VALUE);
  char buf[16] = {};
  EXPECT_TRUE(platform::ReadFile(again, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "abcde");
  // The end of the file is not an error: the call succeeds and sets n to 0, so a caller has to
  // look at the count and not just at the result.
  EXPECT_TRUE(platform::ReadFile(again, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  platform::CloseHandle(again);

  // A folder, a missing folder on the way, and write access to a read-only file are refused.
  EXPECT_EQ(platform::CreateFileA(dir.Path(), platform::GENERIC_READ, 0, nullptr,
                                  platform::OPEN_ALWAYS, 0, 0),
            platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::CreateFileA(dir / "no/f", platform::GENERIC_WRITE, 0, nullptr,
                                  platform::OPEN_ALWAYS, 0, 0),
            platform::INVALID_HANDLE_VALUE);
  tavrin::testing::SetReadOnly(path);
  EXPECT_EQ(open(0), platform::INVALID_HANDLE_VALUE);
  tavrin::testing::SetReadOnly(path, false);
  EXPECT_EQ(ReadFile(path), "abcde");
}

// ---- split and join -----------------------------------------------------------------------

TEST_F(SplitTest, RoundTripsGiveBackTheFileByteForByte) {
  constexpr int kPiece = 1000;
  struct Case {
    const char* name;
    size_t size;
    // The number of pieces is the size divided by 1000, rounded up: 2500 bytes give 1000, 1000 and
    // 500; 3000 give exactly 3, with no empty fourth; 2001 leave a last piece of one byte.
    int pieces;
  } cases[] = {
      {"db.zip", kPiece, 1},     {"db.zip", 2 * kPiece + kPiece / 2, 3},
      {"db.zip", 3 * kPiece, 3}, {"a", 2 * kPiece + 1, 3},
      {"ab", kPiece + 7, 2},     {"with blank.mde", 5 * kPiece - 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    // A folder for each row, since three rows share the name db.zip and would otherwise find each
    // other's pieces.
    TempDir dir;
    const std::string source = dir / c.name;
    const std::string bytes = Bytes(c.size, static_cast<unsigned>(c.size));
    WriteFile(source, bytes);
    tavrin::testing::ClearMessages();
    status_->SetCaption("working");

    EXPECT_EQ(sm::SplitFile(source, *status_, kPiece), 1);
    EXPECT_TRUE(Messages().empty());  // a split that works shows nothing
    EXPECT_EQ(status_->Caption(), "");
    EXPECT_EQ(ReadFile(source), bytes);
    for (int n = 1; n <= c.pieces; ++n) {
      // Piece n starts at (n - 1) * 1000, so piece 3 starts at 2000. substr stops at the end of
      // the bytes, so the same call also gives the short last piece.
      const size_t from = static_cast<size_t>(n - 1) * kPiece;
      EXPECT_EQ(ReadFile(sm::PieceName(source, n)), bytes.substr(from, kPiece)) << n;
    }
    EXPECT_FALSE(tavrin::testing::Exists(sm::PieceName(source, c.pieces + 1)));

    status_->SetCaption("working");
    EXPECT_TRUE(sm::JoinFiles(source, *status_));
    EXPECT_EQ(status_->Caption(), "");
    EXPECT_EQ(ReadFile(source), bytes);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].prompt,
              "The Files Have Successfully Been Joined in C:\\toys\\library.mde");
    EXPECT_EQ(Messages()[0].style, platform::style::kInformation);
    EXPECT_EQ(Messages()[0].title, "Tavrin");
  }
}

TEST_F(SplitTest, PiecesHoldTheSameBytesAsCoreutilsSplit) {
#ifdef _WIN32
  GTEST_SKIP() << "coreutils split is a Linux program; the round trips check the pieces here";
#else
  const std::string source = dir_ / "library.zip";
  WriteFile(source, Bytes(10 * 4096 + 123, 7));
  ASSERT_EQ(sm::SplitFile(source, *status_, 4096), 1);

  const std::string theirs = dir_ / "cu";
  std::filesystem::create_directory(theirs);
  // Three-digit suffixes, x000 to x010, make the order of the names the order of the pieces. The
  // 41,083 bytes give ten pieces of 4096 and one of 123; PieceName counts from 1, hence the + 1
  // below.
  const std::string command = "split -b 4096 -d -a 3 " + tavrin::testing::ShellQuote(source) + " " +
                              tavrin::testing::ShellQuote(theirs + "/x");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<std::string> names = Entries(theirs);
  ASSERT_EQ(names.size(), 11u);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadFile(sm::PieceName(source, static_cast<int>(i) + 1)),
              ReadFile(theirs + "/" + names[i]))
        << names[i];
  }
#endif
}

TEST_F(SplitTest, BackslashAndBareNamePathsSplitBesideTheSource) {
  const std::string bytes = Bytes(2500);
  WriteFile(dir_ / "a.zip", bytes);
  std::string backslashed = dir_.Path();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  ASSERT_EQ(sm::SplitFile(backslashed + "\\a.zip", *status_, 1000), 1);
  EXPECT_EQ(ReadFile(dir_ / "a.zip Disk 3"), bytes.substr(2000));

  // The current folder belongs to the whole process, so it is put back right after the split. The
  // check in between is an EXPECT: an ASSERT that failed would leave the test before the folder is
  // restored.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  WriteFile(dir_ / "b", bytes);
  EXPECT_EQ(sm::SplitFile("b", *status_, 2000), 1);
  std::filesystem::current_path(before);
  EXPECT_EQ(ReadFile(dir_ / "b Disk 1"), bytes.substr(0, 2000));
  EXPECT_EQ(ReadFile(dir_ / "b Disk 2"), bytes.substr(2000));
}

TEST_F(SplitTest, SourceShorterThanOnePieceGetsTheSizeMessage) {
  // 999 against 1000 misses by one byte, while a source of exactly one piece is split, as the
  // first round trip shows. Negative piece sizes end here too, whether the source holds 5000 bytes
  // or none.
  struct Case {
    size_t size;
    std::int32_t piece;
  } cases[] = {{999, 1000}, {0, 1000}, {5000, -1000}, {0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " / " + std::to_string(c.piece));
    TempDir dir;
    WriteFile(dir / "src", Bytes(c.size));
    tavrin::testing::ClearMessages();
    status_->SetCaption("working");
    EXPECT_EQ(sm::SplitFile(dir / "src", *status_, c.piece), 0);
    ExpectOneBox(kSizeMessage, platform::style::kInformation, "Tavrin");
    EXPECT_EQ(status_->Caption(), "");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"src"});
    // Unlike the error box, this message leaves the focus where it was.
    EXPECT_FALSE(FocusOnFileName());
  }
}

TEST_F(SplitTest, MissingSourceAndPieceSizeZeroRunTheErrorBox) {
  WriteFile(dir_ / "src", Bytes(100));
  // The first pass has no file, the second has a file but a piece size of 0. Zero is treated apart
  // from the negative sizes, which get the size message.
  for (auto [path, piece] : {std::pair{dir_ / "missing", 10}, std::pair{dir_ / "src", 0}}) {
    SCOPED_TRACE(path);
    tavrin::testing::ClearMessages();
    FocusElsewhere();
    status_->SetCaption("working");
    EXPECT_EQ(sm::SplitFile(path, *status_, piece), 0);
    ExpectOneBox(kSplitError, platform::style::kCritical, "Splitting Error");
    EXPECT_TRUE(FocusOnFileName());
    EXPECT_EQ(status_->Caption(), "");
    // The missing source must not come into being through the attempt to open it, as it would with
    // OPEN_ALWAYS.
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"src"});
  }
}

TEST_F(SplitTest, UnopenablePieceOrHeldSourceEndsSilently) {
  const std::string source = dir_ / "src";
  const std::string bytes = Bytes(3000);
  WriteFile(source, bytes);
  // Piece 2 cannot be opened: a folder stands under its name.
  std::filesystem::create_directory(sm::PieceName(source, 2));
  EXPECT_EQ(sm::SplitFile(source, *status_, 1000), 0);
  EXPECT_TRUE(Messages().empty());
  // A finished piece stays when a later one cannot be opened, and the split stops there: piece 3
  // is not made.
  EXPECT_EQ(ReadFile(sm::PieceName(source, 1)), bytes.substr(0, 1000));
  EXPECT_FALSE(tavrin::testing::Exists(sm::PieceName(source, 3)));
  EXPECT_EQ(ReadFile(source), bytes);
  // A folder is removed this way just when it is empty, so the split must have put nothing into
  // it. Both names go, so that the second half starts with src alone.
  std::filesystem::remove(sm::PieceName(source, 2));
  std::filesystem::remove(sm::PieceName(source, 1));

  // Another holder has the source to itself.
  platform::Handle held =
      platform::CreateFileA(source, platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING,
                            platform::FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_NE(held, platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(sm::SplitFile(source, *status_, 1000), 0);
  platform::CloseHandle(held);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"src"});
  EXPECT_EQ(ReadFile(source), bytes);
}

// A split that needs fewer pieces than an earlier one of the same file removes the earlier
// pieces numbered above its own last, in any letter case; names that only look like pieces stay.
TEST_F(SplitTest, SplitRemovesPiecesOfAnEarlierLongerSplit) {
  const std::string source = dir_ / "src";
  WriteFile(source, Bytes(5000, 1));
  ASSERT_EQ(sm::SplitFile(source, *status_, 1000), 1);
  // Of these just "SRC DISK 9" counts as a piece of src: the letter case is ignored, and 9 lies
  // above the new last piece, 3. "07" has a leading zero, "4x" a letter at the end, "src Disk" no
  // number, and "x Disk 6" belongs to another file.
  for (const char* other : {"SRC DISK 9", "src Disk 07", "src Disk 4x", "src Disk", "x Disk 6"}) {
    WriteFile(dir_ / other, "other");
  }
  const std::string shorter = Bytes(2500, 2);
  WriteFile(source, shorter);
  // 2500 bytes give 3 pieces, so 4 and 5 of the first split must go. If piece 4 stayed, the join
  // would find piece 3, with its 500 bytes, in front of the last one and refuse it as cut short.
  ASSERT_EQ(sm::SplitFile(source, *status_, 1000), 1);
  EXPECT_EQ(Entries(dir_.Path()),
            (std::vector<std::string>{"src", "src Disk", "src Disk 07", "src Disk 1", "src Disk 2",
                                      "src Disk 3", "src Disk 4x", "x Disk 6"}));
  // With other content in the source, the match below can come just from the pieces.
  WriteFile(source, "changed after the split");
  EXPECT_TRUE(sm::JoinFiles(source, *status_));
  EXPECT_EQ(ReadFile(source), shorter);
}

TEST_F(SplitTest, OlderLongerPieceIsReplaced) {
  const std::string source = dir_ / "src";
  WriteFile(source, Bytes(1500));
  WriteFile(sm::PieceName(source, 2), std::string(5000, 'x'));
  ASSERT_EQ(sm::SplitFile(source, *status_, 1000), 1);
  // 1500 - 1000 leaves 500 bytes. Writing over the old piece without cutting it would leave 4500
  // "x" behind them.
  EXPECT_EQ(ReadFile(sm::PieceName(source, 2)), Bytes(1500).substr(1000));
}

// A disk that fills up: a limit of the file size (the write stops short at 1,500 bytes), where
// the system has one, and on every system a write refused as on a full disk by the disk fault
// seam. Each gives the split's first write, and the join's second, to the full disk.
TEST_F(SplitTest, FailedWritesEndSilentlyAndLeaveNoPartialPiece) {
  struct FullDisk {
    const char* name;
    // Starts the failure and returns what has to stay alive while it lasts. The size limit is held
    // by the returned object; the fault seam returns an empty pointer and is switched off by
    // ResetForTesting. The seam alone uses nth_write.
    std::function<std::unique_ptr<FileSizeLimit>(const std::string& folder, int nth_write)> fill;
  } ways[] = {
      {"file size limit",
       [](const std::string&, int) { return std::make_unique<FileSizeLimit>(1500); }},
      {"write refused",
       [](const std::string& folder, int nth_write) {
         platform::faults::FailCallForTesting(platform::faults::Kind::kWrite, nth_write,
                                              tavrin::testing::DiskFullError(), folder);
         return std::unique_ptr<FileSizeLimit>();
       }},
  };
  for (const FullDisk& way : ways) {
    SCOPED_TRACE(way.name);
    if (way.name == std::string("file size limit") && !FileSizeLimit::Supported()) continue;
    TempDir dir;
    const std::string source = dir / "src";
    const std::string bytes = Bytes(5000);
    WriteFile(source, bytes);
    tavrin::testing::ClearMessages();
    {
      // A piece of 2000 bytes does not fit under the limit of 1500, so both ways hit the first
      // write. The inner block ends the limit before the checks.
      auto full = way.fill(dir.Path() + tavrin::testing::kSeparator, 1);
      EXPECT_EQ(sm::SplitFile(source, *status_, 2000), 0);
    }
    platform::faults::ResetForTesting();
    EXPECT_TRUE(Messages().empty());
    // The piece cut short is removed: it would pass for the last piece of a shorter file.
    EXPECT_FALSE(tavrin::testing::Exists(sm::PieceName(source, 1)));
    EXPECT_FALSE(tavrin::testing::Exists(sm::PieceName(source, 2)));

    // The join: piece 1 fits, piece 2 does not. The earlier target stays.
    const std::string target = dir / "t";
    WriteFile(target, "earlier");
    // Two pieces of 1000 bytes: the limit of 1500 lets the first through and stops the second
    // after 500, which matches the 2 passed as nth_write below.
    WriteFile(sm::PieceName(target, 1), bytes.substr(0, 1000));
    WriteFile(sm::PieceName(target, 2), bytes.substr(1000, 1000));
    {
      auto full = way.fill(dir.Path() + tavrin::testing::kSeparator, 2);
      EXPECT_FALSE(sm::JoinFiles(target, *status_));
    }
    platform::faults::ResetForTesting();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ReadFile(target), "earlier");
    // The whole listing is compared, so it covers both halves: no piece of src is left, and no
    // half-written output of the join stands beside t.
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"src", "t", "t Disk 1", "t Disk 2"}));
  }
}

TEST_F(SplitTest, JoinReplacesALongerTargetAndTakesAShortLastPiece) {
  const std::string target = dir_ / "t.zip";
  WriteFile(target, std::string(10000, 'o'));
  // The first two pieces have 3 bytes each; the last one may be shorter, so "3" is accepted.
  WriteFile(sm::PieceName(target, 1), "one");
  WriteFile(sm::PieceName(target, 2), "two");
  WriteFile(sm::PieceName(target, 3), "3");
  EXPECT_TRUE(sm::JoinFiles(target, *status_));
  EXPECT_EQ(ReadFile(target), "onetwo3");
  EXPECT_EQ(ReadFile(sm::PieceName(target, 1)), "one");  // pieces stay as they were

  // Only piece 1: a copy of it.
  const std::string single = dir_ / "s";
  WriteFile(sm::PieceName(single, 1), "solo");
  EXPECT_TRUE(sm::JoinFiles(single, *status_));
  EXPECT_EQ(ReadFile(single), "solo");
}

// Pieces that are not all there, or not whole: the box, and the target stays as it was (or
// absent); no temporary file is left beside it.
TEST_F(SplitTest, JoinOfAGapOrAShortPieceFailsAndKeepsTheTarget) {
  const std::string full(1000, 'p');
  struct Case {
    const char* name;
    // The join cannot take the first missing number for the end: with "Disk 32767" present, piece
    // 2 is not the last, and the missing piece 3 is a gap. "T.ZIP disk 4" counts as piece 4 in
    // spite of its letter case, so the row with it has a gap as well.
    std::vector<std::pair<std::string, std::string>> pieces;  // name, bytes
    bool earlier_target;
  } cases[] = {
      {"piece 3 of 5 missing",
       {{"t.zip Disk 1", full},
        {"t.zip Disk 2", full},
        {"t.zip Disk 4", full},
        {"t.zip Disk 5", "end"}},
       true},
      {"piece 2 cut short",
       {{"t.zip Disk 1", full}, {"t.zip Disk 2", full.substr(1)}, {"t.zip Disk 3", "end"}},
       true},
      {"empty piece before the last",
       {{"t.zip Disk 1", full}, {"t.zip Disk 2", ""}, {"t.zip Disk 3", "end"}},
       true},
      {"gap far from the last piece",
       {{"t.zip Disk 1", full}, {"t.zip Disk 2", "end"}, {"t.zip Disk 32767", "x"}},
       false},
      {"gap in other letter case",
       {{"t.zip Disk 1", full}, {"t.zip Disk 2", full}, {"T.ZIP disk 4", "end"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir / "t.zip";
    std::vector<std::string> names;
    if (c.earlier_target) {
      WriteFile(target, "earlier");
      names.push_back("t.zip");
    }
    for (const auto& [name, bytes] : c.pieces) {
      WriteFile(dir / name, bytes);
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    tavrin::testing::ClearMessages();
    FocusElsewhere();
    EXPECT_FALSE(sm::JoinFiles(target, *status_));
    ExpectOneBox(kJoinError, platform::style::kCritical, "Splitting Error");
    EXPECT_TRUE(FocusOnFileName());
    if (c.earlier_target) {
      EXPECT_EQ(ReadFile(target), "earlier");
    }
    // Compared as a whole, so a temporary file, or a target where there was none before, would
    // show.
    EXPECT_EQ(Entries(dir.Path()), names);
  }
}

TEST_F(SplitTest, JoinWithoutPieceOneRunsTheErrorBoxAndKeepsTheTarget) {
  const std::string target = dir_ / "t";
  WriteFile(target, "older");
  EXPECT_FALSE(sm::JoinFiles(target, *status_));
  ExpectOneBox(kJoinError, platform::style::kCritical, "Splitting Error");
  EXPECT_TRUE(FocusOnFileName());
  EXPECT_EQ(status_->Caption(), "");
  // The target may be the file the pieces came from: it is not deleted for nothing.
  EXPECT_EQ(ReadFile(target), "older");

  // Piece 1 missing while piece 2 is there.
  tavrin::testing::ClearMessages();
  WriteFile(sm::PieceName(target, 2), "two");
  EXPECT_FALSE(sm::JoinFiles(target, *status_));
  ExpectOneBox(kJoinError, platform::style::kCritical, "Splitting Error");
}

TEST_F(SplitTest, JoinOfAHeldPieceEndsSilentlyAndKeepsTheTarget) {
  const std::string target = dir_ / "t";
  WriteFile(target, "earlier");
  WriteFile(sm::PieceName(target, 1), "one");
  WriteFile(sm::PieceName(target, 2), "two");
  WriteFile(sm::PieceName(target, 3), "three");
  // Held with share 0, piece 2 exists but cannot be opened, which ends the join silently; a
  // missing or short piece gives the box instead.
  platform::Handle held = platform::CreateFileA(
      sm::PieceName(target, 2), platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
      platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_NE(held, platform::INVALID_HANDLE_VALUE);
  EXPECT_FALSE(sm::JoinFiles(target, *status_));
  platform::CloseHandle(held);
  EXPECT_TRUE(Messages().empty());
  // Piece 1 was free to be read before the failure, yet none of its bytes may reach the target.
  EXPECT_EQ(ReadFile(target), "earlier");
  EXPECT_EQ(Entries(dir_.Path()),
            (std::vector<std::string>{"t", "t Disk 1", "t Disk 2", "t Disk 3"}));

  // A target that cannot be opened (a folder stands under its name): no message, pieces kept.
  std::filesystem::create_directory(dir_ / "u");
  WriteFile(sm::PieceName(dir_ / "u", 1), "x");
  EXPECT_FALSE(sm::JoinFiles(dir_ / "u", *status_));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ReadFile(sm::PieceName(dir_ / "u", 1)), "x");
}

// A piece that reports more bytes than a read delivers: a file of the kernel's attribute
// folder, which claims a page and holds a line. The join must fail, not pad with garbage.
TEST_F(SplitTest, JoinFailsOnAShortRead) {
#ifdef _WIN32
  GTEST_SKIP() << "a file that claims more than it holds is one of the Linux kernel's";
#endif
  const std::string attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  // OPEN_EXISTING keeps the probe from making anything. Where the file is absent or may not be
  // opened for writing, the test is skipped.
  platform::Handle probe =
      platform::CreateFileA(attribute, platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
                            platform::OPEN_EXISTING, 0, 0);
  if (probe == platform::INVALID_HANDLE_VALUE) GTEST_SKIP() << "cannot open " << attribute;
  // Left open, this exclusive handle would make the join fail at opening the piece and end
  // silently, so the box expected below would not come.
  platform::CloseHandle(probe);
  const std::string target = dir_ / "t";
  WriteFile(target, "earlier");
  WriteFile(sm::PieceName(target, 1), "one");
  std::filesystem::create_symlink(attribute, sm::PieceName(target, 2));
  EXPECT_FALSE(sm::JoinFiles(target, *status_));
  ExpectOneBox(kJoinError, platform::style::kCritical, "Splitting Error");
  EXPECT_EQ(ReadFile(target), "earlier");
}

TEST_F(SplitTest, JoinOfMoreThan32767PiecesRunsTheErrorBox) {
  std::string target = dir_ / "t";
  // getenv gives null when the variable is not set, and the pieces are then made in the test's own
  // folder. When it is set, its value is the target path, and the pieces must already stand beside
  // it.
  if (const char* made = std::getenv("TAVRIN_MANY_PIECES")) {
    // The 32,767 empty pieces of this target, made by the test set-up: under Wine a program
    // makes each new file of a large folder in time that grows with the folder (minutes for
    // these), where a shell on Linux makes them in a moment.
    target = made;
  } else {
    for (int n = 1; n <= 32767; ++n) WriteFile(sm::PieceName(target, n), "");
  }
  EXPECT_FALSE(sm::JoinFiles(target, *status_));
  ExpectOneBox(kJoinError, platform::style::kCritical, "Splitting Error");
  EXPECT_FALSE(tavrin::testing::Exists(target));  // the count fails before the target is made
}

TEST_F(SplitTest, JoinWithoutAMainWindowNamesNothing) {
  // The window is gone before the join runs, so there is no file name box to quote; the join still
  // succeeds, and its message ends after "in ".
  main_.reset();
  WriteFile(dir_ / "t Disk 1", "x");
  EXPECT_TRUE(sm::JoinFiles(dir_ / "t", *status_));
  ExpectOneBox("The Files Have Successfully Been Joined in ", platform::style::kInformation,
               "Tavrin");
}

TEST_F(SplitTest, JoinNamesTheMainWindowsBoxNotThatOfAnotherForm) {
  // A form made after the main window, with a text box of the same name.
  platform::Form other("frmOther", "Other", 3000, 1000);
  // The text differs from that of the main window, so the message shows which box was read: a
  // lookup by control name that took the newest form would quote "D:\other.mde".
  other.AddTextBox({"txtFileName", -1, {}, "D:\\other.mde", {0, 0, 1500, 285}, 0, ""});
  WriteFile(dir_ / "t Disk 1", "x");
  EXPECT_TRUE(sm::JoinFiles(dir_ / "t", *status_));
  ExpectOneBox("The Files Have Successfully Been Joined in C:\\toys\\library.mde",
               platform::style::kInformation, "Tavrin");
}
