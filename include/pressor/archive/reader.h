// Reader: an archive or an installer opened for reading. It lists the
// entries when it opens (for (const auto& entry : reader)) and extracts any
// of them to a stream, a file or memory with every check of the component:
// the key, the sizes and the checksum.
//
//   pressor::Reader reader("setup");           // an installer or an archive
//   for (const auto& entry : reader)
//     std::printf("%s %d\n", entry.name.c_str(), entry.size);
//   std::vector<uint8_t> data = reader.ExtractToMemory(reader.entries().front());
//
// For archives of very many entries, ReaderOptions::keepEntries = false
// keeps no list: the Reader checks every header when it opens, counts the
// entries, and walks them again from the file whenever asked, so that its
// memory does not grow with the archive. The walk may extract the entry it
// stands on (or any other):
//
//   pressor::Reader reader("big.kwb", {.keepEntries = false});
//   reader.ForEachEntry([&](const pressor::ReaderEntry& entry, size_t index) {
//     reader.Extract(entry, out);
//   });
//
// A Reader moves but does not copy. Extractions and walks share its stream:
// one thread at a time per Reader (a walk and extractions may interleave on
// that thread); Reopen gives another Reader of the same listing over a
// handle of its own, for another thread, sharing the list rather than
// copying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pressor/archive/archive_walk.h>
#include <pressor/archive/format.h>
#include <pressor/archive/payload.h>
#include <pressor/archive/types.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

class Stream;
class TPressor;

// One entry as its header describes it.
struct ReaderEntry {
  std::string storedName;   // the name's bytes as stored (a DOS code page, "\" between folders)
  std::string name;         // the same as UTF-8 text, through ReaderOptions::nameEncoding
  int32_t size = 0;         // plain bytes
  int32_t packedSize = 0;   // coded bytes in the archive
  uint8_t method = 0;       // index into MethodIdTable (kMethodStored...)
  std::string methodId;     // "NON", "RLE", "LZH", "CUS", "LH5"; "?" for another number
  uint32_t fileTime = 0;    // MS-DOS packed: date in the high word, time in the low word
  uint16_t attributes = 0;  // MS-DOS attribute bits
  int32_t lock = 0;         // 0: none; nonzero: a key is needed; kLockMasked: data masked
  uint32_t checksum = 0;    // byte sum of the plain data, modulo 2^32
  int64_t dataOffset = 0;   // where the coded data begin, in the archive
};

// The entry a walk of the archive met, as a Reader lists it; names decoded
// from nameEncoding.
ReaderEntry ReaderEntryOf(const ArchiveEntry& entry, const std::string& nameEncoding);

struct ReaderOptions {
  int32_t key = 0;                     // for locked entries: the key they were made with
  std::string nameEncoding = "cp437";  // code page of the stored names (any name iconv knows)
  TExpandEvent onExpand{};             // expands entries of method 3 ("CUS")
  TRecognizeEvent onRecognize{};       // asked about an archive identifier not built in
  TShowProgressEvent onProgress{};     // an extraction's percentage, per 8192-byte chunk
  bool archiveOnly = false;            // read the stream as an archive even if it ends as an
                                       // installer does (no payload is looked for)
  bool keepEntries = true;             // false: no list (entries() stays empty); the entries
                                       // are walked from the stream (Walk, ForEachEntry)
};

// Entries that end before the archive header's total: the archive was cut
// within or between entries.
struct ReaderTruncation {
  int64_t entryBytes = 0;  // plain bytes of the entries that are there
  int64_t totalSize = 0;   // what the archive header promises
};

class Reader;

// The entries of a Reader one at a time, in archive order (Reader::Walk).
// A Reader that keeps its list hands out its entries; one that does not
// reads each header as the walk reaches it, holding one entry at a time.
// The walk goes through the Reader's stream but finds each header by its
// own position, so the Reader may extract between two calls of Next (the
// entry just handed out, to stream an archive's files front to back).
//
//   pressor::ReaderWalk walk = reader.Walk();
//   while (const pressor::ReaderEntry* entry = walk.Next())
//     std::printf("%zu %s\n", walk.index(), entry->name.c_str());
//
// The Reader must stay where it is (not be moved or destroyed) while a walk
// of it is under way.
class ReaderWalk {
 public:
  // The next entry, or null after the last. The entry stays valid until the
  // next call. For a file changed since the Reader opened it, header faults
  // raise the component's exceptions.
  const ReaderEntry* Next();
  // Where the entry Next returned last stands in the archive: 0 for the
  // first entry (meaningful once Next has returned one).
  size_t index() const { return next_ - 1; }

  ReaderWalk(ReaderWalk&&) noexcept;
  ReaderWalk& operator=(ReaderWalk&&) noexcept;
  ~ReaderWalk();

 private:
  friend class Reader;
  explicit ReaderWalk(const Reader& reader);

  const Reader* reader_;
  std::unique_ptr<ArchiveWalker> walker_;  // null for a Reader that keeps its list
  ArchiveEntry raw_;
  ReaderEntry current_;
  size_t next_ = 0;  // entries handed out
};

