// expand_archive: a small host of the archive component.
//
//   expand_archive ARCHIVE [FOLDER]
//
// Expands an archive, or the archive inside a launcher, into FOLDER (default
// "."), printing each file with its progress. Its OnCheckFile keeps files
// that already exist: it skips them instead of replacing them, and says so.
// Exit status: 0 when every file was written, 1 after a failure or when
// something was skipped.
#include <pressor/pressor.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: expand_archive ARCHIVE [FOLDER]\n");
    return 2;
  }
  const std::string archivePath = argv[1];
  const std::string folder = argc == 3 ? argv[2] : ".";

  pressor::TPressor c;
  // Paths without a drive letter are host paths, so a host folder serves as
  // the target. The component adds the final "\" that joins it to the names.
  c.SetTargetPath(folder);
  c.MakeDirectories = true;         // create the folders that the names need
  c.ExceptionOnFileError = true;    // a file that cannot be created is an error
  c.CheckSpaceBeforeExpand = true;  // refuse an entry larger than the free space

  int written = 0, skipped = 0;
  bool lineOpen = false;  // an entry's line waits for its progress
  auto endLine = [&] {
    if (lineOpen) std::printf("\n");
    lineOpen = false;
  };
  // Called once per entry before anything is written, with the joined path.
  // The handler may change the path; an empty path skips the entry, "*"
  // ends the expansion.
  c.OnCheckFile = [&](std::string& path, pressor::TCProcessMode) {
    endLine();
    // path is a DOS path ("out\docs\a.txt"); TargetHostPath says where it lands.
    const std::string shown = pressor::TargetHostPath(path);
    if (pressor::TargetFileExists(path)) {
      std::printf("%s: exists, skipped\n", shown.c_str());
      ++skipped;
      path.clear();
      return;
    }
    std::printf("%s:", shown.c_str());
    std::fflush(stdout);
    lineOpen = true;
    ++written;
  };
  // Called after each 8192-byte chunk of an entry's coded data with the
  // entry's percentage done; setting it to -1 would cancel the entry.
  // Stored entries are copied without progress.
  c.OnShowProgress = [](int32_t& percent) {
    std::printf(" %d%%", percent);
    std::fflush(stdout);
  };

  try {
    std::filesystem::create_directories(folder);
    // No list: every entry. A list would select entries by stored name (an
    // empty one selects none) and receive the paths written.
    if (std::optional<pressor::Payload> payload = pressor::ReadPayload(archivePath)) {
      // A launcher: its archive lies between the texts and the trailer.
      pressor::FileStream file(archivePath, pressor::FileStream::Mode::kRead);
      pressor::SpanStream archive(file, payload->ArchiveStart, payload->ArchiveEnd);
      c.ExpandArchiveStream(archive);
    } else {
      c.ExpandArchive(archivePath);
    }
    endLine();
    std::printf("%d written, %d skipped\n", written, skipped);
  } catch (const pressor::EInvalidKey& e) {
    // A locked archive: set c.Key to the key it was made with.
    endLine();
    std::fprintf(stderr, "expand_archive: %s\n", e.what());
    return 1;
  } catch (const pressor::Exception& e) {
    // Every failure of the library is a pressor::Exception with its message.
    endLine();
    std::fprintf(stderr, "expand_archive: %s\n", e.what());
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "expand_archive: %s\n", e.what());
    return 1;
  }
  return skipped == 0 ? 0 : 1;
}
