// The tree pressor mount shows, built from entry headers alone: folders
// from both separators, case-blind folders, twins, files named as folders,
// names stored twice, unsafe names, an installer's .payload, and the modes
// and times of files and folders.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pressor/archive/target_files.h>
#include "cli/mount_tree.h"

namespace pressor::test {
namespace {

using cli::ArchiveTree;
using cli::BuildArchiveTree;

ReaderEntry Entry(const std::string& name, uint16_t attributes = 0, uint32_t fileTime = 0) {
  ReaderEntry e;
  e.storedName = name;
  e.name = name;
  e.size = static_cast<int32_t>(name.size());
  e.attributes = attributes;
  e.fileTime = fileTime;
  return e;
}

std::string PathOf(const MountTree& tree, uint32_t index) {
  std::string path;
  for (uint32_t i = index; i != 0; i = tree.nodes[i].parent)
    path = tree.nodes[i].name + (path.empty() ? "" : "/" + path);
  return path;
}

// "path=content" for files, "path/" for folders, sorted.
std::vector<std::string> Listing(const ArchiveTree& tree) {
  std::vector<std::string> listing;
  for (uint32_t i = 1; i < tree.tree.nodes.size(); ++i) {
    const MountNode& node = tree.tree.nodes[i];
    listing.push_back(PathOf(tree.tree, i) +
                      (node.folder ? "/" : "=" + std::to_string(node.content)));
  }
  std::sort(listing.begin(), listing.end());
  return listing;
}

struct TreeCase {
  const char* what;
  std::vector<std::string> names;
  std::vector<std::string> listing;
  std::vector<std::string> notes;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
  *os << c.what;
}

class MountTreeNames : public ::testing::TestWithParam<TreeCase> {};

TEST_P(MountTreeNames, ShowsEachEntryOnce) {
  const TreeCase& c = GetParam();
  std::vector<ReaderEntry> entries;
  for (const std::string& name : c.names) entries.push_back(Entry(name));
  const ArchiveTree tree = BuildArchiveTree(entries, std::nullopt, {});
  EXPECT_EQ(Listing(tree), c.listing);
  EXPECT_EQ(tree.notes, c.notes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MountTreeNames,
    ::testing::Values(
        TreeCase{"both separators make folders",
                 {"a\\b.txt", "a/c.txt", "a\\d\\e"},
                 {"a/", "a/b.txt=0", "a/c.txt=1", "a/d/", "a/d/e=2"},
                 {}},
        TreeCase{"folders are one in any case, the first spelling shown",
                 {"Docs\\x", "DOCS\\y"},
                 {"Docs/", "Docs/x=0", "Docs/y=1"},
                 {}},
        TreeCase{"case twins are numbered",
                 {"r.txt", "R.TXT", "r.Txt"},
                 {"R.TXT~2=1", "r.Txt~3=2", "r.txt=0"},
                 {"R.TXT: shown as R.TXT~2 (a case twin of r.txt)",
                  "r.Txt: shown as r.Txt~3 (a case twin of r.txt)"}},
        TreeCase{"a twin's spelling never takes a name shown before",
                 {"r.txt", "r.txt~2", "R.txt"},
                 {"R.txt~3=2", "r.txt=0", "r.txt~2=1"},
                 {"R.txt: shown as R.txt~3 (a case twin of r.txt)"}},
        TreeCase{"a name stored twice shows the later entry",
                 {"a", "b", "a"},
                 {"a=2", "b=1"},
                 {"a (entry 1): not shown: entry 3 has the same name"}},
        TreeCase{"the later entry of a renamed twin's name takes its place",
                 {"A", "a", "a"},
                 {"A=0", "a~2=2"},
                 {"a (entry 2): not shown: entry 3 has the same name",
                  "a: shown as a~2 (a case twin of A)"}},
        TreeCase{"a file named as a folder is renamed, whichever comes first",
                 {"d", "d\\e", "f\\g", "F"},
                 {"F~2=3", "d/", "d/e=1", "d~2=0", "f/", "f/g=2"},
                 {"d: shown as d~2 (a folder has that name)",
                  "F: shown as F~2 (a folder has that name)"}},
        TreeCase{"unsafe names get a stable spelling below the mount",
                 {"..\\x", "\\abs.txt", "C:\\win.ini", "a\\\\b", ".", "a\\..\\..\\y"},
                 {"%2E%2E/", "%2E%2E/x=0", "%2E=4", "C%3A/", "C%3A/win.ini=2", "a/", "a/%2E%2E/",
                  "a/%2E%2E/%2E%2E/", "a/%2E%2E/%2E%2E/y=5", "a/b=3", "abs.txt=1"},
                 {"..\\x: shown as %2E%2E/x (the name climbs out of the target with \"..\")",
                  "\\abs.txt: shown as abs.txt (the name is an absolute path)",
                  "C:\\win.ini: shown as C%3A/win.ini (the name carries a drive)",
                  "a\\\\b: shown as a/b (the name has an empty component)",
                  ".: shown as %2E (the name has a \".\" component)",
                  "a\\..\\..\\y: shown as a/%2E%2E/%2E%2E/y (the name climbs out of the target "
                  "with \"..\")"}}),
    [](const auto& info) {
      std::string name = info.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

TEST(MountTree, AnInstallersPayloadIsAReadOnlyFolderNoEntryTakes) {
  Payload payload;
  payload.PayloadTexts[0] = "Cancel";
  payload.ArchiveStart = 100;
  payload.ArchiveEnd = 350;
  const ArchiveTree tree = BuildArchiveTree({Entry(".payload\\x"), Entry(".PAYLOAD")}, payload, {});
  EXPECT_EQ(Listing(tree),
            (std::vector<std::string>{".PAYLOAD~3=1", ".payload/", ".payload/archive.kwb=3",
                                      ".payload/texts.txt=2", ".payload~2/", ".payload~2/x=0"}));
  EXPECT_EQ(
      tree.notes,
      (std::vector<std::string>{
          ".payload\\x: shown as .payload~2/x (the installer's payload has the folder's name)",
          ".PAYLOAD: shown as .PAYLOAD~3 (a folder has that name)"}));
  const MountNode& folder = tree.tree.nodes[tree.tree.nodes[0].children[0]];
  EXPECT_EQ(folder.mode, 0555u);
  for (uint32_t child : folder.children) EXPECT_EQ(tree.tree.nodes[child].mode, 0444u);
  EXPECT_EQ(tree.tree.nodes[folder.children[0]].size, 14);  // "Cancel\n" and 7 "\n"
  EXPECT_EQ(tree.tree.nodes[folder.children[1]].size, 250);
  EXPECT_EQ(cli::PayloadTextFile(payload), "Cancel\n\n\n\n\n\n\n\n");
}

TEST(MountTree, ModesAndTimesComeFromTheHeaders) {
  // 1998-06-09 12:00:00 and 2001-01-01 00:00:00, MS-DOS packed.
  const uint32_t older = (18u << 25) | (6u << 21) | (9u << 16) | (12u << 11);
  const uint32_t newer = (21u << 25) | (1u << 21) | (1u << 16);
  const ArchiveTree tree = BuildArchiveTree(
      {Entry("d\\ro.txt", kAttributeReadOnly, older), Entry("d\\e\\rw.txt", 0, newer)},
      std::nullopt, {"cp437", dos::DosTimeZone::kUtc});
  const auto& nodes = tree.tree.nodes;
  auto find = [&](const std::string& path) -> const MountNode& {
    for (uint32_t i = 0; i < nodes.size(); ++i)
      if (PathOf(tree.tree, i) == path) return nodes[i];
    ADD_FAILURE() << path;
    return nodes[0];
  };
  EXPECT_EQ(find("d/ro.txt").mode, 0444u);
  EXPECT_EQ(find("d/e/rw.txt").mode, 0644u);
  EXPECT_EQ(find("d").mode, 0755u);
  EXPECT_EQ(find("d/ro.txt").modified, 897393600);
  EXPECT_EQ(find("d/e/rw.txt").modified, 978307200);
  EXPECT_EQ(find("d").modified, 978307200);  // its newest file's
  EXPECT_EQ(find("").modified, 978307200);
  EXPECT_EQ(find("d/ro.txt").size, 8);
}

}  // namespace
}  // namespace pressor::test
