// What list, test and extract are given alike: the archive, the NAMEs that
// choose its entries, the key, the code page of stored names, the limits
// on the bytes decoded and --utc. They are registered here once, so that
// the commands take them with the same help, and the archive is opened
// from them the same way: walked, its entries never kept in memory.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/opened_archive.h"
#include "cli/write_limits.h"

namespace pressor::cli {

struct ArchiveArguments {
  std::string archive;  // "-": standard input
  std::vector<std::string> names;
  std::string key;
  std::string nameEncoding = "cp437";
  WriteLimitTexts limits;  // --max-size, --max-total
  bool utc = false;        // entry times are UTC, not local time
};

// How a command uses the entries: the verb of NAME's help ("test" gives
// "Names, folders or wildcards to test"), and whether it decodes their
// data, which needs the key and is held to the limits.
struct ArchiveUse {
  const char* verb;
  bool decodes;
  bool writes = true;    // false: decodes into nothing (test)
  size_t readAhead = 0;  // the archive's read buffer (OpenedArchive), 0: none
};

// ARCHIVE, NAME..., -k (when the command decodes) and --name-encoding:
// before the command's own options.
void AddArchiveArguments(CLI::App& command, ArchiveArguments& arguments, const ArchiveUse& use);
// --max-size and --max-total (when the command decodes) and --utc: after
// the command's own options.
void AddEntryOptions(CLI::App& command, ArchiveArguments& arguments, const ArchiveUse& use);

// The archive opened as the arguments say; when the command decodes, with
// the key resolved first (standard input is busy when it carries the
// archive).
OpenedArchive OpenArchive(const ArchiveArguments& arguments, const ArchiveUse& use);

}  // namespace pressor::cli
