// The files that create and sfx store: the paths given, with folders walked
// recursively in sorted order, each named as the path was given (relative to
// the current folder or to -C), "." components dropped and "\" between parts.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <pressor/archive/archive_writer.h>
#include "cli/name_selection.h"
#include "platform/file_status.h"

namespace pressor::cli {

struct TreeOptions {
  std::string baseFolder;    // -C: where the paths are found; empty = current folder
  std::string nameEncoding;  // the DOS code page of stored names
  // SOURCE_DATE_EPOCH: replaces every file's date and time.
  std::optional<std::time_t> fixedTime;
  // --utc: file times packed as UTC rather than local time.
  dos::DosTimeZone zone = dos::DosTimeZone::kLocal;
  // A file never to store (the archive being written).
  std::optional<FileIdentity> exclude;
  // --no-follow: symbolic links are left out, not followed.
  bool noFollow = false;
  // --exclude: stored names left out, with what is below a folder matched.
  NameSelection* excluded = nullptr;
  // Whether each regular file is opened in the walk, so that one that cannot
  // be read is skipped before the archive is begun. Without it a file is
  // opened only when it is stored, and a failure to open it sets
  // *openFailed (when given) before the error goes on: the caller may then
  // walk again with the opening, and write the archive anew.
  bool probe = true;
  std::atomic<bool>* openFailed = nullptr;
};

// A path that was asked for and is not stored: the message that names it
// with the reason, and the stored name it would have had (UTF-8, "\"
// between folders), so that sfx can tell a skipped setup program.
struct SkippedPath {
  std::string message;
  std::string name;
};

// What the walk found: the sources in archive order; the paths skipped, each
// with its reason (not regular files, broken links, links to folders met
// inside a folder, files that cannot be read, names the archive cannot
// hold, a case twin of a name stored before it, a file of 2 GiB or more);
// and notes for what is rightly left out (the archive itself). Regular files
// are opened once to see that they can be read, and closed (unless the
// options say otherwise); nothing else is opened but folders: a FIFO would
// wait for a writer.
struct FileTree {
  std::vector<ArchiveSource> sources;
  std::vector<SkippedPath> skipped;
  std::vector<std::string> notes;
  // What the format cannot keep, by the paths as shown: symbolic links
  // (followed to what they point to, or left out with noFollow), empty
  // folders (the topmost of a nest), and stored files with a run bit.
  std::vector<std::string> links;
  std::vector<std::string> emptyFolders;
  std::vector<std::string> runBits;
  // A path given was a folder: an empty one still makes a good, empty archive.
  bool folderGiven = false;
};

FileTree CollectFiles(const std::vector<std::string>& paths, const TreeOptions& options);

// SOURCE_DATE_EPOCH when set: nothing when it is unset or empty; Exception
// when it is not a number of seconds.
std::optional<std::time_t> SourceDateEpoch();

}  // namespace pressor::cli
