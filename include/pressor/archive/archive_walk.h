// Walking an archive's entries without expanding them, with the same end
// rules as the expansion (TPressor::ReadNextEntry): a short header or name
// ends the archive, and so does the running total of sizes reaching the
// header's TotalSize.
//
// Two forms: WalkArchive calls back once per entry; ArchiveWalker hands out
// one entry per Next call. Neither keeps the entries, so a walk of a million
// entries holds one at a time. The headers are read through a small buffer
// of the walk's own, not one system call per field.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <pressor/archive/format.h>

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
// component's exceptions. visit finds the stream at the entry's data and may
// read them; the walk then moves to the next header itself. Seek back before
// expanding the stream.
ArchiveInfo WalkArchive(const TPressor& component, Stream& stream,
                        const std::function<void(const ArchiveEntry&)>& visit);

// The same walk one entry at a time, for a caller that decides when to go on
// (a queue of work fed as threads take it, a walk beside another):
//
//   pressor::ArchiveWalker walk(component, stream);
//   pressor::ArchiveEntry entry;
//   while (walk.Next(entry)) {
//     stream.Seek(entry.dataOffset);   // to read or expand its data
//     ...
//   }
//   walk.info().trailingBytes;         // known once Next returned false
//
// Between two calls the stream may be read and moved at will: each Next
// finds the following header by its own position, never the stream's.
class ArchiveWalker {
 public:
  // Reads and judges the archive header at the stream's position, as
  // WalkArchive does (the component's exceptions for a bad one).
  ArchiveWalker(const TPressor& component, Stream& stream);
  // Walks the entries from firstHeader of an archive whose header an earlier
  // walk of the same stream has read (its info): nothing is judged again.
  ArchiveWalker(Stream& stream, const ArchiveInfo& info, int64_t firstHeader);
  ~ArchiveWalker();
  ArchiveWalker(ArchiveWalker&&) noexcept;
  ArchiveWalker& operator=(ArchiveWalker&&) noexcept;

  // Reads the next entry's header and name into entry; false after the last
  // one (and on every later call). Header faults raise the component's
  // exceptions; the stream's position afterwards is unspecified.
  bool Next(ArchiveEntry& entry);
  // The archive header; trailingBytes is set once Next has returned false.
  const ArchiveInfo& info() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pressor

#pragma GCC visibility pop
