// The archive a command reads: a file, the archive span inside a launcher,
// or either on standard input ("-"); and the walk over its entries that
// says what the file really holds (not an archive, nothing, fewer entries
// than its header promises).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/payload.h"
#include "platform/input_file.h"
#include "platform/stream.h"

namespace pressor::cli {

class OpenedArchive {
 public:
  // path "-" reads standard input.
  explicit OpenedArchive(const std::string& path);
  Stream& stream() { return span_ ? static_cast<Stream&>(*span_) : *base_; }
  const std::optional<Payload>& payload() const { return payload_; }
  int64_t size() { return stream().Size(); }
  // The file as messages name it.
  const std::string& name() const { return input_->Name(); }
  // The same archive through a handle of its own, for another thread.
  std::unique_ptr<OpenedArchive> OpenAnother() const;

 private:
  OpenedArchive(std::shared_ptr<InputFile> input, std::unique_ptr<Stream> own,
                std::optional<Payload> payload);

  std::shared_ptr<InputFile> input_;
  std::unique_ptr<Stream> own_;  // the handle of a copy made by OpenAnother
  Stream* base_ = nullptr;
  std::unique_ptr<SpanStream> span_;
  std::optional<Payload> payload_;
};

// Entries in archive order, and the header into *info when given (the
// stream is left at its start again).
std::vector<ArchiveEntry> ScanEntries(const TPressor& component, Stream& stream,
                                      ArchiveInfo* info = nullptr);

// What a command found in the file.
struct ArchiveScan {
  std::vector<ArchiveEntry> entries;
  ArchiveInfo info;
  bool empty = false;  // not one byte: an empty archive, holding nothing
  // Set when the entries end before the header's total:
  // "entries end after N of M data bytes: truncated".
  std::optional<std::string> truncated;
};

// Walks the archive. A file (or launcher span) that does not begin as an
// archive raises Exception "NAME: not a pressor archive or installer"; other
// header faults come with the file's name in front.
ArchiveScan ScanArchive(const TPressor& component, OpenedArchive& archive);

// Decodes one entry into nothing with the component's checks (key, sizes,
// checksum): the failure's message, or nothing when the entry is good.
std::optional<std::string> EntryFailure(const TPressor& component, Stream& stream,
                                        const ArchiveEntry& entry, const std::string& compressId);

}  // namespace pressor::cli
