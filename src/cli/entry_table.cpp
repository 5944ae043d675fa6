// The columns of list's table and the texts of its cells.
#include "cli/entry_table.h"

#include <cstdio>

#include <pressor/archive/format.h>
#include "cli/attribute_letters.h"
#include "cli/digit_grouping.h"
#include "cli/name_display.h"
#include "cli/time_zone.h"

namespace pressor::cli {

namespace {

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

// The archive's line, and with -v where it lies and what surrounds it.
void PrintArchive(const OpenedArchive& archive, bool verbose) {
  const Reader& reader = archive.reader();
  // A negative total is no size: the archive ends before its first entry.
  const ArchiveInfo& info = reader.info();
  const int32_t total = info.header.TotalSize;
  const std::string totalText =
      total >= 0 ? GroupDigits(total) + " bytes" : "invalid (" + std::to_string(total) + ")";
  std::printf("Archive %s%s: method %s, total %s, %s\n", archive.name().c_str(),
              reader.payload() ? " (launcher payload)" : "",
              info.compressId.empty() ? "-" : info.compressId.c_str(), totalText.c_str(),
              info.header.Lock > 0 ? "locked" : "not locked");
  if (!verbose) return;
  std::printf("Archive bytes %s", GroupDigits(reader.archiveSize()).c_str());
  if (const auto& p = reader.payload())
    std::printf(" at %s..%s of the launcher's %s", GroupDigits(p->ArchiveStart).c_str(),
                GroupDigits(p->ArchiveEnd).c_str(), GroupDigits(p->ExeSize).c_str());
  std::printf(", %s after the last entry\n", GroupDigits(info.trailingBytes).c_str());
}

}  // namespace

EntryTable::EntryTable(const OpenedArchive& archive, bool verbose, const std::string& nameEncoding,
                       bool utc)
    : verbose_(verbose),
      nameEncoding_(nameEncoding),
      utc_(utc),
      columns_(verbose ? "%11s %11s %6s  %-6s %-25s %-5s %-4s %10s %11s  %s\n"
                       : "%11s %11s %6s  %-6s %-19s %-5s %-4s  %s\n"),
      width_(verbose ? 108 : 79) {
  PrintArchive(archive, verbose);
  if (verbose)
    std::printf(columns_, "Size", "Packed", "Ratio", "Method", "Date", "Attr", "Lock", "Checksum",
                "Offset", "Name");
  else
    std::printf(columns_, "Size", "Packed", "Ratio", "Method", "Date", "Attr", "Lock", "Name");
  std::printf("%s\n", std::string(static_cast<size_t>(width_), '-').c_str());
}

void EntryTable::Row(const ReaderEntry& e) {
  const std::string shown = DisplayName(e.storedName, nameEncoding_);
  if (verbose_) {
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%08X", e.checksum);
    std::printf(columns_, GroupDigits(e.size).c_str(), GroupDigits(e.packedSize).c_str(),
                Ratio(e.packedSize, e.size).c_str(), MethodName(e.method).c_str(),
                DosDateTimeWithZone(e.fileTime, TimeZoneOf(utc_)).c_str(),
                FormatAttributes(e.attributes).c_str(), LockText(e.lock).c_str(), checksum,
                GroupDigits(e.dataOffset).c_str(), shown.c_str());
  } else {
    std::printf(columns_, GroupDigits(e.size).c_str(), GroupDigits(e.packedSize).c_str(),
                Ratio(e.packedSize, e.size).c_str(), MethodName(e.method).c_str(),
                FormatDosDateTime(e.fileTime).c_str(), FormatAttributes(e.attributes).c_str(),
                LockText(e.lock).c_str(), shown.c_str());
  }
  ++files_;
  size_ += e.size;
  packed_ += e.packedSize;
}

void EntryTable::Total() {
  std::printf("%s\n", std::string(static_cast<size_t>(width_), '-').c_str());
  std::printf("%11s %11s %6s  %s %s\n", GroupDigits(size_).c_str(), GroupDigits(packed_).c_str(),
              Ratio(packed_, size_).c_str(), GroupDigits(files_).c_str(),
              files_ == 1 ? "file" : "files");
  std::fflush(stdout);
}

}  // namespace pressor::cli
