/*
 * Assembles archive images in memory. Entries queue up as header, name and coded bytes; Build then
 * writes the archive header, the entries in the order added, and the trailing bytes. Add returns
 * the queued header, so a test can alter its fields before Build encodes them as they stand.
 */
#include "support/archive_builder.h"

#include <pressor/archive/pressor.h>

namespace pressor::test {

EntryHeader& ArchiveBuilder::Add(const TestEntry& entry) {
  Item item;
  item.name = entry.name;
  item.header.NameLength = static_cast<int16_t>(entry.name.size());
  item.header.FileTime = entry.fileTime;
  item.header.Attributes = entry.attributes;
  item.header.ExpandedSize = static_cast<int32_t>(entry.data.size());
  item.header.Method = entry.method;
  uint32_t sum = 0;
  // The checksum is the plain sum of the bytes before coding, modulo 2^32: "t" gives 116.
  for (uint8_t b : entry.data) sum += b;
  item.header.Checksum = sum;
  if (entry.method == kMethodStored) {
    item.coded = entry.data;
  } else {
    item.coded = Encode(entry.method, entry.data, entry.key).data;
    if (entry.key != 0) item.header.Lock = kLockMasked;
  }
  item.header.CompressedSize = static_cast<int32_t>(item.coded.size());
  items_.push_back(std::move(item));
  return items_.back().header;
}

// Nothing is derived or checked here, so header fields may disagree with the name and data.
void ArchiveBuilder::AddRaw(const EntryHeader& header, const std::string& name,
                            const Bytes& coded) {
  items_.push_back(Item{header, name, coded});
}

Bytes ArchiveBuilder::Build(int32_t totalSize, uint8_t archiveType) const {
  // A negative size asks for the sum of the headers' ExpandedSize, including any changed after
  // Add.
  if (totalSize < 0) {
    totalSize = 0;
    for (const Item& item : items_) totalSize += item.header.ExpandedSize;
  }
  TPressor c;
  ArchiveHeader header;
  c.InitArchiveHeader(header, compressId_, archiveType, totalSize);
  auto bytes = EncodeArchiveHeader(header);
  Bytes out(bytes.begin(), bytes.end());
  for (const Item& item : items_) {
    auto h = EncodeEntryHeader(item.header);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), item.name.begin(), item.name.end());
    out.insert(out.end(), item.coded.begin(), item.coded.end());
  }
  out.insert(out.end(), trailing_.begin(), trailing_.end());
  return out;
}

}  // namespace pressor::test
