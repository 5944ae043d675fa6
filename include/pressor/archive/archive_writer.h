// Writing multi-file archives.
//
// Each entry is one coding run of the chosen method in compress mode; an
// entry the method cannot shrink (the frame raises EUnableToCompress, or the
// coded form is as long as the file) is stored (method 0) instead, and so is
// an empty one. Every header field is filled the way the expansion reads it
// back: the plain byte sum as Checksum, Lock 2 on coded entries when the key
// is nonzero, TotalSize the sum of the sizes, ArchiveType 1.
//
// Entries are independent runs, so they are coded on several threads. A
// bounded window of entries is in flight at a time and each one's coded data
// stay in memory only up to a limit, beyond which they move to a scratch
// file; the entries are written strictly in order by the calling thread, so
// the archive is the same whatever the number of threads. A stored entry
// beyond the limit skips the scratch file when the output may be rewritten
// (see OutputRewritable): the calling thread copies it straight in and then
// patches its checksum into its header. The entries may also be copies of
// those of a Reader, written as they are stored (ArchiveMember): an edit of
// an archive keeps what it does not change byte for byte. Everything about
// an entry is checked (names, sizes, the total) before the first byte is
// written. A source that changes while it is read does not stop the archive:
// the entry keeps exactly its Size and the change is reported (as tar does).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pressor/archive/format.h>
#include <pressor/archive/reader.h>
#include <pressor/platform/dos_time_zone.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

class Stream;

// One file to store.
struct ArchiveSource {
  // The stored name: bytes in the DOS code page, "\" between folders.
  std::string Name;
  uint32_t FileTime = 0;  // MS-DOS packed date and time
  uint16_t Attributes = 0x20;
  int64_t Size = 0;  // the number of bytes Open delivers, and the entry holds
  // Opens the bytes to store; called once per attempt (twice for an entry
  // that ends up stored), possibly on a worker thread.
  std::function<std::unique_ptr<Stream>()> Open;
  // Names the source in messages (the host path); Name when empty.
  std::string Origin;
};

// A source for the host file at hostPath: its size, date and time (packed
// in local time, or in UTC with zone kUtc) and attribute word. EInOutError
// when it cannot be examined or is no regular file. Its stream refuses
// anything but a regular file at the open too (never waiting on a FIFO put
// there meanwhile) and tells when the file changed while it was read.
ArchiveSource FileSource(const std::string& hostPath, std::string storedName,
                         dos::DosTimeZone zone = dos::DosTimeZone::kLocal);

struct ArchiveWriteOptions {
  std::string CompressID = "LH5";  // "NON", "RLE", "LZH" or "LH5"
  int32_t Key = 0;
  unsigned Threads = 1;  // coding threads; 0 is taken as 1
  // Where coded entries too big for memory wait for their turn; empty means
  // $TMPDIR or /tmp.
  std::string ScratchFolder;
  // Coded data kept in memory per entry before it moves to a scratch file.
  size_t MemoryPerEntry = size_t{1} << 20;
  // Whether WriteArchive may seek its output back and overwrite what it
  // wrote (not so for a file opened for appending). A stored entry beyond
  // MemoryPerEntry is then copied straight in, its checksum patched into its
  // header after, instead of waiting in a scratch file; an output that
  // cannot seek is still written in order. WriteArchiveFile sets it itself.
  bool OutputRewritable = false;
  // Both called on the calling thread only. Progress reports plain bytes
  // coded so far out of the total.
  std::function<void(int64_t done, int64_t total)> OnProgress;
  std::function<void(const ArchiveSource&, const EntryHeader&)> OnEntryWritten;
  // Called on the calling thread, after OnEntryWritten, for an entry whose
  // source changed while it was read (see ArchiveWriteResult::ChangedEntries),
  // with the message that names it and says how.
  std::function<void(const ArchiveSource&, const std::string& message)> OnSourceChanged;
};

