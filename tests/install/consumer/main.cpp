// A program outside the tree that uses the installed library: writes an
// archive in memory, walks it, expands one entry into a folder through the
// component, and checks what came out. It includes the umbrella header
// alone, and checks that the library it runs with is the one it was built
// against.
#include <pressor/pressor.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

pressor::ArchiveSource MemorySource(std::string name, std::string text) {
  pressor::ArchiveSource source;
  source.Name = std::move(name);
  source.Size = static_cast<int64_t>(text.size());
  source.Open = [text] {
    return std::make_unique<pressor::MemoryStream>(std::vector<uint8_t>(text.begin(), text.end()));
  };
  return source;
}

int Fail(const char* what) {
  std::fprintf(stderr, "consumer: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: consumer FOLDER");
  const std::string folder = argv[1];
  if (std::strcmp(pressor::Version(), PRESSOR_VERSION) != 0 ||
      pressor::VersionNumber() != PRESSOR_VERSION_NUMBER)
    return Fail("the library's version differs from its header's");
  std::string manual;
  for (int i = 0; i < 200; ++i) manual += "Chapter " + std::to_string(i % 7) + ": nothing new.\n";

  try {
    pressor::MemoryStream archive;
    pressor::ArchiveWriteOptions options;
    options.CompressID = "LZH";
    const pressor::ArchiveWriteResult result = pressor::WriteArchive(
        archive, {MemorySource("readme.txt", "hello\n"), MemorySource("docs\\manual.txt", manual)},
        options);
    if (result.Entries != 2) return Fail("wrong entry count");

    pressor::TPressor c;
    archive.Seek(0);
    std::vector<std::string> names;
    const pressor::ArchiveInfo info = pressor::WalkArchive(
        c, archive, [&](const pressor::ArchiveEntry& e) { names.push_back(e.name); });
    if (info.compressId != "LZH" || names.size() != 2 || names[1] != "docs\\manual.txt")
      return Fail("the walk saw the wrong entries");

    c.SetTargetPath(folder);
    c.MakeDirectories = true;
    c.ExceptionOnFileError = true;
    pressor::TStrings list = {"DOCS\\MANUAL.TXT"};  // the filter ignores A-Z case
    archive.Seek(0);
    c.ExpandArchiveStream(archive, &list);
    if (list.size() != 1) return Fail("the list did not receive the written path");

    std::ifstream in(folder + "/docs/manual.txt", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (got != manual) return Fail("the expanded file differs");
    if (pressor::ReadPayload(folder + "/docs/manual.txt")) return Fail("a payload in a text file");
  } catch (const pressor::Exception& e) {
    std::fprintf(stderr, "consumer: %s\n", e.what());
    return 1;
  }
  std::printf("consumer: OK (pressor %s)\n", pressor::Version());
  return 0;
}
