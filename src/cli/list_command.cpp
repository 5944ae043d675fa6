// pressor list: the archive header and one line per entry.
#include <cstdio>

#include "archive/archive_walk.h"
#include "archive/pressor.h"
#include "cli/commands.h"

namespace pressor::cli {

namespace {

struct ListOptions {
  std::string archive;
  std::string nameEncoding = "cp437";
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

void RunList(const ListOptions& options) {
  OpenedArchive archive(options.archive);
  TPressor component;
  int64_t files = 0, size = 0, packed = 0;
  auto showHeader = [&](const ArchiveInfo& info) {
    // A negative total is no size: the archive ends before its first entry.
    const int32_t total = info.header.TotalSize;
    const std::string totalText =
        total >= 0 ? GroupDigits(total) + " bytes" : "invalid (" + std::to_string(total) + ")";
    std::printf("Archive %s%s: method %s, total %s, %s\n", options.archive.c_str(),
                archive.payload() ? " (launcher payload)" : "",
                info.compressId.empty() ? "-" : info.compressId.c_str(), totalText.c_str(),
                info.header.Lock > 0 ? "locked" : "not locked");
    std::printf("%11s %11s %6s  %-6s %-19s %-5s %-4s  %s\n", "Size", "Packed", "Ratio", "Method",
                "Date", "Attr", "Lock", "Name");
    std::printf("%s\n", std::string(79, '-').c_str());
  };
  ArchiveInfo first;
  component.ReadArchiveHeader(archive.stream(), first.header, first.compressId);
  archive.stream().Seek(0);
  showHeader(first);
  WalkArchive(component, archive.stream(), [&](const ArchiveEntry& entry) {
    const EntryHeader& h = entry.header;
    std::printf("%11s %11s %6s  %-6s %-19s %-5s %-4s  %s\n", GroupDigits(h.ExpandedSize).c_str(),
                GroupDigits(h.CompressedSize).c_str(),
                Ratio(h.CompressedSize, h.ExpandedSize).c_str(), MethodName(h.Method).c_str(),
                FormatDosDateTime(h.FileTime).c_str(), FormatAttributes(h.Attributes).c_str(),
                LockText(h.Lock).c_str(), DisplayName(entry.name, options.nameEncoding).c_str());
    ++files;
    size += h.ExpandedSize;
    packed += h.CompressedSize;
  });
  std::printf("%s\n", std::string(79, '-').c_str());
  std::printf("%11s %11s %6s  %s %s\n", GroupDigits(size).c_str(), GroupDigits(packed).c_str(),
              Ratio(packed, size).c_str(), GroupDigits(files).c_str(),
              files == 1 ? "file" : "files");
}

}  // namespace

void AddListCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* command = app.add_subcommand("list", "List the entries of an archive or launcher");
  command->alias("l");
  command->add_option("ARCHIVE", options->archive, "Archive, or launcher carrying one")->required();
  AddNameEncodingOption(*command, options->nameEncoding);
  command->callback([options, &context] {
    RunList(*options);
    context.exitCode = kExitOk;
  });
}

}  // namespace pressor::cli
