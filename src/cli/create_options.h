// What create and sfx share: the options that say how an archive is made,
// the walk over the paths given, and the writer's settings with progress.
#pragma once

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <pressor/archive/archive_writer.h>
#include "cli/commands.h"
#include "cli/file_tree.h"
#include "cli/progress_bar.h"

namespace pressor::cli {

struct CreateSettings {
  std::string method = "LH5";
  std::string key;
  std::string directory;
  unsigned threads = 0;  // 0: one per core
  std::string nameEncoding = "cp437";
  bool utc = false;  // file times stored as UTC, not local time
  // --exclude: patterns of stored names (as list and extract take NAMEs) to
  // leave out; a folder that matches is not walked.
  std::vector<std::string> exclude;
  // -T: files listing more paths, one a line ("-": standard input); with
  // --null separated by NUL bytes instead, as find -print0 writes them.
  std::vector<std::string> filesFrom;
  bool nullSeparated = false;
  bool noFollow = false;  // --no-follow: leave symbolic links out
};

// Adds -m, -k, -C, -j, --name-encoding, --utc, --exclude, -T, --null and
// --no-follow.
void AddCreateOptions(CLI::App& command, CreateSettings& settings);

// The sources for the paths given and those listed in -T's files, in
// archive order, and the paths skipped
// (see FileTree), each named on stderr even when quiet; the file at
// excludePath (the archive being written) is left out with a note unless
// quiet, and so is what the format cannot keep (see FileTree), one line a
// kind: "not kept: the run bit of 3 files (a.sh, b.sh, c.sh)". UnusableInput, with nothing written,
// when nothing can be stored (no path given is a file or folder to store, or every file found was
// skipped; a folder that holds nothing makes an empty archive) or when the
// files add up to more than an archive holds. UsageError, before anything
// is read, when more than one of "-T -" and "-k -" would read standard
// input, or when neither a path nor -T is given.
struct CollectedSources {
  std::vector<ArchiveSource> sources;
  std::vector<SkippedPath> skipped;
  // Every path walked, those of -T's lists included, for a walk again.
  std::vector<std::string> paths;
};
// How the walk goes (see TreeOptions for probe and openFailed). With held,
// the walk's messages wait there (as lines without the "pressor: "), to be
// told with TellHeld once it is known that the walk stands; they are told
// at once when the walk ends in UnusableInput.
struct WalkChoice {
  bool probe = true;
  std::atomic<bool>* openFailed = nullptr;
  std::vector<std::string>* held = nullptr;
};
// Writes the lines to stderr, each after "pressor: ", and empties them.
void TellHeld(std::vector<std::string>& held);
CollectedSources CollectSourcesAndSkips(const CreateSettings& settings,
                                        const std::vector<std::string>& paths,
                                        const std::string& excludePath, const Context& context,
                                        const WalkChoice& choice = {});

// Writer settings from the options, with a progress bar, a message on
// stderr for a file that changed while it was read (quiet or not) and, when
// verbose, a line per entry written to listing (stderr when the archive goes
// to standard output). The bar must outlive the options' use.
ArchiveWriteOptions MakeWriteOptions(const CreateSettings& settings, const Context& context,
                                     ProgressBar& bar, std::FILE* listing);

// UsageError when standard output, where an archive is to go, is a
// terminal: its bytes would only garble it (as tar and gzip refuse).
void RefuseTerminalOutput();

// "3 files, 1,234 bytes in 567 bytes (45.9%)".
std::string WriteSummaryText(const ArchiveWriteResult& result);

// The sum of the sources' sizes, for the progress bar.
int64_t TotalSize(const std::vector<ArchiveSource>& sources);

}  // namespace pressor::cli
