// The multi-file archive format: a 21-byte archive header, then per entry a
// 25-byte entry header, the name and the coded data, with no gaps, index or
// trailer. All integers are little-endian; sizes are signed 32-bit.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

inline constexpr size_t kArchiveHeaderSize = 21;
inline constexpr size_t kEntryHeaderSize = 25;
inline constexpr std::array<uint8_t, 5> kArchiveMagic = {'K', 'W', 'O', 'B', 0x1A};

// Method byte -> three-letter identifier, compared exactly.
inline constexpr std::array<std::string_view, 5> MethodIdTable = {"NON", "RLE", "LZH", "CUS",
                                                                  "LH5"};
enum Method : uint8_t {
  kMethodStored = 0,
  kMethodRle = 1,
  kMethodLzh = 2,
  kMethodCustom = 3,
  kMethodLh5 = 4
};

// Lock value of an entry written with a nonzero key (data masked).
inline constexpr int32_t kLockMasked = 2;

// The 21 bytes at the start of an archive, in file order.
struct ArchiveHeader {
  std::array<uint8_t, 5> Magic{};    // kArchiveMagic
  std::array<char, 3> CompressID{};  // the archive's method identifier
  int32_t TotalSize = 0;             // sum of the entries' ExpandedSize
  uint8_t ArchiveType = 0;           // caMulti
  std::array<uint8_t, 4> Reserved{};
  int32_t Lock = 0;  // 2 when written with a positive key
};

// The 25 bytes before each entry's name and coded data, in file order.
struct EntryHeader {
  int16_t NameLength = 0;      // bytes of the stored name that follows, 0-255
  uint32_t FileTime = 0;       // MS-DOS packed: date in the high word, time in the low word
  uint16_t Attributes = 0;     // MS-DOS attribute bits (kAttributeReadOnly, ...)
  int32_t ExpandedSize = 0;    // plain bytes
  int32_t CompressedSize = 0;  // coded bytes after the name
  uint8_t Method = 0;          // index into MethodIdTable
  uint32_t Checksum = 0;       // byte sum of the plain file, modulo 2^32
  int32_t Lock = 0;            // nonzero: a key is needed; 2: the data are masked
};

// The headers to and from their little-endian bytes; bytes points to at
// least kArchiveHeaderSize or kEntryHeaderSize bytes. No field is checked:
// TPressor::ReadArchiveHeader and ReadEntryHeader validate what they read.
// Adds an entry's size to the running total of sizes that ends an archive.
// Sizes are never negative (the reader refuses them), so the total only
// grows; it stops at the largest signed 32-bit value instead of wrapping to
// a negative one, since a total that large has reached any TotalSize.
inline int32_t AddToRunningTotal(int32_t runningTotal, int32_t size) {
  const int64_t sum = int64_t{runningTotal} + size;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

std::array<uint8_t, kArchiveHeaderSize> EncodeArchiveHeader(const ArchiveHeader& header);
ArchiveHeader DecodeArchiveHeader(const uint8_t* bytes);
std::array<uint8_t, kEntryHeaderSize> EncodeEntryHeader(const EntryHeader& entry);

// "1998-06-09 00:00:00" from an MS-DOS packed date and time, field by field
// as stored (no time zone is applied).
std::string FormatDosDateTime(uint32_t packed);
EntryHeader DecodeEntryHeader(const uint8_t* bytes);

}  // namespace pressor

#pragma GCC visibility pop
