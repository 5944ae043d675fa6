// pressor list: the archive header and one line per chosen entry
// (entry_table.h; with -v the checksum and data offset too), or one JSON
// document. The entries are walked from the file as they are printed, so
// that the memory does not grow with the archive.
#include <cstdio>

#include "cli/archive_arguments.h"
#include "cli/commands.h"
#include "cli/entry_selection.h"
#include "cli/entry_table.h"
#include "cli/json_listing.h"
#include "cli/json_writer.h"

namespace pressor::cli {

namespace {

constexpr ArchiveUse kListUse{"list", false};

struct ListOptions {
  ArchiveArguments arguments;
  bool json = false;
};

void PrintJson(const OpenedArchive& archive, EntrySelection& selection, bool utc) {
  const Reader& reader = archive.reader();
  JsonWriter out;
  out.Members(DocumentJson(utc));
  out.Member("archive", ArchiveJson(archive.name(), reader));
  const int64_t start = reader.payload() ? reader.payload()->ArchiveStart : 0;
  out.BeginArray("entries");
  selection.ForEach(
      [&](const ReaderEntry& e, size_t i) { out.Element(EntryJson(e, i, start, utc)); });
  out.End();
  out.End();
}

void PrintTable(const OpenedArchive& archive, EntrySelection& selection, bool verbose,
                const ArchiveArguments& arguments) {
  EntryTable table(archive, verbose, arguments.nameEncoding, arguments.utc);
  selection.ForEach([&](const ReaderEntry& e, size_t) { table.Row(e); });
  table.Total();
}

// The NAMEs not found and the warnings of the archive's state; the exit
// status (the entries before a cut are listed, so that is a failure).
int Report(const RunOutcome& outcome, const std::string& archiveName) {
  ReportUnmatched(outcome);
  if (outcome.empty)
    std::fprintf(stderr, "pressor: warning: %s is empty: it holds no entries\n",
                 archiveName.c_str());
  if (outcome.truncated)
    std::fprintf(stderr, "pressor: warning: %s: %s\n", archiveName.c_str(),
                 outcome.truncated->c_str());
  return outcome.ExitStatus();
}

void RunList(const ListOptions& options, Context& context) {
  const ArchiveArguments& arguments = options.arguments;
  const OpenedArchive archive = OpenArchive(arguments, kListUse);
  EntrySelection selection(archive.reader(), arguments.names, arguments.nameEncoding);
  if (options.json)
    PrintJson(archive, selection, arguments.utc);
  else
    PrintTable(archive, selection, context.global.verbose > 0, arguments);
  context.exitCode = Report(selection.Outcome(), archive.name());
}

}  // namespace

void AddListCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* command = app.add_subcommand("list", "List the entries of an archive or launcher");
  command->alias("l");
  AddArchiveArguments(*command, options->arguments, kListUse);
  command->add_flag("--json", options->json,
                    "Print one JSON document instead of the table (fields: see the man page)");
  // The global -v, listed here too, since it is what changes the table.
  command->add_flag("-v,--verbose", context.global.verbose,
                    "Also show where the archive lies, the bytes after it, and each entry's "
                    "checksum and data offset");
  AddEntryOptions(*command, options->arguments, kListUse);
  command->callback([options, &context] { RunList(*options, context); });
}

}  // namespace pressor::cli
