// The table list prints for people: the archive's method, total size and
// lock (with -v where the archive lies in the file), a header, one row per
// entry, and a total. Rows are printed as the entries are walked, so the
// table costs no memory per entry.
#pragma once

#include <cstdint>
#include <string>

#include <pressor/archive/reader.h>
#include "cli/opened_archive.h"

namespace pressor::cli {

class EntryTable {
 public:
  // Prints the archive's lines and the column header; verbose adds the
  // checksum and data offset columns, utc the zone of their dates.
  EntryTable(const OpenedArchive& archive, bool verbose, const std::string& nameEncoding, bool utc);
  void Row(const ReaderEntry& e);
  // The rule and the total of the rows printed.
  void Total();

 private:
  const bool verbose_;
  const std::string& nameEncoding_;
  const bool utc_;
  const char* columns_;  // printf format of a row
  int width_;            // of the rules
  int64_t files_ = 0, size_ = 0, packed_ = 0;
};

}  // namespace pressor::cli
