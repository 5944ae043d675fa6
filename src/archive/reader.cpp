// Reader: the walk, the payload and the component's expansion of one entry
// put together for hosts.
#include <pressor/archive/reader.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "archive/archive_magic.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"

namespace pressor {

namespace {

// Stored names compare as the expansion's list does: A-Z in either case,
// "/" and "\" the same.
char Folded(char c) {
  // Only ASCII letters fold; bytes from 0x80 up must match exactly, whatever code page the name is
  // in.
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c == '/' ? '\\' : c;
}

bool SameName(std::string_view a, std::string_view b) {
  // Equal lengths are also what keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

}  // namespace

// A walker is made only when the reader kept no list and the file is not empty; it starts just
// behind the archive header with the info Open gathered. Otherwise Next serves the reader's list.
// The walk holds the reader's address, so the Reader must outlive it and stay in place.
ReaderWalk::ReaderWalk(const Reader& reader) : reader_(&reader) {
  if (!reader.entries_ && !reader.emptyFile_)
    walker_ = std::make_unique<ArchiveWalker>(reader.ArchiveStream(), reader.info_,
                                              static_cast<int64_t>(kArchiveHeaderSize));
}

ReaderWalk::ReaderWalk(ReaderWalk&&) noexcept = default;
ReaderWalk& ReaderWalk::operator=(ReaderWalk&&) noexcept = default;
ReaderWalk::~ReaderWalk() = default;

// With a kept list the pointer leads into that list. With a walker it leads to current_, which the
// next call overwrites, so a caller that needs the entry longer must copy it.
const ReaderEntry* ReaderWalk::Next() {
  if (!walker_) {
    const std::vector<ReaderEntry>& entries = reader_->entries();
    if (next_ >= entries.size()) return nullptr;
    return &entries[next_++];
  }
  if (!walker_->Next(raw_)) return nullptr;
  current_ = ReaderEntryOf(raw_, reader_->nameEncoding_);
  ++next_;
  return &current_;
}

Reader::Reader(const std::string& hostPath, ReaderOptions options)
    : Reader(std::make_unique<FileStream>(hostPath, FileStream::Mode::kRead), std::move(options)) {}

Reader::Reader(std::unique_ptr<Stream> stream, ReaderOptions options)
    : own_(std::move(stream)),
      file_(own_.get()),
      component_(std::make_unique<TPressor>()),
      nameEncoding_(std::move(options.nameEncoding)),
      archiveOnly_(options.archiveOnly) {
  if (!file_) throw Exception("Reader: no stream to read");
  // The empty list is a marker: a non-null entries_ tells Open to collect the entries, and Open
  // then puts the filled list in its place.
  if (options.keepEntries) entries_ = std::make_shared<const std::vector<ReaderEntry>>();
  component_->Key = options.key;
  component_->OnExpand = std::move(options.onExpand);
  component_->OnRecognize = std::move(options.onRecognize);
  component_->OnShowProgress = std::move(options.onProgress);
  Open();
}

// The stream is borrowed: own_ stays empty, and the caller must keep the stream alive as long as
// the Reader uses it.
Reader::Reader(Stream& stream, ReaderOptions options)
    : file_(&stream),
      component_(std::make_unique<TPressor>()),
      nameEncoding_(std::move(options.nameEncoding)),
      archiveOnly_(options.archiveOnly) {
  if (options.keepEntries) entries_ = std::make_shared<const std::vector<ReaderEntry>>();
  component_->Key = options.key;
  component_->OnExpand = std::move(options.onExpand);
  component_->OnRecognize = std::move(options.onRecognize);
  component_->OnShowProgress = std::move(options.onProgress);
  Open();
}

// Takes over what the other Reader found instead of calling Open, so the new stream must hold the
// same bytes; nothing here compares them. The entry list is shared, not copied, which works
// because it is const.
Reader::Reader(const Reader& from, std::unique_ptr<Stream> stream, Copied)
    : own_(std::move(stream)),
      file_(own_.get()),
      component_(std::make_unique<TPressor>(*from.component_)),
      nameEncoding_(from.nameEncoding_),
      payload_(from.payload_),
      info_(from.info_),
      entries_(from.entries_),
      entryCount_(from.entryCount_),
      entryBytes_(from.entryBytes_),
      emptyFile_(from.emptyFile_),
      truncation_(from.truncation_) {
  if (!file_) throw Exception("Reader: no stream to read");
  // The span has to be built anew, since the other Reader's span reads from the other stream.
  if (payload_)
    archive_ = std::make_unique<SpanStream>(*file_, payload_->ArchiveStart, payload_->ArchiveEnd);
}

Reader Reader::Reopen(std::unique_ptr<Stream> stream) const {
  return Reader(*this, std::move(stream), Copied{});
}

// A move does not change the address of the stream object that file_ points to. A ReaderWalk,
// however, still points to the Reader it was made from.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

// Finds the archive within the file, checks its start, then walks all headers once to fill the
// counts, the info and, if asked for, the list. The payload must come first, because it decides
// which bytes count as the archive.
void Reader::Open() {
  if (!archiveOnly_) payload_ = ReadPayload(*file_);
  if (payload_)
    archive_ = std::make_unique<SpanStream>(*file_, payload_->ArchiveStart, payload_->ArchiveEnd);
  Stream& archive = ArchiveStream();
  Check(archive);
  if (emptyFile_) {
    // With no bytes left, ReadArchiveHeader fills in an empty archive's header instead of
    // throwing, so info_ is usable here too.
    component_->ReadArchiveHeader(archive, info_.header, info_.compressId);
    return;
  }
  archive.Seek(0);
  // Every header is read and judged now, with the list or without it, so
  // that a later walk meets only what this one accepted.
  std::vector<ReaderEntry> list;
  ArchiveWalker walk(*component_, archive);
  ArchiveEntry e;
  while (walk.Next(e)) {
    ++entryCount_;
    entryBytes_ += std::max<int32_t>(e.header.ExpandedSize, 0);
    if (entries_) list.push_back(ReaderEntryOf(e, nameEncoding_));
  }
  info_ = walk.info();
  if (entries_) entries_ = std::make_shared<const std::vector<ReaderEntry>>(std::move(list));
  archive.Seek(0);
  // Missing data is recorded, not thrown, so the entries that were found stay usable. If the
  // header promises 1000 bytes and the entries add up to 600, truncation_ holds 600 and 1000.
  if (entryBytes_ < info_.header.TotalSize)
    truncation_ = ReaderTruncation{entryBytes_, info_.header.TotalSize};
}

// Without a kept list this is empty even when the archive has entries; Walk and ForEachEntry reach
// them either way.
const std::vector<ReaderEntry>& Reader::entries() const {
  static const std::vector<ReaderEntry> kNone;
  return entries_ ? *entries_ : kNone;
}

ReaderWalk Reader::Walk() const {
  return ReaderWalk(*this);
}

void Reader::ForEachEntry(
    const std::function<void(const ReaderEntry&, size_t index)>& visit) const {
  ReaderWalk walk = Walk();
  while (const ReaderEntry* entry = walk.Next()) visit(*entry, walk.index());
}

// The magic, or as much of it as there is, before the component judges the
// header: a short or foreign file is no empty archive to a user.
void Reader::Check(Stream& archive) {
  const int64_t size = archive.Size();
  if (size == 0) {
    emptyFile_ = true;
    archive.Seek(0);
    return;
  }
  uint8_t head[kArchiveMagic.size()] = {};
  // A file shorter than the magic is compared as far as it goes. Three bytes "KWO" pass and are
  // then reported as truncated after 3 of 21 bytes, while "abc" is no archive at all.
  const size_t want = static_cast<size_t>(std::min<int64_t>(size, sizeof head));
  archive.Seek(0);
  archive.ReadExact(head, want);
  archive.Seek(0);
  if (std::memcmp(head, ArchiveMagic().data(), want) != 0) throw ENotAnArchive();
  if (size < static_cast<int64_t>(kArchiveHeaderSize))
    throw ETruncated("the archive header is cut short after " + std::to_string(size) + " of " +
                     std::to_string(kArchiveHeaderSize) + " bytes: truncated");
}

int64_t Reader::archiveSize() const {
  return ArchiveStream().Size();
}

ReaderEntry ReaderEntryOf(const ArchiveEntry& e, const std::string& nameEncoding) {
  ReaderEntry entry;
  entry.storedName = e.name;
  entry.name = CodepageToUtf8(e.name, nameEncoding);
  entry.size = e.header.ExpandedSize;
  entry.packedSize = e.header.CompressedSize;
  entry.method = e.header.Method;
  // A method byte beyond the table, 5 or more, shows as "?" instead of failing, so such an entry
  // can still be listed.
  entry.methodId = e.header.Method < MethodIdTable.size() ? MethodIdTable[e.header.Method] : "?";
  entry.fileTime = e.header.FileTime;
  entry.attributes = e.header.Attributes;
  entry.lock = e.header.Lock;
  entry.checksum = e.header.Checksum;
  entry.dataOffset = e.dataOffset;
  return entry;
}

// Searches the kept list only, so it returns nullptr for every name when keepEntries was off. Of
// several entries with the same name the first wins. The name is compared in its stored bytes, not
// in the UTF-8 form.
const ReaderEntry* Reader::Find(std::string_view storedName) const {
  for (const ReaderEntry& entry : entries())
    if (SameName(entry.storedName, storedName)) return &entry;
  return nullptr;
}

void Reader::Extract(const ReaderEntry& entry, Stream& dest) const {
  Extract(entry, dest, component_->OnShowProgress);
}

void Reader::Extract(const ReaderEntry& entry, Stream& dest,
                     const TShowProgressEvent& onProgress) const {
  Stream& archive = ArchiveStream();
  archive.Seek(entry.dataOffset);
  // The handler is set on a copy, so the reader's own component keeps its settings. The archive
  // stream is still shared and was just moved by the Seek, so extractions that run at the same
  // time need a Reader each, as Reopen gives.
  TPressor component = *component_;
  component.OnShowProgress = onProgress;
  component.ExpandStream(dest, archive,
                         {.packedSize = entry.packedSize,
                          .size = entry.size,
                          .checksum = entry.checksum,
                          .method = entry.method,
                          .compressId = info_.compressId,
                          .lock = entry.lock});
}

std::vector<uint8_t> Reader::ExtractToMemory(const ReaderEntry& entry) const {
  MemoryStream out;
  Extract(entry, out);
  return std::move(out.Data());
}

void Reader::ExtractToFile(const ReaderEntry& entry, const std::string& hostPath) const {
  AtomicFileStream out(hostPath);
  Extract(entry, out);
  // Reached only when Extract has returned; a failed expansion throws first and leaves the output
  // uncommitted.
  out.Commit();
}

// Copies header, name and coded data as they stand, without decoding, so the checksum and lock
// stay valid for the copy. All checks come before the first write, so a refused entry leaves dest
// untouched.
int64_t Reader::CopyStored(const ReaderEntry& entry, Stream& dest) const {
  const std::string shown = "\"" + entry.name + "\"";
  const int64_t head = static_cast<int64_t>(kEntryHeaderSize + entry.storedName.size());
  // Header and name lie directly before the data. A 9-byte name makes head 34, so a dataOffset of
  // 55 gives 21, the place of the first entry; anything lower would reach into the archive header.
  const int64_t at = entry.dataOffset - head;
  if (at < static_cast<int64_t>(kArchiveHeaderSize) || entry.packedSize < 0)
    throw Exception("Cannot copy the entry " + shown + ": it is no entry of this archive");
  Stream& archive = ArchiveStream();
  if (const int64_t size = archive.Size(); entry.dataOffset + entry.packedSize > size)
    throw EReadError("Cannot copy the entry " + shown + ": its coded data end after " +
                     std::to_string(std::max<int64_t>(size - entry.dataOffset, 0)) + " of " +
                     std::to_string(entry.packedSize) + " bytes: truncated");
  std::vector<uint8_t> bytes(static_cast<size_t>(head));
  archive.Seek(at);
  archive.ReadExact(bytes.data(), bytes.size());
  const EntryHeader h = DecodeEntryHeader(bytes.data());
  // The length is compared first, which keeps the name comparison within the bytes read. The
  // header and name are checked against the entry, the coded data are not.
  const bool same = h.NameLength == static_cast<int64_t>(entry.storedName.size()) &&
                    std::equal(entry.storedName.begin(), entry.storedName.end(),
                               bytes.begin() + kEntryHeaderSize) &&
                    h.FileTime == entry.fileTime && h.Attributes == entry.attributes &&
                    h.ExpandedSize == entry.size && h.CompressedSize == entry.packedSize &&
                    h.Method == entry.method && h.Checksum == entry.checksum &&
                    h.Lock == entry.lock;
  if (!same)
    throw Exception("Cannot copy the entry " + shown +
                    ": its header is not where the archive had it (the file changed since it was "
                    "opened)");
  dest.Write(bytes.data(), bytes.size());
  // ReadExact left the archive at dataOffset, so the copy goes on from there without a Seek.
  dest.CopyFrom(archive, entry.packedSize);
  return head + entry.packedSize;
}

}  // namespace pressor
