// The component's surface: properties, method recognition and header I/O.
#include <pressor/archive/pressor.h>

#include <algorithm>

#include <pressor/archive/exceptions.h>
#include <pressor/platform/stream.h>
#include "archive/archive_magic.h"

namespace pressor {

void TPressor::SetTargetPath(std::string_view value) {
  targetPath_.assign(value.substr(0, kMaxShortString));
  if (!targetPath_.empty() && targetPath_.back() != '\\' && targetPath_.size() < kMaxShortString)
    targetPath_ += '\\';
}

// The place in MethodIdTable is the method byte, so "LZH" gives 2. Only an identifier outside the
// table goes to OnRecognize, if assigned; it becomes kMethodCustom when the handler accepts it,
// and otherwise the call throws.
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
  header.Magic = ArchiveMagic();
  // A shorter identifier is filled up with zero bytes, a longer one cut to three characters.
  for (size_t i = 0; i < 3; ++i) header.CompressID[i] = i < CompressID.size() ? CompressID[i] : 0;
  header.TotalSize = TotalSize;
  header.ArchiveType = ArchiveType;
  header.Lock = Key > 0 ? kLockMasked : 0;
}

void TPressor::ReadArchiveHeader(Stream& stream, ArchiveHeader& header,
                                 std::string& CompressID) const {
  if (stream.Size() - stream.Position() <= static_cast<int64_t>(kArchiveHeaderSize) - 1) {
    // Nothing is read on this path, so the stream keeps its position.
    InitArchiveHeader(header, "", caMulti, 0);
    CompressID.clear();
    return;
  }
  uint8_t bytes[kArchiveHeaderSize];
  stream.ReadExact(bytes, sizeof bytes);
  header = DecodeArchiveHeader(bytes);
  if (header.Magic != ArchiveMagic()) throw EInvalidHeader();
  if (header.ArchiveType != caMulti) throw EInvalidHeaderArchiveType();
  CompressID.assign(header.CompressID.begin(), header.CompressID.end());
  // Called for its exception alone: an identifier that neither the table nor OnRecognize accepts
  // ends the read here.
  MethodIndex(CompressID);
}

namespace {

// Reads n bytes, or fewer at the end of the stream; true when all arrived.
bool ReadFully(Stream& stream, void* buffer, size_t n) {
  // One Read may deliver less than asked, so the loop goes on until n bytes are there or a read
  // brings none. An n of 0, as for an empty name, succeeds without a read.
  size_t got = 0;
  while (got < n) {
    const size_t more = stream.Read(static_cast<uint8_t*>(buffer) + got, n - got);
    if (more == 0) return false;
    got += more;
  }
  return true;
}

// Judges the header fields and reads the name behind them.
bool ReadNameOf(Stream& stream, const uint8_t* bytes, EntryHeader& entry, std::string& Name) {
  entry = DecodeEntryHeader(bytes);
  // The length is judged before the resize: a field of 0xFFFF decodes to -1, which as a size_t
  // would ask for an enormous string.
  if (entry.NameLength < 0 || entry.NameLength > static_cast<int16_t>(kMaxShortString))
    throw EInvalidHeader();
  if (entry.ExpandedSize < 0 || entry.CompressedSize < 0) throw EInvalidHeader();
  Name.resize(static_cast<size_t>(entry.NameLength));
  return ReadFully(stream, Name.data(), Name.size());
}

}  // namespace

bool TPressor::ReadEntryHeader(Stream& stream, EntryHeader& entry, std::string& Name) {
  uint8_t bytes[kEntryHeaderSize];
  if (!ReadFully(stream, bytes, sizeof bytes)) return false;
  return ReadNameOf(stream, bytes, entry, Name);
}

bool TPressor::ReadNextEntry(Stream& stream, int32_t TotalSize, int32_t runningTotal,
                             EntryHeader& entry, std::string& Name) {
  uint8_t bytes[kEntryHeaderSize];
  if (!ReadFully(stream, bytes, sizeof bytes)) return false;
  // The header bytes are consumed before this test, so the stream may stand 25 bytes further on
  // when the walk ends. With TotalSize 100 it ends once runningTotal is 100, even if more bytes
  // follow.
  if (runningTotal >= TotalSize) return false;
  return ReadNameOf(stream, bytes, entry, Name);
}

}  // namespace pressor
