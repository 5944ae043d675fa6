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
    stream.Seek(entry.dataOffset);  // visit may have read some of the data
    stream.SkipForward(entry.header.CompressedSize);
    runningTotal = AddToRunningTotal(runningTotal, entry.header.ExpandedSize);
  }
  return info;
}

}  // namespace pressor
