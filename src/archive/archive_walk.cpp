/*
 * Steps through an archive header by header, handing each entry to the visitor and skipping its
 * data by the stored compressed size, so nothing is expanded here.
 */
#include "archive/archive_walk.h"

#include <algorithm>

#include "archive/pressor.h"
#include "platform/stream.h"

namespace pressor {

ArchiveInfo WalkArchive(const TPressor& component, Stream& stream,
                        const std::function<void(const ArchiveEntry&)>& visit) {
  ArchiveInfo info;
  component.ReadArchiveHeader(stream, info.header, info.compressId);
  int32_t runningTotal = 0;
  int64_t end = stream.Position();  // where the archive read so far ends
  for (;;) {
    ArchiveEntry entry;
    if (!TPressor::ReadNextEntry(stream, info.header.TotalSize, runningTotal, entry.header,
                                 entry.name))
      break;
    entry.dataOffset = stream.Position();
    visit(entry);
    stream.Seek(entry.dataOffset);  // visit may have read some of the data
    stream.SkipForward(entry.header.CompressedSize);
    // Moves only past a whole entry, so bytes ReadNextEntry consumes before it reports the end
    // still count as trailing: with end at 100 in a 120-byte stream, 20.
    end = stream.Position();
    runningTotal = AddToRunningTotal(runningTotal, entry.header.ExpandedSize);
  }
  info.trailingBytes = std::max<int64_t>(stream.Size() - end, 0);
  return info;
}

}  // namespace pressor
