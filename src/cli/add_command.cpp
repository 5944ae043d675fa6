// pressor add: puts files and folders into an archive or an installer. A
// path whose stored name an entry has already (A-Z in either case, as DOS
// names compare) replaces that entry where it stands; the others are added
// at the end. Every other entry is kept as it is stored (archive_edit.h).
#include <algorithm>
#include <unordered_map>

#include <pressor/archive/format.h>
#include "cli/archive_edit.h"
#include "cli/commands.h"
#include "cli/create_options.h"
#include "cli/key_option.h"
#include "cli/name_selection.h"
#include "cli/opened_archive.h"
#include "cli/progress_bar.h"

namespace pressor::cli {

namespace {

struct AddOptions {
  std::string archive;
  std::vector<std::string> paths;
  CreateSettings settings;
  EditSettings edit;
  const CLI::Option* method = nullptr;  // -m, to tell whether it was given
};

// The method of the new entries: -m's, or else the archive's own when it is
// one pressor writes.
std::string MethodOf(const AddOptions& options, const ArchiveEdit& edit) {
  if (options.method->count() > 0) return options.settings.method;
  const std::string& own = edit.reader().info().compressId;
  for (const char* method : {"NON", "RLE", "LZH", "LH5"})
    if (own == method) return own;
  return options.settings.method;
}

// New entries must be locked as the others are: refused, naming what would
// disagree, when the header's lock and the key do not go together, or when
// the key does not open the archive's entries (checked on its smallest
// locked entry).
void CheckKey(const ArchiveEdit& edit, const ArchiveHeader& header, int32_t key) {
  if (edit.reader().emptyFile()) return;
  if (header.Lock != 0 && key <= 0)
    throw UsageError(edit.name() +
                     " is locked: its new entries need its key (-k, or PRESSOR_KEY); "
                     "nothing changed");
  if (header.Lock == 0 && key > 0)
    throw UsageError(edit.name() +
                     " is not locked: the key would lock the new entries alone; leave -k (and "
                     "PRESSOR_KEY) out; nothing changed");
  if (key == 0) return;
  const ReaderEntry* smallest = nullptr;
  for (const ReaderEntry& e : edit.reader())
    if (e.lock != 0 && e.method != kMethodStored &&
        (!smallest || e.packedSize < smallest->packedSize))
      smallest = &e;
  if (!smallest) return;
  if (const std::optional<std::string> failure = EntryFailure(edit.reader(), *smallest))
    throw UsageError("the key does not open the entry \"" + smallest->name + "\" of " +
                     edit.name() + " (" + *failure +
                     "): the new entries would need another key than the others; nothing "
                     "changed");
}

// The old entries in their order, each replaced by the source of its name
// (all of that name by one), then the other sources.
EditPlan PlanAdd(const Reader& reader, std::vector<ArchiveSource> sources) {
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = 0; i < sources.size(); ++i) byName.emplace(FoldedName(sources[i].Name), i);
  std::vector<bool> placed(sources.size());
  EditPlan plan;
  for (const ReaderEntry& e : reader) {
    const auto found = byName.find(FoldedName(e.storedName));
    if (found == byName.end()) {
      plan.members.push_back(ArchiveMember::CopyOf(reader, e));
      ++plan.kept;
      continue;
    }
    const size_t i = found->second;
    plan.changes.push_back({EditChange::Kind::kReplace, sources[i].Name, e.storedName});
    if (!placed[i]) plan.members.push_back(ArchiveMember::Coded(sources[i]));
    placed[i] = true;
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    if (placed[i]) continue;
    plan.changes.push_back({EditChange::Kind::kAdd, sources[i].Name, ""});
    plan.members.push_back(ArchiveMember::Coded(std::move(sources[i])));
  }
  return plan;
}

void RunAdd(const AddOptions& options, Context& context) {
  CreateSettings settings = options.settings;
  EditSettings editSettings = options.edit;
  editSettings.nameEncoding = settings.nameEncoding;
  // The key is asked for once, before anything is read: it opens the
  // archive's entries for the check and locks the new ones.
  if (settings.key == "-" &&
      std::count(settings.filesFrom.begin(), settings.filesFrom.end(), std::string("-")) > 0)
    throw UsageError(
        "standard input can carry one thing only: give at most one of \"-T -\" and \"-k -\" "
        "(a key from a file: -k \"$(cat FILE)\", or PRESSOR_KEY)");
  const int32_t key = ResolveKey(settings.key);
  settings.key = std::to_string(key);
  ReaderOptions readerOptions;
  readerOptions.key = key;
  readerOptions.nameEncoding = settings.nameEncoding;
  ArchiveEdit edit(options.archive, readerOptions, editSettings, context);
  settings.method = MethodOf(options, edit);
  const ArchiveHeader header = edit.Header(settings.method, key);

  CollectedSources found =
      CollectSourcesAndSkips(settings, options.paths, options.archive, context);
  if (!found.sources.empty()) CheckKey(edit, header, key);
  const EditPlan plan = PlanAdd(edit.reader(), std::move(found.sources));
  ProgressBar bar(!context.global.quiet && !editSettings.dryRun, PlannedBytes(plan), "adding");
  const std::optional<ArchiveWriteResult> result =
      edit.Apply(plan, header, MakeWriteOptions(settings, context, bar, stdout), bar);
  // As create: what was asked for is not all in the archive as it was.
  const bool changed = result && result->ChangedEntries > 0;
  context.exitCode = !found.skipped.empty() || changed ? kExitFailure : kExitOk;
}

}  // namespace

void AddAddCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<AddOptions>();
  CLI::App* command = app.add_subcommand(
      "add", "Add files to an archive or launcher, replacing entries of the same name");
  command->add_option("ARCHIVE", options->archive, "Archive, or launcher carrying one, to change")
      ->required();
  command->add_option("PATH", options->paths, "Files and folders to store");
  AddCreateOptions(*command, options->settings);
  CLI::Option* method = command->get_option("-m");
  method->description(
      "Coding method of the new entries: NON (stored), RLE, LZH or LH5 (default: the "
      "archive's own, else LH5)");
  method->default_str("");
  options->method = method;
  AddEditOptions(*command, options->edit);
  command->callback([options, &context] { RunAdd(*options, context); });
}

}  // namespace pressor::cli
