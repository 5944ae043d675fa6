// Test-only LHA archive container: wraps a raw -lh5- stream in a minimal LHA
// archive (header levels 0, 1 and 2, with the CRC-16 other tools check), and
// takes the raw streams back out of an archive that another tool wrote.
// Only what the interop tests need: one directory level, no extended
// attributes beyond the file name, no multi-volume archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/coding.h"

namespace pressor::test {

struct LhaMember {
  std::string method = "-lh5-";  // five characters, as stored
  std::string name;
  Bytes packed;  // the raw method stream
  uint32_t originalSize = 0;
  uint16_t crc = 0;  // CRC-16 of the original bytes
  int level = 0;     // header level it was read with
};

// CRC-16 as LHA uses it (reflected polynomial 0xA001, start 0).
uint16_t LhaCrc16(const Bytes& data);

// An archive of the given members with headers of the given level (0, 1 or
// 2), closed by the end marker. The time stamp is fixed.
Bytes WriteLhaArchive(const std::vector<LhaMember>& members, int level);
// One member named name holding the raw stream packed of plain.
Bytes WrapLh5(const Bytes& packed, const Bytes& plain, int level = 1,
              const std::string& name = "data.bin");

// Every member of an archive; throws std::runtime_error for a header it
// cannot read.
std::vector<LhaMember> ReadLhaArchive(const Bytes& archive);

}  // namespace pressor::test
