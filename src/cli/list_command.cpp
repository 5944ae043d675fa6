// pressor list: the archive header and one line per entry (with -v the
// checksum and data offset too).
#include <cstdio>

#include "archive/archive_walk.h"
#include "archive/pressor.h"
#include "cli/commands.h"
#include "cli/name_selection.h"
#include "cli/time_zone.h"

namespace pressor::cli {

namespace {

struct ListOptions {
  std::string archive;
  std::vector<std::string> names;
  std::string nameEncoding = "cp437";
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

void RunList(const ListOptions& options, Context& context) {
  OpenedArchive archive(options.archive);
  TPressor component;
  const ArchiveScan scan = ScanArchive(component, archive);
  NameSelection selection(options.names, options.nameEncoding);
  const bool verbose = context.global.verbose > 0;
  int64_t files = 0, size = 0, packed = 0;

  // A negative total is no size: the archive ends before its first entry.
  const ArchiveInfo& info = scan.info;
  const int32_t total = info.header.TotalSize;
  const std::string totalText =
      total >= 0 ? GroupDigits(total) + " bytes" : "invalid (" + std::to_string(total) + ")";
  std::printf("Archive %s%s: method %s, total %s, %s\n", archive.name().c_str(),
              archive.payload() ? " (launcher payload)" : "",
              info.compressId.empty() ? "-" : info.compressId.c_str(), totalText.c_str(),
              info.header.Lock > 0 ? "locked" : "not locked");
  if (verbose) {
    // Where the archive lies and what surrounds it.
    std::printf("Archive bytes %s", GroupDigits(archive.size()).c_str());
    if (const auto& p = archive.payload())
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
  for (const ArchiveEntry& entry : scan.entries) {
    if (!selection.Matches(entry.name)) continue;
    const EntryHeader& h = entry.header;
    const std::string shown = DisplayName(entry.name, options.nameEncoding);
    if (verbose) {
      char checksum[16];
      std::snprintf(checksum, sizeof checksum, "%08X", h.Checksum);
      std::printf(columns, GroupDigits(h.ExpandedSize).c_str(),
                  GroupDigits(h.CompressedSize).c_str(),
                  Ratio(h.CompressedSize, h.ExpandedSize).c_str(), MethodName(h.Method).c_str(),
                  DosDateTimeWithZone(h.FileTime, TimeZoneOf(options.utc)).c_str(),
                  FormatAttributes(h.Attributes).c_str(), LockText(h.Lock).c_str(), checksum,
                  GroupDigits(entry.dataOffset).c_str(), shown.c_str());
    } else {
      std::printf(columns, GroupDigits(h.ExpandedSize).c_str(),
                  GroupDigits(h.CompressedSize).c_str(),
                  Ratio(h.CompressedSize, h.ExpandedSize).c_str(), MethodName(h.Method).c_str(),
                  FormatDosDateTime(h.FileTime).c_str(), FormatAttributes(h.Attributes).c_str(),
                  LockText(h.Lock).c_str(), shown.c_str());
    }
    ++files;
    size += h.ExpandedSize;
    packed += h.CompressedSize;
  }
  std::printf("%s\n", std::string(static_cast<size_t>(width), '-').c_str());
  std::printf("%11s %11s %6s  %s %s\n", GroupDigits(size).c_str(), GroupDigits(packed).c_str(),
              Ratio(packed, size).c_str(), GroupDigits(files).c_str(),
              files == 1 ? "file" : "files");
  std::fflush(stdout);
  context.exitCode = kExitOk;
  if (scan.empty)
    std::fprintf(stderr, "pressor: warning: %s is empty: it holds no entries\n",
                 archive.name().c_str());
  if (scan.truncated)
    std::fprintf(stderr, "pressor: warning: %s: %s\n", archive.name().c_str(),
                 scan.truncated->c_str());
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
  AddUtcOption(*command, options->utc);
  command->callback([options, &context] { RunList(*options, context); });
}

}  // namespace pressor::cli
