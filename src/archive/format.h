// The multi-file archive format: a 21-byte archive header, then per entry a
// 25-byte entry header, the name and the coded data, with no gaps, index or
// trailer. All integers are little-endian; sizes are signed 32-bit.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pressor {

inline constexpr size_t kArchiveHeaderSize = 21;
inline constexpr size_t kEntryHeaderSize = 25;
inline constexpr std::array<uint8_t, 5> kArchiveMagic = {'K', 'W', 'O', 'B', 0x1A};

// Method byte -> three-letter identifier, compared exactly.
inline constexpr std::array<std::string_view, 5> MethodIdTable = {"NON", "RLE", "LZH", "CUS",
                                                                  "LH5"};
enum Method : uint8_t { kMethodStored = 0, kMethodRle = 1, kMethodLzh = 2, kMethodCustom = 3,
                        kMethodLh5 = 4 };

// Lock value of an entry written with a nonzero key (data masked).
inline constexpr int32_t kLockMasked = 2;

struct ArchiveHeader {
  std::array<uint8_t, 5> Magic{};
  std::array<char, 3> CompressID{};
  int32_t TotalSize = 0;
  uint8_t ArchiveType = 0;
  std::array<uint8_t, 4> Reserved{};
  int32_t Lock = 0;
};

struct EntryHeader {
  int16_t NameLength = 0;
  uint32_t FileTime = 0;  // MS-DOS packed: date in the high word, time in the low word
  uint16_t Attributes = 0;
  int32_t ExpandedSize = 0;
  int32_t CompressedSize = 0;
  uint8_t Method = 0;
  uint32_t Checksum = 0;  // byte sum of the plain file, modulo 2^32
  int32_t Lock = 0;
};

std::array<uint8_t, kArchiveHeaderSize> EncodeArchiveHeader(const ArchiveHeader& header);
ArchiveHeader DecodeArchiveHeader(const uint8_t* bytes);
std::array<uint8_t, kEntryHeaderSize> EncodeEntryHeader(const EntryHeader& entry);
EntryHeader DecodeEntryHeader(const uint8_t* bytes);

}  // namespace pressor
