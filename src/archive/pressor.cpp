// The component's surface: properties, method recognition and header I/O.
#include "archive/pressor.h"

#include <algorithm>

#include "archive/exceptions.h"
#include "platform/stream.h"

namespace pressor {

void TPressor::SetTargetPath(std::string_view value) {
  targetPath_.assign(value.substr(0, kMaxShortString));
  if (!targetPath_.empty() && targetPath_.back() != '\\' && targetPath_.size() < kMaxShortString)
    targetPath_ += '\\';
}

uint8_t TPressor::MethodIndex(const std::string& CompressID) const {
  for (size_t i = 0; i < MethodIdTable.size(); ++i)
    if (CompressID == MethodIdTable[i]) return static_cast<uint8_t>(i);
  bool recognized = false;
  if (OnRecognize) OnRecognize(CompressID, recognized);
  if (recognized) return kMethodCustom;
  throw EUnrecognizedCompressionMethod(CompressID);
}

void TPressor::InitArchiveHeader(ArchiveHeader& header, const std::string& CompressID,
                                 uint8_t ArchiveType, int32_t TotalSize) const {
  header = ArchiveHeader{};
  header.Magic = kArchiveMagic;
  for (size_t i = 0; i < 3; ++i) header.CompressID[i] = i < CompressID.size() ? CompressID[i] : 0;
  header.TotalSize = TotalSize;
  header.ArchiveType = ArchiveType;
  header.Lock = Key > 0 ? kLockMasked : 0;
}

void TPressor::ReadArchiveHeader(Stream& stream, ArchiveHeader& header,
                                 std::string& CompressID) const {
  if (stream.Size() - stream.Position() <= static_cast<int64_t>(kArchiveHeaderSize) - 1) {
    InitArchiveHeader(header, "", caMulti, 0);
    CompressID.clear();
    return;
  }
  uint8_t bytes[kArchiveHeaderSize];
  stream.ReadExact(bytes, sizeof bytes);
  header = DecodeArchiveHeader(bytes);
  if (header.Magic != kArchiveMagic) throw EInvalidHeader();
  if (header.ArchiveType != caMulti) throw EInvalidHeaderArchiveType();
  CompressID.assign(header.CompressID.begin(), header.CompressID.end());
  MethodIndex(CompressID);
}

bool TPressor::ReadEntryHeader(Stream& stream, EntryHeader& entry, std::string& Name) {
  uint8_t bytes[kEntryHeaderSize];
  size_t got = 0;
  while (got < sizeof bytes) {
    size_t n = stream.Read(bytes + got, sizeof bytes - got);
    if (n == 0) return false;
    got += n;
  }
  entry = DecodeEntryHeader(bytes);
  if (entry.NameLength < 0 || entry.NameLength > static_cast<int16_t>(kMaxShortString))
    throw EInvalidHeader();
  Name.resize(static_cast<size_t>(entry.NameLength));
  got = 0;
  while (got < Name.size()) {
    size_t n = stream.Read(Name.data() + got, Name.size() - got);
    if (n == 0) return false;
    got += n;
  }
  return true;
}

}  // namespace pressor
