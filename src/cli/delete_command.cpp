// pressor delete: takes the entries its NAMEs choose (as list and extract
// choose them) out of an archive or an installer; every other entry is kept
// as it is stored (archive_edit.h). A NAME that chooses nothing is named and
// makes the exit status 1, as for extract; the others are still taken out.
#include "cli/archive_edit.h"
#include "cli/commands.h"
#include "cli/name_display.h"
#include "cli/name_selection.h"
#include "cli/progress_bar.h"
#include "cli/run_outcome.h"

namespace pressor::cli {

namespace {

struct DeleteOptions {
  std::string archive;
  std::vector<std::string> names;
  EditSettings edit;
};

void RunDelete(const DeleteOptions& options, Context& context) {
  ReaderOptions readerOptions;  // no key: nothing is decoded
  readerOptions.nameEncoding = options.edit.nameEncoding;
  ArchiveEdit edit(options.archive, readerOptions, options.edit, context);
  NameSelection chosen(options.names, options.edit.nameEncoding);
  EditPlan plan;
  for (const ReaderEntry& e : edit.reader()) {
    if (chosen.Matches(e.storedName)) {
      plan.changes.push_back({EditChange::Kind::kDelete, e.storedName, ""});
    } else {
      plan.members.push_back(ArchiveMember::CopyOf(edit.reader(), e));
      ++plan.kept;
    }
  }
  RunOutcome outcome;
  outcome.unmatched = chosen.Unmatched();
  ReportUnmatched(outcome);
  ProgressBar bar(!context.global.quiet && !options.edit.dryRun, PlannedBytes(plan), "deleting");
  ArchiveWriteOptions writeOptions;
  writeOptions.OnProgress = [&bar](int64_t done, int64_t) { bar.Update(done); };
  edit.Apply(plan, edit.Header(writeOptions.CompressID, 0), writeOptions, bar);
  context.exitCode = outcome.ExitStatus();
}

}  // namespace

void AddDeleteCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<DeleteOptions>();
  CLI::App* command = app.add_subcommand("delete", "Take entries out of an archive or launcher");
  command->add_option("ARCHIVE", options->archive, "Archive, or launcher carrying one, to change")
      ->required();
  command->add_option("NAME", options->names, "Names, folders or wildcards to take out")
      ->required();
  AddNameEncodingOption(*command, options->edit.nameEncoding);
  AddEditOptions(*command, options->edit);
  command->callback([options, &context] { RunDelete(*options, context); });
}

}  // namespace pressor::cli