class Reader {
 public:
  // Opens the file at hostPath: an installer (its archive is read) or an
  // archive. Raises the component's exceptions for a file that cannot be
  // read or whose archive header or entry headers are bad.
  explicit Reader(const std::string& hostPath, ReaderOptions options = {});
  // The same over a stream the Reader takes, read from position 0
  // (Exception for a null one).
  explicit Reader(std::unique_ptr<Stream> stream, ReaderOptions options = {});
  // The same over a stream the caller keeps open while the Reader lives.
  explicit Reader(Stream& stream, ReaderOptions options = {});
  // A file (or an installer's archive span) that does not begin as an
  // archive raises ENotAnArchive ("not a pressor archive or installer");
  // one with the magic but fewer bytes than an archive header, ETruncated
  // ("the archive header is cut short after N of 21 bytes: truncated"). Not one byte is an empty
  // archive (emptyFile()).
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // The installer's payload (texts and where its archive lies); nothing for
  // a plain archive.
  const std::optional<Payload>& payload() const { return payload_; }
  // The archive header, its identifier ("LH5"...; empty for an empty
  // archive) and the bytes after the last entry that are no entry.
  const ArchiveInfo& info() const { return info_; }
  // The list of entries; empty when ReaderOptions::keepEntries was false.
  const std::vector<ReaderEntry>& entries() const;
  std::vector<ReaderEntry>::const_iterator begin() const { return entries().begin(); }
  std::vector<ReaderEntry>::const_iterator end() const { return entries().end(); }
  // The entry of that stored name (A-Z in either case, "/" as "\"); null when
  // none. It searches entries(): always null without the list.
  const ReaderEntry* Find(std::string_view storedName) const;
  // How many entries the archive holds and their plain bytes, whether the
  // list is kept or not.
  size_t entryCount() const { return entryCount_; }
  int64_t entryBytes() const { return entryBytes_; }

  // A walk over the entries in archive order (see ReaderWalk), with the list
  // or without it. Several walks may be under way at once.
  ReaderWalk Walk() const;
  // Calls visit for each entry in archive order with its index (0 for the
  // first), through a Walk: visit may extract the entry through this Reader.
  // An exception of visit ends the walk and passes through.
  void ForEachEntry(const std::function<void(const ReaderEntry&, size_t index)>& visit) const;
  // The archive has not one byte: it holds nothing (the header reads as
  // TotalSize 0).
  bool emptyFile() const { return emptyFile_; }
  // Set when the entries hold fewer plain bytes than the header's total.
  const std::optional<ReaderTruncation>& truncation() const { return truncation_; }
  // The archive's bytes: the file's, or the installer's span.
  int64_t archiveSize() const;

  // Another Reader of this listing that reads through stream, a handle of
  // its own onto the same file's bytes (nothing is walked again).
  Reader Reopen(std::unique_ptr<Stream> stream) const;

  // Writes the entry's plain bytes to dest; EInvalidKey for a wrong key,
  // EBadChecksum for data that do not decode to the size and sum the header
  // gives (ELZHBadDecodeTable for LH5 code tables that cannot be),
  // EUnrecognizedCompressionMethod for a method nothing expands, EReadError
  // for stored data that end early (stored data carry no checksum).
  // dest may have received part of the data when it fails.
  void Extract(const ReaderEntry& entry, Stream& dest) const;
  // The same, calling onProgress instead of ReaderOptions::onProgress.
  void Extract(const ReaderEntry& entry, Stream& dest, const TShowProgressEvent& onProgress) const;
  // The entry's plain bytes, with the same checks.
  std::vector<uint8_t> ExtractToMemory(const ReaderEntry& entry) const;
  // Writes the entry to the file at hostPath. The file appears, replacing an
  // older one, only once every check has passed; after a failure the path
  // stays as it was. The entry's date and attributes are not applied.
  void ExtractToFile(const ReaderEntry& entry, const std::string& hostPath) const;
  // Writes the entry as it is stored, for another archive to hold it: its
  // 25 header bytes, its name and its coded data, copied without decoding
  // (so a locked entry needs no key, and nothing is checked but that the
  // header is still the one listed). Returns the bytes written. Exception
  // when the file no longer holds that header there (it changed since the
  // Reader opened it), EReadError when the data end early (the file is cut
  // within them).
  int64_t CopyStored(const ReaderEntry& entry, Stream& dest) const;

 private:
  friend class ReaderWalk;
  struct Copied {};
  Reader(const Reader& from, std::unique_ptr<Stream> stream, Copied);
  void Open();
  void Check(Stream& archive);
  Stream& ArchiveStream() const { return archive_ ? *archive_ : *file_; }

  std::unique_ptr<Stream> own_;      // the stream the Reader took, if it did
  Stream* file_ = nullptr;           // what was opened
  std::unique_ptr<Stream> archive_;  // the installer's archive within it; null for an archive
  std::unique_ptr<TPressor> component_;
  std::string nameEncoding_;
  bool archiveOnly_ = false;
  std::optional<Payload> payload_;
  ArchiveInfo info_;
  std::shared_ptr<const std::vector<ReaderEntry>> entries_;  // shared with Reopen's Readers
  size_t entryCount_ = 0;
  int64_t entryBytes_ = 0;
  bool emptyFile_ = false;
  std::optional<ReaderTruncation> truncation_;
};

}  // namespace pressor

#pragma GCC visibility pop
