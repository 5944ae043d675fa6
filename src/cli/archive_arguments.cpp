// The registration of the shared arguments, in the order their help lists
// them, and the one way they open the archive.
#include "cli/archive_arguments.h"

#include "cli/key_option.h"
#include "cli/name_display.h"
#include "cli/time_zone.h"

namespace pressor::cli {

void AddArchiveArguments(CLI::App& command, ArchiveArguments& arguments, const ArchiveUse& use) {
  command
      .add_option("ARCHIVE", arguments.archive,
                  "Archive, or launcher carrying one (\"-\": standard input)")
      ->required();
  command.add_option("NAME", arguments.names,
                     std::string("Names, folders or wildcards to ") + use.verb + " (default: all)");
  if (use.decodes) AddKeyOption(command, arguments.key);
  AddNameEncodingOption(command, arguments.nameEncoding);
}

void AddEntryOptions(CLI::App& command, ArchiveArguments& arguments, const ArchiveUse& use) {
  if (use.decodes) AddWriteLimitOptions(command, arguments.limits, use.writes);
  AddUtcOption(command, arguments.utc);
}

OpenedArchive OpenArchive(const ArchiveArguments& arguments, const ArchiveUse& use) {
  ReaderOptions readerOptions;
  if (use.decodes) readerOptions.key = ResolveKey(arguments.key, arguments.archive == "-");
  readerOptions.nameEncoding = arguments.nameEncoding;
  readerOptions.keepEntries = false;  // walked, never listed: memory stays flat
  return OpenedArchive(arguments.archive, readerOptions, use.readAhead);
}

}  // namespace pressor::cli
