// pressor list: the archive header and one line per entry (with -v the
// checksum and data offset too). The entries are walked from the file as
// they are printed, table or JSON, so that the memory does not grow with
// the archive.
#include <cstdio>

#include "archive/format.h"
#include "archive/reader.h"
#include "cli/attribute_letters.h"
#include "cli/commands.h"
#include "cli/digit_grouping.h"
#include "cli/json_listing.h"
#include "cli/json_writer.h"
#include "cli/name_display.h"
#include "cli/name_selection.h"
#include "cli/opened_archive.h"
#include "cli/time_zone.h"

namespace pressor::cli {

namespace {

struct ListOptions {
  std::string archive;
  std::vector<std::string> names;
  std::string nameEncoding = "cp437";
  bool json = false;
  bool utc = false;  // with -v the dates carry +00:00 instead of the local offset
};

std::string MethodName(uint8_t method) {
  if (method < MethodIdTable.size()) return std::string(MethodIdTable[method]);
  return "#" + std::to_string(method);
}

std::string LockText(int32_t lock) {
  if (lock <= 0) return "-";
  return lock == kLockMasked ? "key" : "lock";
}

std::string Ratio(int64_t packed, int64_t size) {
  if (size <= 0) return "  -   ";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5.1f%%",
                100.0 * static_cast<double>(packed) / static_cast<double>(size));
  return buf;
}

// The table of entries, as people read it.
void PrintTable(const OpenedArchive& archive, const Reader& reader, NameSelection& selection,
                bool verbose, const std::string& nameEncoding, bool utc) {
  int64_t files = 0, size = 0, packed = 0;

  // A negative total is no size: the archive ends before its first entry.
  const ArchiveInfo& info = reader.info();
  const int32_t total = info.header.TotalSize;
  const std::string totalText =
      total >= 0 ? GroupDigits(total) + " bytes" : "invalid (" + std::to_string(total) + ")";
  std::printf("Archive %s%s: method %s, total %s, %s\n", archive.name().c_str(),
              reader.payload() ? " (launcher payload)" : "",
              info.compressId.empty() ? "-" : info.compressId.c_str(), totalText.c_str(),
              info.header.Lock > 0 ? "locked" : "not locked");
  if (verbose) {
    // Where the archive lies and what surrounds it.
    std::printf("Archive bytes %s", GroupDigits(reader.archiveSize()).c_str());
    if (const auto& p = reader.payload())
      std::printf(" at %s..%s of the launcher's %s", GroupDigits(p->ArchiveStart).c_str(),
                  GroupDigits(p->ArchiveEnd).c_str(), GroupDigits(p->ExeSize).c_str());
    std::printf(", %s after the last entry\n", GroupDigits(info.trailingBytes).c_str());
  }
  const char* columns = verbose ? "%11s %11s %6s  %-6s %-25s %-5s %-4s %10s %11s  %s\n"
                                : "%11s %11s %6s  %-6s %-19s %-5s %-4s  %s\n";
  const int width = verbose ? 108 : 79;
  if (verbose)
    std::printf(columns, "Size", "Packed", "Ratio", "Method", "Date", "Attr", "Lock", "Checksum",
                "Offset", "Name");
  else
    std::printf(columns, "Size", "Packed", "Ratio", "Method", "Date", "Attr", "Lock", "Name");
  std::printf("%s\n", std::string(static_cast<size_t>(width), '-').c_str());
  reader.ForEachEntry([&](const ReaderEntry& e, size_t) {
    if (!selection.Matches(e.storedName)) return;
    const std::string shown = DisplayName(e.storedName, nameEncoding);
    if (verbose) {
      char checksum[16];
      std::snprintf(checksum, sizeof checksum, "%08X", e.checksum);
      std::printf(columns, GroupDigits(e.size).c_str(), GroupDigits(e.packedSize).c_str(),
                  Ratio(e.packedSize, e.size).c_str(), MethodName(e.method).c_str(),
                  DosDateTimeWithZone(e.fileTime, TimeZoneOf(utc)).c_str(),
                  FormatAttributes(e.attributes).c_str(), LockText(e.lock).c_str(), checksum,
                  GroupDigits(e.dataOffset).c_str(), shown.c_str());
    } else {
      std::printf(columns, GroupDigits(e.size).c_str(), GroupDigits(e.packedSize).c_str(),
                  Ratio(e.packedSize, e.size).c_str(), MethodName(e.method).c_str(),
                  FormatDosDateTime(e.fileTime).c_str(), FormatAttributes(e.attributes).c_str(),
                  LockText(e.lock).c_str(), shown.c_str());
    }
    ++files;
    size += e.size;
    packed += e.packedSize;
  });
  std::printf("%s\n", std::string(static_cast<size_t>(width), '-').c_str());
  std::printf("%11s %11s %6s  %s %s\n", GroupDigits(size).c_str(), GroupDigits(packed).c_str(),
              Ratio(packed, size).c_str(), GroupDigits(files).c_str(),
              files == 1 ? "file" : "files");
  std::fflush(stdout);
}

void RunList(const ListOptions& options, Context& context) {
  ReaderOptions readerOptions;
  readerOptions.nameEncoding = options.nameEncoding;
  readerOptions.keepEntries = false;
  const OpenedArchive archive(options.archive, readerOptions);
  const Reader& reader = archive.reader();
  NameSelection selection(options.names, options.nameEncoding);
  if (options.json) {
    JsonWriter out;
    out.Members(DocumentJson(options.utc));
    out.Member("archive", ArchiveJson(archive.name(), reader));
    const int64_t start = reader.payload() ? reader.payload()->ArchiveStart : 0;
    out.BeginArray("entries");
    reader.ForEachEntry([&](const ReaderEntry& e, size_t i) {
      if (selection.Matches(e.storedName)) out.Element(EntryJson(e, i, start, options.utc));
    });
    out.End();
    out.End();
  } else {
    PrintTable(archive, reader, selection, context.global.verbose > 0, options.nameEncoding,
               options.utc);
  }
  context.exitCode = kExitOk;
  if (reader.emptyFile()) {
    std::fprintf(stderr, "pressor: warning: %s is empty: it holds no entries\n",
                 archive.name().c_str());
    context.exitCode = kExitUnusable;
  }
  if (const auto truncated = TruncationText(reader)) {
    std::fprintf(stderr, "pressor: warning: %s: %s\n", archive.name().c_str(), truncated->c_str());
    context.exitCode = kExitFailure;  // the entries before the cut are listed
  }
  for (const std::string& name : selection.Unmatched()) {
    std::fprintf(stderr, "pressor: %s: not found in the archive\n", name.c_str());
    context.exitCode = kExitFailure;
  }
}

}  // namespace

void AddListCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* command = app.add_subcommand("list", "List the entries of an archive or launcher");
  command->alias("l");
  command
      ->add_option("ARCHIVE", options->archive,
                   "Archive, or launcher carrying one (\"-\": standard input)")
      ->required();
  command->add_option("NAME", options->names, "Names, folders or wildcards to list (default: all)");
  AddNameEncodingOption(*command, options->nameEncoding);
  command->add_flag("--json", options->json,
                    "Print one JSON document instead of the table (fields: see the man page)");
  AddUtcOption(*command, options->utc);
  command->callback([options, &context] { RunList(*options, context); });
}

}  // namespace pressor::cli
