// The component's folder making (MakeDirectories, MakeDirectoryPath) with
// short relative target folders: only "X:" and "\" are roots, so "ex\" and
// "a\" are made like any other folder, relative or absolute, with their
// parents.
#include <gtest/gtest.h>

#include <filesystem>

#include <pressor/archive/expansion_steps.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "support/archive_builder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

struct FolderCase {
  const char* name;
  const char* target;  // the component's TargetPath, relative to a fresh folder
  const char* file;    // where the entry lands, relative to that folder
};

class ShortTargetFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ShortTargetFolders, AreMadeWithTheirParents) {
  TempDir dir;
  ScopedCwd cwd;
  fs::current_path(dir.path());
  ScopedEnv drive("PRESSOR_DRIVE_C", (dir.path() / "c").string());
  ArchiveBuilder b;
  b.Add({"qor.txt", Bytes{'x'}});
  TPressor c;
  c.MakeDirectories = true;
  c.ExceptionOnFileError = true;
  c.SetTargetPath(GetParam().target);
  MemoryStream archive(b.Build());
  c.ExpandArchiveStream(archive);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / GetParam().file)) << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(Targets, ShortTargetFolders,
                         ::testing::Values(FolderCase{"TwoCharacters", "ex\\", "ex/qor.txt"},
                                           FolderCase{"OneCharacter", "e\\", "e/qor.txt"},
                                           FolderCase{"ForwardSlash", "x/y", "x/y/qor.txt"},
                                           FolderCase{"ShortParents", "a\\b\\", "a/b/qor.txt"},
                                           FolderCase{"OnADrive", "c:\\ex\\", "c/ex/qor.txt"},
                                           FolderCase{"DriveRelative", "c:e\\", "c/e/qor.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MakeDirectoryPath, AbsoluteShortFolderIsMade) {
  TempDir dir;
  const std::string folder = (dir.path() / "x").string() + "/y";
  MakeDirectoryPath(folder);
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace pressor::test
