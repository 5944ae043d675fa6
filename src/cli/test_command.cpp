// pressor test: decodes every chosen entry into nothing and checks every
// checksum, on as many threads as asked (entry_checks.h), and reports each
// result and a summary, as text or JSON (test_report.h).
#include "cli/archive_arguments.h"
#include "cli/commands.h"
#include "cli/entry_checks.h"
#include "cli/entry_selection.h"
#include "cli/progress_bar.h"
#include "cli/test_report.h"
#include "cli/write_limits.h"

namespace pressor::cli {

namespace {

constexpr ArchiveUse kTestUse{"test", true, false};

struct TestOptions {
  ArchiveArguments arguments;
  unsigned jobs = 0;  // 0: one per core
  bool json = false;
};

void RunTest(const TestOptions& options, Context& context) {
  const ArchiveArguments& arguments = options.arguments;
  WriteBudget budget(arguments.limits);  // on the bytes decoded, though nothing is written
  const OpenedArchive archive = OpenArchive(arguments, kTestUse);
  EntrySelection selection(archive.reader(), arguments.names, arguments.nameEncoding);
  // What the progress bar and the threads need first.
  const EntrySelection::Totals totals = selection.Count();

  ProgressBar bar(!context.global.quiet, totals.bytes, "testing");
  const TestReportOptions reportOptions{options.json, arguments.utc, arguments.nameEncoding,
                                        context.global};
  TestReport report(reportOptions, archive, bar);
  CheckEntries(archive, selection, totals, options.jobs, budget, bar,
               [&](const CheckedEntry& item) { report.Entry(item); });
  bar.Done();

  RunOutcome outcome = selection.Outcome();
  outcome.chosen = totals.count;
  outcome.failed = report.failures();
  context.exitCode = report.Finish(outcome);
}

}  // namespace

void AddTestCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<TestOptions>();
  CLI::App* command = app.add_subcommand("test", "Decode every entry and check its checksum");
  command->alias("t");
  AddArchiveArguments(*command, options->arguments, kTestUse);
  command
      ->add_option("-j,--jobs", options->jobs,
                   "Entries checked at once (0, the default: one per core)")
      ->check(CLI::Range(0u, 1024u));
  command->add_flag("--json", options->json,
                    "Print one JSON document with each entry's result (fields: see the man page)");
  AddEntryOptions(*command, options->arguments, kTestUse);
  command->callback([options, &context] { RunTest(*options, context); });
}

}  // namespace pressor::cli
