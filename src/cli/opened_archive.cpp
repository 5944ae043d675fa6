#include "cli/opened_archive.h"

#include <algorithm>
#include <cstring>

#include "archive/exceptions.h"
#include "archive/format.h"
#include "archive/pressor.h"
#include "cli/common.h"

namespace pressor::cli {

OpenedArchive::OpenedArchive(const std::string& path)
    : input_(std::make_shared<InputFile>(path)), base_(&input_->stream()) {
  payload_ = ReadPayload(*base_);
  base_->Seek(0);
  if (payload_)
    span_ = std::make_unique<SpanStream>(*base_, payload_->ArchiveStart, payload_->ArchiveEnd);
}

OpenedArchive::OpenedArchive(std::shared_ptr<InputFile> input, std::unique_ptr<Stream> own,
                             std::optional<Payload> payload)
    : input_(std::move(input)), own_(std::move(own)), base_(own_.get()), payload_(payload) {
  if (payload_)
    span_ = std::make_unique<SpanStream>(*base_, payload_->ArchiveStart, payload_->ArchiveEnd);
}

std::unique_ptr<OpenedArchive> OpenedArchive::OpenAnother() const {
  return std::unique_ptr<OpenedArchive>(new OpenedArchive(input_, input_->OpenAnother(), payload_));
}

std::vector<ArchiveEntry> ScanEntries(const TPressor& component, Stream& stream,
                                      ArchiveInfo* info) {
  std::vector<ArchiveEntry> entries;
  ArchiveInfo walked =
      WalkArchive(component, stream, [&](const ArchiveEntry& e) { entries.push_back(e); });
  if (info) *info = std::move(walked);
  stream.Seek(0);
  return entries;
}

ArchiveScan ScanArchive(const TPressor& component, OpenedArchive& archive) {
  ArchiveScan scan;
  Stream& stream = archive.stream();
  const std::string& name = archive.name();
  const int64_t size = stream.Size();
  if (size == 0) {
    scan.empty = true;
    component.ReadArchiveHeader(stream, scan.info.header, scan.info.compressId);
    return scan;
  }
  // The magic, or as much of it as there is, before the component judges
  // the header: a short or foreign file is no empty archive to a user.
  uint8_t head[kArchiveMagic.size()] = {};
  const size_t want = static_cast<size_t>(std::min<int64_t>(size, sizeof head));
  stream.Seek(0);
  stream.ReadExact(head, want);
  stream.Seek(0);
  if (std::memcmp(head, kArchiveMagic.data(), want) != 0)
    throw Exception(name + ": not a pressor archive or installer");
  if (size < static_cast<int64_t>(kArchiveHeaderSize))
    throw Exception(name + ": the archive header is cut short after " + std::to_string(size) +
                    " of " + std::to_string(kArchiveHeaderSize) + " bytes: truncated");
  try {
    scan.entries = ScanEntries(component, stream, &scan.info);
  } catch (const Exception& error) {
    throw Exception(name + ": " + error.Message());
  }
  int64_t total = 0;
  for (const ArchiveEntry& e : scan.entries) total += std::max<int32_t>(e.header.ExpandedSize, 0);
  if (total < scan.info.header.TotalSize)
    scan.truncated = "entries end after " + GroupDigits(total) + " of " +
                     GroupDigits(scan.info.header.TotalSize) + " data bytes: truncated";
  return scan;
}

std::optional<std::string> EntryFailure(const TPressor& component, Stream& stream,
                                        const ArchiveEntry& entry, const std::string& compressId) {
  stream.Seek(entry.dataOffset);
  NullStream sink;
  try {
    component.ExpandStream(sink, stream, entry.header.CompressedSize, entry.header.ExpandedSize,
                           entry.header.Checksum, entry.header.Method, compressId,
                           entry.header.Lock);
  } catch (const Exception& error) {
    return error.Message();
  }
  return std::nullopt;
}

}  // namespace pressor::cli
