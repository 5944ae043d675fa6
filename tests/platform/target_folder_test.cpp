// The target folder service: a folder on the way swapped for a link at each
// of its steps never carries a write out of the target, with openat2 and
// with the walk one component at a time; case-blind lookups, keeping and
// replacing, deleting.
#include "platform/target_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "fault/swap_hook.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

// Puts a link to outside where folder is below the root (moving a real
// folder aside first) the first time step is reached for it.
SwapHook SwapAt(TargetStep step, std::string folder, std::string outside, bool* swapped) {
  // Runs at each step the target folder reports, but acts once: swapped is shared with the test
  // through the pointer, so that variable must outlive the hook.
  return [=](TargetStep now, int rootFd, const std::string& relative) {
    if (*swapped || now != step) return;
    // The match at position 0 takes the folder itself or what lies below it: for "d", both "d" and
    // "d/e" pass, while "dx/e" and "top.txt" do not.
    if (relative != folder && relative.rfind(folder + "/", 0) != 0) return;
    *swapped = true;
    struct stat st {};
    // At the early steps the folder may not exist yet, and then there is nothing to move aside.
    // The link itself is looked at, not what it points to.
    if (::fstatat(rootFd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      ASSERT_EQ(::renameat(rootFd, folder.c_str(), rootFd, (folder + ".moved").c_str()), 0);
    }
    // symlinkat fails on a name that is taken, so the rename above has to come first. The real
    // folder lives on as "d.moved", where the test looks for it later.
    ASSERT_EQ(::symlinkat(outside.c_str(), rootFd, folder.c_str()), 0);
  };
}

void WriteAll(TargetFile& file, const std::string& text) {
  file.Write(text.data(), text.size());
}

// A step with the word that stands for it in generated test names and in failure traces.
struct SwapCase {
  TargetStep step;
  const char* name;
};

const SwapCase kSteps[] = {{TargetStep::kLookedUp, "LookedUp"},
                           {TargetStep::kFolderMade, "FolderMade"},
                           {TargetStep::kFolderOpen, "FolderOpen"},
                           {TargetStep::kFileMade, "FileMade"},
                           {TargetStep::kBeforeNaming, "BeforeNaming"}};

// Five steps, two ways to resolve, two ways to hold an unfinished file, and the folders there or
// not: 5 * 2 * 2 * 2 = 40 runs.
class SwappedFolder
    : public ::testing::TestWithParam<std::tuple<
          SwapCase, TargetFolder::Resolve, TargetFolder::Files, bool /*folder exists before*/>> {};

// Two outcomes are accepted: the step came up for "d", the swap was made and the write is refused,
// or it did not come up and the file lands normally. Any mix of the two fails.
TEST_P(SwappedFolder, NeverCarriesTheWriteOutOfTheTarget) {
  const auto [swap, resolve, files, existing] = GetParam();
  TempDir dir;
  const fs::path root = dir / "out", outside = dir / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  if (existing) fs::create_directories(root / "d" / "e");

  bool swapped = false;
  ScopedSwapHook hook(SwapAt(swap.step, "d", outside.string(), &swapped));
  TargetFolder target(root.string(), resolve, files);
  try {
    TargetFolder::Place place = target.Locate({"d", "e", "f.txt"});
    std::unique_ptr<TargetFile> file = target.Create(place);
    WriteAll(*file, "data");
    EXPECT_TRUE(file->Commit(TargetFile::Existing::kReplace));
    // Reached only when nothing was thrown, so a swap made by now went unnoticed, even if Commit
    // reported success.
    EXPECT_FALSE(swapped) << "the entry passed although its folder was swapped";
  } catch (const ETargetEscape& escape) {
    // The converse: a refusal counts only if the link was really put there.
    EXPECT_TRUE(swapped);
    EXPECT_NE(escape.Message().find("\"d\" on its way is a symbolic link"), std::string::npos)
        << escape.Message();
  }
  EXPECT_TRUE(ListTree(outside).empty()) << "written outside the target";
  for (const std::string& path : ListTree(root))
    EXPECT_EQ(path.find("/."), std::string::npos) << "a hidden file was left: " << path;
  // After a swap "d" is the link, so the folder that was open may now be "d.moved". The finished
  // name must not appear there either; if no real folder was moved, the path is simply absent.
  if (swapped) {
    EXPECT_FALSE(PathExists(root / "d.moved" / "e" / "f.txt")) << "named after the swap";
  } else {
    EXPECT_EQ(ReadFile(root / "d" / "e" / "f.txt"), "data");
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, SwappedFolder,
    ::testing::Combine(
        ::testing::ValuesIn(kSteps),
        ::testing::Values(TargetFolder::Resolve::kAuto, TargetFolder::Resolve::kWalk),
        ::testing::Values(TargetFolder::Files::kAuto, TargetFolder::Files::kHiddenNames),
        ::testing::Bool()),
    [](const auto& info) {
      // The four parts keep the names distinct, as in "LookedUpOpenat2UnnamedMade"; gtest rejects
      // duplicate names within a suite.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == TargetFolder::Resolve::kAuto ? "Openat2" : "Walk") +
             (std::get<2>(info.param) == TargetFolder::Files::kAuto ? "Unnamed" : "Hidden") +
             (std::get<3>(info.param) ? "Existing" : "Made");
    });

// The component's own expansion below TargetPath: the run ends on the
// swapped entry, naming the link, and nothing lands outside.
TEST(SwappedFolderInTheComponent, EndsTheRunAndWritesNothingOutside) {
  // Each step gets a fresh directory, flag and hook. The target starts empty, so "d" has to be
  // made, and all of the steps are expected to come up for it.
  for (const SwapCase& swap : kSteps) {
    SCOPED_TRACE(swap.name);
    TempDir dir;
    const fs::path root = dir / "target", outside = dir / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    bool swapped = false;
    ScopedSwapHook hook(SwapAt(swap.step, "d", outside.string(), &swapped));
    TPressor c;
    c.SetTargetPath(root.string() + "/");
    c.MakeDirectories = true;
    ArchiveBuilder b;
    // This entry lies outside "d", so the hook lets it pass. It comes first to show that what was
    // expanded before the refusal stays.
    b.Add({"top.txt", {'t'}});
    b.Add({"d\\f.txt", {'f'}});
    MemoryStream stream(b.Build());
    try {
      c.ExpandArchiveStream(stream);
      ADD_FAILURE() << "the expansion passed although a folder was swapped";
    } catch (const EUnsafePath& e) {
      // The component reports the refusal as EUnsafePath, where the folder service used directly
      // throws ETargetEscape; the wording about the link is the same.
      EXPECT_NE(e.Message().find("\"d\" on its way is a symbolic link"), std::string::npos)
          << e.Message();
    }
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(ListTree(outside).empty());
    EXPECT_EQ(ReadFile(root / "top.txt"), "t");
  }
}

TEST(TargetFolder, FindsNamesCaseBlindAndKnowsItsOwn) {
  TempDir dir;
  WriteFile(dir / "Docs" / "README.TXT", "old");
  for (const char* twin : {"twin", "TWIN", "Twin"}) WriteFile(dir / "Docs" / twin, "x");
  TargetFolder target(dir.str());
  TargetFolder::Place place = target.Locate({"docs", "readme.txt"});
  // The place carries the spellings found on disk, not those asked for.
  EXPECT_EQ(place.Relative(), "Docs/README.TXT");
  EXPECT_TRUE(place.exists);
  EXPECT_FALSE(place.ours);
  EXPECT_EQ(place.existingSize, 3);

  // Of case twins the smallest spelling in byte order, whatever the
  // folder's order; an exact spelling first.
  EXPECT_EQ(target.Locate({"docs", "tWIN"}).name, "TWIN");
  // Byte order alone would give "TWIN" here, since 'T' (0x54) sorts before 't' (0x74); the exact
  // match is what wins.
  EXPECT_EQ(target.Locate({"docs", "twin"}).name, "twin");

  // "DOCS" resolves to the existing "Docs", but "New.txt" matches nothing, so the new file takes
  // the spelling given. With the name free, kKeep still commits.
  TargetFolder::Place fresh = target.Locate({"DOCS", "New.txt"});
  std::unique_ptr<TargetFile> file = target.Create(fresh);
  WriteAll(*file, "n");
  ASSERT_TRUE(file->Commit(TargetFile::Existing::kKeep));
  TargetFolder::Place again = target.Locate({"docs", "NEW.TXT"});
  EXPECT_EQ(again.Relative(), "Docs/New.txt");
  EXPECT_TRUE(again.exists);
  // The same target wrote this file, unlike README.TXT above, which stood there before and is not
  // ours.
  EXPECT_TRUE(again.ours);
}

class TargetFiles : public ::testing::TestWithParam<TargetFolder::Files> {};

TEST_P(TargetFiles, KeepOrReplaceAndNeverWriteThroughALink) {
  TempDir dir;
  const fs::path root = dir / "out";
  WriteFile(dir / "elsewhere.txt", "keep");
  WriteFile(root / "a.txt", "old");
  // A hard link shares its data with elsewhere.txt, so writing into the existing file would change
  // both. Only putting a new file under the name leaves the other intact.
  fs::create_hard_link(dir / "elsewhere.txt", root / "hard.txt");
  fs::create_symlink(dir / "elsewhere.txt", root / "soft.txt");
  TargetFolder target(root.string(), TargetFolder::Resolve::kAuto, GetParam());
  // Returns what Commit returns: false when kKeep finds the name taken, and the new data is then
  // discarded.
  auto write = [&](const std::string& name, TargetFile::Existing existing) {
    TargetFolder::Place place = target.Locate({name});
    std::unique_ptr<TargetFile> file = target.Create(place);
    WriteAll(*file, "new");
    return file->Commit(existing);
  };
  EXPECT_FALSE(write("a.txt", TargetFile::Existing::kKeep));
  EXPECT_EQ(ReadFile(root / "a.txt"), "old");
  EXPECT_TRUE(write("A.TXT", TargetFile::Existing::kReplace));
  EXPECT_EQ(ReadFile(root / "a.txt"), "new");
  EXPECT_TRUE(write("hard.txt", TargetFile::Existing::kReplace));
  // A link as the last component is replaced by a regular file; only a link among the folders on
  // the way is refused.
  EXPECT_TRUE(write("soft.txt", TargetFile::Existing::kReplace));
  EXPECT_EQ(ReadFile(dir / "elsewhere.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(root / "soft.txt"));
  EXPECT_EQ(ListTree(root), (std::vector<std::string>{"a.txt", "hard.txt", "soft.txt"}))
      << "a hidden or unnamed file was left behind";
}

TEST_P(TargetFiles, AnUnfinishedFileLeavesNothingWhenDropped) {
  TempDir dir;
  TargetFolder target(dir.str(), TargetFolder::Resolve::kAuto, GetParam());
  {
    // Leaving the block destroys the file without a Commit, which must discard its data. The
    // folder "sub" made for it stays.
    TargetFolder::Place place = target.Locate({"sub", "x.txt"});
    std::unique_ptr<TargetFile> file = target.Create(place);
    WriteAll(*file, "half");
  }
  EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"sub"});
}

INSTANTIATE_TEST_SUITE_P(BothWays, TargetFiles,
                         ::testing::Values(TargetFolder::Files::kAuto,
                                           TargetFolder::Files::kHiddenNames),
                         [](const auto& info) {
                           return info.param == TargetFolder::Files::kAuto ? "Unnamed" : "Hidden";
                         });

TEST(TargetFolder, WhatStandsInTheWayIsNamed) {
  TempDir dir;
  const fs::path root = dir / "out";
  WriteFile(root / "file", "x");
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", root / "Link");
  TargetFolder target(root.string());
  const struct {
    std::vector<std::string> components;
    const char* message;
  } cases[] = {
      {{"file", "x.txt"}, "\"file\" on its way is not a folder"},
      {{"link", "x.txt"}, "the folder \"Link\" on its way is a symbolic link"},
  };
  for (const auto& c : cases) {
    try {
      // Both calls sit in the try, so the test does not depend on which of them refuses.
      TargetFolder::Place place = target.Locate(c.components);
      target.Create(place);
      ADD_FAILURE() << c.message;
    } catch (const ETargetEscape& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_TRUE(ListTree(dir / "elsewhere").empty());
}

TEST(TargetFolder, RemovesCaseBlindThroughTheFolderNeverThroughALink) {
  TempDir dir;
  const fs::path root = dir / "temp";
  WriteFile(root / "QOR.DAT", "x");
  WriteFile(dir / "elsewhere" / "qor.dat", "keep");
  fs::create_symlink(dir / "elsewhere", root / "sub");
  TargetFolder target(root.string());
  // An empty component list means the root folder itself.
  EXPECT_TRUE(target.Remove({}, "qor.dat"));
  EXPECT_FALSE(PathExists(root / "QOR.DAT"));
  EXPECT_FALSE(target.Remove({}, "qor.dat"));
  // A link on the way makes Remove return false here, not throw.
  EXPECT_FALSE(target.Remove({"sub"}, "qor.dat"));
  EXPECT_EQ(ReadFile(dir / "elsewhere" / "qor.dat"), "keep");
}

TEST(MakeFolderPath, MakesTheMissingFoldersAndNamesWhatFails) {
  TempDir dir;
  MakeFolderPath((dir / "a" / "b" / "c").string());
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  MakeFolderPath((dir / "a" / "b").string());  // exists: nothing to do
  WriteFile(dir / "f", "x");
  try {
    MakeFolderPath((dir / "f" / "g").string());
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    // The message names "f", the component that cannot be a folder, not the full path asked for.
    EXPECT_NE(e.Message().find("Cannot create folder \"" + (dir / "f").string() + "\""),
              std::string::npos)
        << e.Message();
  }
}

}  // namespace
}  // namespace pressor::test
