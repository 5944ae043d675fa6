/*
 * Converts the archive and entry header structs to and from their packed little-endian bytes, and
 * turns a packed DOS timestamp into text. Each decoder reads the offsets its encoder writes, so a
 * change on one side needs the same change on the other. Fields are stored one by one because a
 * struct's padding and byte order need not match the file's. The decoders check nothing: the
 * caller supplies a full header's bytes and judges the values.
 */
#include <pressor/archive/format.h>

#include <algorithm>
#include <cstdio>

#include "archive/little_endian.h"

namespace pressor {

std::array<uint8_t, kArchiveHeaderSize> EncodeArchiveHeader(const ArchiveHeader& header) {
  std::array<uint8_t, kArchiveHeaderSize> b{};
  std::copy(header.Magic.begin(), header.Magic.end(), b.begin());
  for (int i = 0; i < 3; ++i) b[5 + i] = static_cast<uint8_t>(header.CompressID[i]);
  StoreLE32(&b[8], static_cast<uint32_t>(header.TotalSize));
  b[12] = header.ArchiveType;
  std::copy(header.Reserved.begin(), header.Reserved.end(), b.begin() + 13);
  StoreLE32(&b[17], static_cast<uint32_t>(header.Lock));
  return b;
}

ArchiveHeader DecodeArchiveHeader(const uint8_t* b) {
  ArchiveHeader h;
  std::copy(b, b + 5, h.Magic.begin());
  for (int i = 0; i < 3; ++i) h.CompressID[i] = static_cast<char>(b[5 + i]);
  h.TotalSize = static_cast<int32_t>(LoadLE32(b + 8));
  h.ArchiveType = b[12];
  std::copy(b + 13, b + 17, h.Reserved.begin());
  h.Lock = static_cast<int32_t>(LoadLE32(b + 17));
  return h;
}

std::array<uint8_t, kEntryHeaderSize> EncodeEntryHeader(const EntryHeader& e) {
  std::array<uint8_t, kEntryHeaderSize> b{};
  StoreLE16(&b[0], static_cast<uint16_t>(e.NameLength));
  StoreLE32(&b[2], e.FileTime);
  StoreLE16(&b[6], e.Attributes);
  StoreLE32(&b[8], static_cast<uint32_t>(e.ExpandedSize));
  StoreLE32(&b[12], static_cast<uint32_t>(e.CompressedSize));
  b[16] = e.Method;
  StoreLE32(&b[17], e.Checksum);
  StoreLE32(&b[21], static_cast<uint32_t>(e.Lock));
  return b;
}

EntryHeader DecodeEntryHeader(const uint8_t* b) {
  EntryHeader e;
  e.NameLength = static_cast<int16_t>(LoadLE16(b));
  e.FileTime = LoadLE32(b + 2);
  e.Attributes = LoadLE16(b + 6);
  e.ExpandedSize = static_cast<int32_t>(LoadLE32(b + 8));
  e.CompressedSize = static_cast<int32_t>(LoadLE32(b + 12));
  e.Method = b[16];
  e.Checksum = LoadLE32(b + 17);
  e.Lock = static_cast<int32_t>(LoadLE32(b + 21));
  return e;
}

// 0x586F6DAF has the date word 0x586F (44, 3, 15) and the time word 0x6DAF (13, 45, 15), which
// gives "2024-03-15 13:45:30". Fields are not checked, so 0 prints as "1980-00-00 00:00:00".
std::string FormatDosDateTime(uint32_t packed) {
  const unsigned date = packed >> 16, time = packed & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

}  // namespace pressor
