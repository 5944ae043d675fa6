// Walking an archive's entries without expanding them, with the same end
// rules as the expansion (TPressor::ReadNextEntry): a short header or name
// ends the archive, and so does the running total of sizes reaching the
// header's TotalSize.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/format.h"

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

class Stream;
class TPressor;

struct ArchiveEntry {
  EntryHeader header;
  std::string name;    // raw stored bytes, in a DOS code page (cp437 as pressor writes them)
  int64_t dataOffset;  // stream position of the entry's first data byte
};

struct ArchiveInfo {
  ArchiveHeader header;
  std::string compressId;  // empty for an archive of 20 bytes or fewer
  // Bytes of the stream behind the last entry's data (or the archive header)
  // that the walk did not take as entries: junk after a complete archive, or
  // the start of an entry that is cut short.
  int64_t trailingBytes = 0;
};

// Reads the header (validated by the component, OnRecognize included) and
// calls visit for each entry, in archive order; header faults raise the
// component's exceptions. visit may read the entry's data; the walk then
// moves to the next header itself. Seek back before expanding the stream.
ArchiveInfo WalkArchive(const TPressor& component, Stream& stream,
                        const std::function<void(const ArchiveEntry&)>& visit);

}  // namespace pressor

#pragma GCC visibility pop
