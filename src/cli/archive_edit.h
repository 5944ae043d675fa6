// What add and delete share: the archive or installer opened for a change,
// the new list of entries with the changes it makes, and the rewrite. The
// entries a change leaves alone are copied as they are stored (header and
// data bytes, never decoded, so a locked one needs no key). The new file is
// written beside the old one, an installer's stub, texts and trailer copied
// as they are around the new archive and sfx's checks run on it, and it
// takes the old one's place, with its permissions, only once complete: a
// failure or a kill leaves the old file whole and nothing beside it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <pressor/archive/archive_writer.h>
#include <pressor/archive/reader.h>
#include "cli/commands.h"
#include "cli/opened_archive.h"
#include "cli/progress_bar.h"

namespace pressor::cli {

// One change, for the lines that say what a run does (or would do).
struct EditChange {
  enum class Kind { kAdd, kReplace, kDelete };
  Kind kind;
  std::string name;     // stored: the new entry's, or the deleted one's
  std::string oldName;  // stored: the replaced entry's (its case may differ)
};

// The entries of the new archive, in order, and what differs from the old.
struct EditPlan {
  std::vector<ArchiveMember> members;
  std::vector<EditChange> changes;  // in the order of the archive
  size_t kept = 0;                  // entries copied as they are
};

struct EditSettings {
  bool dryRun = false;  // -n: say what would change, change nothing
  bool force = false;   // change an installer the checks find unusable;
                        // drop bytes after the last entry
  std::string nameEncoding = "cp437";
};

class ArchiveEdit {
 public:
  // Opens the file at path for a change. UsageError for standard input
  // ("-"); UnusableInput, naming the file, for one that cannot be opened,
  // is not a regular file, is no archive or installer, or whose entries end
  // before its header's total; unless forced, UnusableInput too when bytes
  // follow the last entry (the new archive would not keep them).
  ArchiveEdit(const std::string& path, ReaderOptions options, const EditSettings& settings,
              const Context& context);

  const Reader& reader() const { return archive_.reader(); }
  const std::string& name() const { return archive_.name(); }
  bool IsInstaller() const { return reader().payload().has_value(); }

  // The archive header the new archive carries: the old one (its
  // identifier and lock kept), or for an empty file a new one for
  // compressId and key.
  ArchiveHeader Header(const std::string& compressId, int32_t key) const;

  // Says what the plan changes (each change on a line of standard output
  // with -v or -n, a summary unless quiet) and, unless -n or when nothing
  // changes, writes the new file and puts it in place. writeOptions come
  // with the bar's progress; their OnEntryWritten is not used.
  std::optional<ArchiveWriteResult> Apply(const EditPlan& plan, const ArchiveHeader& header,
                                          ArchiveWriteOptions writeOptions, ProgressBar& bar);

 private:
  ArchiveWriteResult Write(const EditPlan& plan, const ArchiveHeader& header,
                           const ArchiveWriteOptions& writeOptions);

  std::string path_;
  OpenedArchive archive_;
  EditSettings settings_;
  const Context& context_;
};

// The plain bytes of the new archive, for the progress bar.
int64_t PlannedBytes(const EditPlan& plan);

// -n (--dry-run) and --force, which add and delete share.
void AddEditOptions(CLI::App& command, EditSettings& edit);

}  // namespace pressor::cli
