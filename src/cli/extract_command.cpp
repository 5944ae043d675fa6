// pressor extract: writes the chosen entries below a folder, or onto
// standard output with -O, each under its name only once it has passed its
// checks (entry_extraction.h), then says what came of them
// (extraction_report.h).
#include "cli/archive_arguments.h"
#include "cli/commands.h"
#include "cli/entry_extraction.h"
#include "cli/entry_selection.h"
#include "cli/extraction_report.h"
#include "cli/write_limits.h"

namespace pressor::cli {

namespace {

// Each entry's data are read right after its header: through one buffer.
constexpr ArchiveUse kExtractUse{"extract", true, true, size_t{256} << 10};

struct ExtractOptions {
  ArchiveArguments arguments;
  ExtractionSettings settings;
};

void RunExtract(const ExtractOptions& options, Context& context) {
  const ArchiveArguments& arguments = options.arguments;
  ExtractionSettings settings = options.settings;
  if (settings.toStdout && !settings.directory.empty())
    throw UsageError("-O writes to standard output: -C has no place there");
  WriteBudget budget(arguments.limits);  // a bad size is a usage error before anything else
  const OpenedArchive archive = OpenArchive(arguments, kExtractUse);
  EntrySelection selection(archive.reader(), arguments.names, arguments.nameEncoding);
  // Two walks, neither keeping the entries: the first checks --max-size
  // before anything is written, the second extracts.
  const EntrySelection::Totals totals =
      CheckPlannedSizes(selection, budget, arguments.nameEncoding);

  settings.nameEncoding = arguments.nameEncoding;
  settings.utc = arguments.utc;
  settings.global = context.global;
  const ExtractionCounts counts = EntryExtraction(settings, archive, budget).Run(selection, totals);
  // With -O standard output carries the entries' bytes alone.
  const bool summary = !context.global.quiet && !settings.toStdout;
  context.exitCode = ReportExtraction(selection.Outcome(), counts, archive.name(), summary,
                                      context.global.verbose);
}

}  // namespace

void AddExtractCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ExtractOptions>();
  ExtractionSettings& settings = options->settings;
  CLI::App* command =
      app.add_subcommand("extract", "Extract the entries of an archive or launcher");
  command->alias("x");
  command->add_option("-C,--directory", settings.directory, "Folder to extract into");
  AddArchiveArguments(*command, options->arguments, kExtractUse);
  command->add_flag("--absolute-names", settings.absoluteNames,
                    "Write names beginning with \"\\\" to that absolute place");
  command->add_flag("--overwrite", settings.overwrite, "Replace existing files");
  command->add_flag("--keep-broken", settings.keepBroken,
                    "Keep what a failed entry wrote, under its name");
  command->add_flag("-O,--to-stdout", settings.toStdout,
                    "Write the entries' bytes to standard output, in archive order");
  command
      ->add_option("-j,--jobs", settings.jobs,
                   "Entries decoded at once (0, the default: one per core; -O decodes one at "
                   "a time)")
      ->check(CLI::Range(0u, 1024u));
  AddEntryOptions(*command, options->arguments, kExtractUse);
  command->callback([options, &context] { RunExtract(*options, context); });
}

}  // namespace pressor::cli
