// Test helper: builds archives in memory, field by field, so that tests can
// make valid archives and damaged ones alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pressor/archive/format.h>
#include "support/coding.h"

namespace pressor::test {

struct TestEntry {
  std::string name;
  Bytes data;                      // plain bytes
  uint8_t method = 0;              // coded with this method (0: stored)
  uint32_t fileTime = 0x24C90000;  // 9 June 1998 00:00:00
  uint16_t attributes = 0x20;
  int32_t key = 0;  // nonzero: masked, Lock 2
};

class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(std::string compressId = "LZH") : compressId_(std::move(compressId)) {}

  // Adds an entry coded as the entry says; returns its header for changes.
  EntryHeader& Add(const TestEntry& entry);
  // Adds raw bytes: header as given, then name and coded data.
  void AddRaw(const EntryHeader& header, const std::string& name, const Bytes& coded);
  void Append(const Bytes& bytes) { trailing_.insert(trailing_.end(), bytes.begin(), bytes.end()); }

  // TotalSize defaults to the sum of the entries' sizes.
  Bytes Build(int32_t totalSize = -1, uint8_t archiveType = 1) const;

 private:
  struct Item {
    EntryHeader header;
    std::string name;
    Bytes coded;
  };
  std::string compressId_;
  std::vector<Item> items_;
  Bytes trailing_;
};

}  // namespace pressor::test
