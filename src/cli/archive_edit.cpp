// The change of an archive or installer: opening it with the refusals an
// edit needs, the lines and summary that say what changes, and the new file
// written whole beside the old one before it takes its place.
#include "cli/archive_edit.h"

#include <algorithm>
#include <limits>

#include <pressor/archive/pressor.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "cli/create_options.h"
#include "cli/digit_grouping.h"
#include "cli/exit_codes.h"
#include "cli/name_display.h"
#include "cli/sfx_checks.h"
#include "platform/atomic_file.h"
#include "platform/file_status.h"

namespace pressor::cli {

namespace {

// The path of a file that can be changed in place, checked before it is
// opened: standard input cannot be, and neither can a device or a folder.
const std::string& ChangeablePath(const std::string& path) {
  if (path == "-")
    throw UsageError(
        "the archive is changed in place: name its file; standard input (\"-\") cannot be");
  const FileStatus st = StatusOf(path);
  if (st && !st.IsRegularFile())
    throw UnusableInput(path + ": not a regular file; only a file can be changed in place");
  return path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

const char* Verb(EditChange::Kind kind) {
  switch (kind) {
    case EditChange::Kind::kAdd:
      return "add";
    case EditChange::Kind::kReplace:
      return "replace";
    case EditChange::Kind::kDelete:
      return "delete";
  }
  return "";
}

// "1 added, 2 replaced, 5 kept", or for -n "1 to add, 2 to replace, 5 to
// keep"; changes of no entry are left out.
std::string CountText(const EditPlan& plan, bool dryRun) {
  size_t counts[3] = {};
  for (const EditChange& change : plan.changes) ++counts[static_cast<int>(change.kind)];
  static const char* const kDone[] = {"added", "replaced", "deleted"};
  std::string text;
  for (int kind = 0; kind < 3; ++kind) {
    if (counts[kind] == 0) continue;
    text += GroupDigits(static_cast<int64_t>(counts[kind])) +
            (dryRun ? std::string(" to ") + Verb(static_cast<EditChange::Kind>(kind))
                    : std::string(" ") + kDone[kind]) +
            ", ";
  }
  return text + GroupDigits(static_cast<int64_t>(plan.kept)) + (dryRun ? " to keep" : " kept");
}

}  // namespace

ArchiveEdit::ArchiveEdit(const std::string& path, ReaderOptions options,
                         const EditSettings& settings, const Context& context)
    : path_(path),
      archive_(ChangeablePath(path), std::move(options)),
      settings_(settings),
      context_(context) {
  if (const std::optional<std::string> cut = TruncationText(reader()))
    throw UnusableInput(name() + ": " + *cut +
                        "; not changed (extract what is there and create it anew)");
  if (const int64_t trailing = reader().info().trailingBytes; trailing > 0) {
    const std::string text = name() + ": " + GroupDigits(trailing) +
                             (trailing == 1 ? " byte" : " bytes") +
                             " after the last entry belong to no entry; the changed archive "
                             "would not keep them";
    if (!settings_.force) throw UnusableInput(text + "; not changed (--force drops them)");
    if (!context_.global.quiet) std::fprintf(stderr, "pressor: warning: %s\n", text.c_str());
  }
}

ArchiveHeader ArchiveEdit::Header(const std::string& compressId, int32_t key) const {
  if (!reader().emptyFile()) return reader().info().header;
  TPressor component;
  component.Key = key;
  ArchiveHeader header;
  component.InitArchiveHeader(header, compressId, caMulti, 0);
  return header;
}

std::optional<ArchiveWriteResult> ArchiveEdit::Apply(const EditPlan& plan,
                                                     const ArchiveHeader& header,
                                                     ArchiveWriteOptions writeOptions,
                                                     ProgressBar& bar) {
  const bool quiet = context_.global.quiet;
  if (!quiet && (settings_.dryRun || context_.global.verbose > 0))
    for (const EditChange& change : plan.changes) {
      std::string line = DisplayName(change.name, settings_.nameEncoding);
      if (change.kind == EditChange::Kind::kReplace && change.oldName != change.name)
        line += " (was " + DisplayName(change.oldName, settings_.nameEncoding) + ")";
      std::printf("%-8s%s\n", Verb(change.kind), line.c_str());
    }
  if (plan.changes.empty()) {
    if (!quiet) std::printf("%s: nothing to change\n", name().c_str());
    return std::nullopt;
  }
  if (settings_.dryRun) {
    if (!quiet)
      std::printf("%s: %s; nothing written (dry run)\n", name().c_str(),
                  CountText(plan, true).c_str());
    return std::nullopt;
  }
  writeOptions.OnEntryWritten = nullptr;  // the changes are listed above
  const ArchiveWriteResult result = Write(plan, header, writeOptions);
  bar.Done();
  if (!quiet)
    std::printf("%s: %s; %s\n", name().c_str(), CountText(plan, false).c_str(),
                WriteSummaryText(result).c_str());
  return result;
}

ArchiveWriteResult ArchiveEdit::Write(const EditPlan& plan, const ArchiveHeader& header,
                                      const ArchiveWriteOptions& writeOptions) {
  const FileStatus status = StatusOf(path_);
  if (!status) throw EFOpenError(SystemErrorText("Cannot examine \"" + path_ + "\"", status.error));
  AtomicFileStream out(path_, 0600);
  out.SetPermissions(status.permissions);
  Stream& old = archive_.stream();
  const std::optional<Payload>& payload = reader().payload();
  if (payload) {
    // The stub, the separator and the eight texts, as they are.
    old.Seek(0);
    out.CopyFrom(old, payload->ArchiveStart);
  }
  const int64_t archiveStart = out.Position();
  ArchiveWriteOptions options = writeOptions;
  if (options.ScratchFolder.empty()) options.ScratchFolder = FolderOf(path_);
  options.OutputRewritable = true;  // the new file
  const ArchiveWriteResult result = WriteArchive(out, header, plan.members, options);
  if (payload) {
    const int64_t archiveEnd = out.Position();
    {
      // The new archive as the launcher will see it, read back.
      SpanStream written(out, archiveStart, archiveEnd);
      ReportInstallerFindings(CheckInstaller(written, payload->PayloadTexts), settings_.force,
                              context_.global.quiet, "The installer was not changed",
                              "changes it anyway");
    }
    // The trailer locates the texts behind the stub, which stayed where
    // they were: it is kept too.
    out.Seek(archiveEnd);
    old.Seek(payload->ArchiveEnd);
    out.CopyFrom(old, payload->ExeSize - payload->ArchiveEnd);
    // The reader takes the launcher's size as a signed 32-bit number.
    if (out.Size() > std::numeric_limits<int32_t>::max())
      throw Exception("The installer would be " + GroupDigits(out.Size()) +
                      " bytes; it must stay below 2 GiB; not changed");
  }
  out.Commit();
  return result;
}

int64_t PlannedBytes(const EditPlan& plan) {
  int64_t total = 0;
  for (const ArchiveMember& member : plan.members)
    total += member.From ? std::max(member.Entry.size, 0) : member.Source.Size;
  return total;
}

void AddEditOptions(CLI::App& command, EditSettings& edit) {
  command.add_flag("-n,--dry-run", edit.dryRun, "Say what would change, and change nothing");
  command.add_flag("--force", edit.force,
                   "Change a launcher even when the checks find it would not work; drop bytes "
                   "after the last entry");
}

}  // namespace pressor::cli
