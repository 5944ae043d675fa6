// Reader: the walk, the payload and the component's expansion of one entry
// put together for hosts.
#include "archive/reader.h"

#include <utility>

#include "archive/pressor.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace pressor {

namespace {

// Stored names compare as the expansion's list does: A-Z in either case,
// "/" and "\" the same.
char Folded(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c == '/' ? '\\' : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

}  // namespace

Reader::Reader(const std::string& hostPath, ReaderOptions options)
    : Reader(std::make_unique<FileStream>(hostPath, FileStream::Mode::kRead), std::move(options)) {}

Reader::Reader(std::unique_ptr<Stream> stream, ReaderOptions options)
    : file_(std::move(stream)),
      component_(std::make_unique<TPressor>()),
      nameEncoding_(std::move(options.nameEncoding)) {
  if (!file_) throw Exception("Reader: no stream to read");
  component_->Key = options.key;
  component_->OnExpand = std::move(options.onExpand);
  component_->OnRecognize = std::move(options.onRecognize);
  component_->OnShowProgress = std::move(options.onProgress);
  Open();
}

Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

void Reader::Open() {
  payload_ = ReadPayload(*file_);
  if (payload_)
    archive_ = std::make_unique<SpanStream>(*file_, payload_->ArchiveStart, payload_->ArchiveEnd);
  Stream& archive = archive_ ? *archive_ : *file_;
  archive.Seek(0);
  info_ = WalkArchive(*component_, archive, [&](const ArchiveEntry& e) {
    ReaderEntry entry;
    entry.storedName = e.name;
    entry.name = CodepageToUtf8(e.name, nameEncoding_);
    entry.size = e.header.ExpandedSize;
    entry.packedSize = e.header.CompressedSize;
    entry.method = e.header.Method;
    entry.methodId = e.header.Method < MethodIdTable.size() ? MethodIdTable[e.header.Method] : "?";
    entry.fileTime = e.header.FileTime;
    entry.attributes = e.header.Attributes;
    entry.lock = e.header.Lock;
    entry.checksum = e.header.Checksum;
    entry.dataOffset = e.dataOffset;
    entries_.push_back(std::move(entry));
  });
}

const ReaderEntry* Reader::Find(std::string_view storedName) const {
  for (const ReaderEntry& entry : entries_)
    if (SameName(entry.storedName, storedName)) return &entry;
  return nullptr;
}

void Reader::Extract(const ReaderEntry& entry, Stream& dest) const {
  Stream& archive = archive_ ? *archive_ : *file_;
  archive.Seek(entry.dataOffset);
  const int64_t start = dest.Position();
  component_->ExpandStream(dest, archive, entry.packedSize, entry.size, entry.checksum,
                           entry.method, info_.compressId, entry.lock);
  // A stored entry has no checksum; its size must still hold.
  if (entry.method == kMethodStored && dest.Position() - start != entry.size)
    throw EReadError("Stream read error: entry data end early");
}

std::vector<uint8_t> Reader::ExtractToMemory(const ReaderEntry& entry) const {
  MemoryStream out;
  Extract(entry, out);
  return std::move(out.Data());
}

void Reader::ExtractToFile(const ReaderEntry& entry, const std::string& hostPath) const {
  AtomicFileStream out(hostPath);
  Extract(entry, out);
  out.Commit();
}

}  // namespace pressor