struct ArchiveWriteResult {
  int64_t Entries = 0;
  int64_t ExpandedBytes = 0;  // the archive's TotalSize
  int64_t ArchiveBytes = 0;   // bytes written, headers included
  // Entries whose source changed while it was read: it delivered fewer bytes
  // than its Size (the rest is stored as zeros) or more (the first Size are
  // stored), or its stream says ChangedSinceOpened (a file whose size or
  // times moved). Such an entry holds the bytes as read, which may mix old
  // and new; the archive is otherwise whole.
  int64_t ChangedEntries = 0;
};

// Why the expansion would refuse a stored name, or nothing when it is fine:
// more than 255 bytes, or unsafe (absolute, a drive, ".", "..", an empty
// component, a NUL byte).
std::optional<std::string> UnstorableNameReason(std::string_view name);

// Refuses, with an Exception naming the first fault, a method that cannot
// be written, an unstorable name, a size of 2 GiB or more, or sizes adding
// up beyond 2,147,483,647 bytes.
void CheckArchiveSources(const std::vector<ArchiveSource>& sources,
                         const ArchiveWriteOptions& options);

// Writes the whole archive from the stream's position. Checks first, as
// CheckArchiveSources does. A failure ends all coding and goes on; what was
// written stays in out.
ArchiveWriteResult WriteArchive(Stream& out, const std::vector<ArchiveSource>& sources,
                                const ArchiveWriteOptions& options);

// Writes the archive to hostPath through a temporary file beside it, which
// replaces any older file only once complete and on the disk. On failure
// nothing changes at hostPath. Coded entries spill beside the target unless
// options name a scratch folder.
ArchiveWriteResult WriteArchiveFile(const std::string& hostPath,
                                    const std::vector<ArchiveSource>& sources,
                                    ArchiveWriteOptions options, unsigned permissions = 0666);

// One entry of an archive made from the entries of others, as an edit makes
// it: with From set, From's entry Entry copied as it is stored (its header
// and data bytes, never decoded: a locked entry needs no key; see
// Reader::CopyStored); with From null, Source coded as WriteArchive codes a
// file. From must stay open until the archive is written.
//
//   pressor::Reader old("setup.kwb");
//   std::vector<pressor::ArchiveMember> members;
//   for (const auto& entry : old)
//     if (entry.storedName != "setup.inf")
//       members.push_back(pressor::ArchiveMember::CopyOf(old, entry));
//   members.push_back(pressor::ArchiveMember::Coded(
//       pressor::FileSource("new/setup.inf", "setup.inf")));
//   pressor::WriteArchiveFile("setup.kwb", old.info().header, members, {});
struct ArchiveMember {
  const Reader* From = nullptr;
  ReaderEntry Entry;
  ArchiveSource Source;

  static ArchiveMember CopyOf(const Reader& from, const ReaderEntry& entry);
  static ArchiveMember Coded(ArchiveSource source);
};

// Writes an archive of the members, in their order, from the stream's
// position. Its header is header as given, with the magic and a TotalSize
// that adds up the members' sizes (an edit keeps the identifier and the lock
// of the archive it changes). The sources are coded with options'
// CompressID, Key and Threads; OnEntryWritten is called for the copies too,
// with a source that names the entry (and cannot be opened). Entries of 0
// bytes that would follow the last one with data are written just before it
// (a reader stops once the sizes reach the header's total, and would take
// them for none). Refuses, with
// an Exception and before writing anything, what CheckArchiveSources refuses
// in the sources, sizes adding up beyond 2,147,483,647 bytes, a header whose
// ArchiveType is not caMulti, and new entries whose lock would disagree with
// the header's Lock: a positive Key where the header has 0, or none where it
// has another value; and members of 0 bytes alone.
ArchiveWriteResult WriteArchive(Stream& out, const ArchiveHeader& header,
                                const std::vector<ArchiveMember>& members,
                                const ArchiveWriteOptions& options);

// The same to hostPath through a temporary file beside it, as
// WriteArchiveFile above: the file there (the one a member's Reader reads,
// too) is replaced only once the new one is complete and on the disk.
ArchiveWriteResult WriteArchiveFile(const std::string& hostPath, const ArchiveHeader& header,
                                    const std::vector<ArchiveMember>& members,
                                    ArchiveWriteOptions options, unsigned permissions = 0666);

}  // namespace pressor

#pragma GCC visibility pop
