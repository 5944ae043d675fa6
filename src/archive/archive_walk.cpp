#include "archive/archive_walk.h"

#include "archive/pressor.h"
#include "platform/stream.h"

namespace pressor {

ArchiveInfo WalkArchive(const TPressor& component, Stream& stream,
                        const std::function<void(const ArchiveEntry&)>& visit) {
  ArchiveInfo info;
  component.ReadArchiveHeader(stream, info.header, info.compressId);
  int32_t runningTotal = 0;
  for (;;) {
    ArchiveEntry entry;
    if (!TPressor::ReadEntryHeader(stream, entry.header, entry.name)) break;
    if (runningTotal >= info.header.TotalSize) break;
    entry.dataOffset = stream.Position();
    visit(entry);
    stream.Seek(entry.dataOffset +
                (entry.header.CompressedSize > 0 ? entry.header.CompressedSize : 0));
    runningTotal = static_cast<int32_t>(static_cast<uint32_t>(runningTotal) +
                                        static_cast<uint32_t>(entry.header.ExpandedSize));
  }
  return info;
}

}  // namespace pressor
