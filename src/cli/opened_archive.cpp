// Opening the archive a command reads, and the texts the commands share on
// what it holds: a truncation, a cut entry, an entry's failure.
#include "cli/opened_archive.h"

#include <algorithm>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/payload.h>
#include <pressor/archive/types.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "cli/digit_grouping.h"
#include "cli/exit_codes.h"

namespace pressor::cli {

namespace {

// The archive header's type byte, of the installer's archive or the file's.
uint8_t ArchiveTypeByte(Stream& file) {
  const std::optional<Payload> payload = ReadPayload(file);
  constexpr int64_t kTypeOffset = 12;  // after the magic, the identifier and TotalSize
  // The offset counts from the archive's start, not the file's: with ArchiveStart 5000 the byte is
  // read at 5012, in a plain archive at 12.
  file.Seek((payload ? payload->ArchiveStart : 0) + kTypeOffset);
  uint8_t type = 0;
  file.ReadExact(&type, 1);
  return type;
}

}  // namespace

OpenedArchive::OpenedArchive(const std::string& path, ReaderOptions options, size_t readAhead)
    : readAhead_(readAhead) {
  try {
    // Opened in a try of its own because input_ is still null when this fails; the handlers below
    // can put input_->Name() in front, this one cannot.
    input_ = std::make_unique<InputFile>(path);
  } catch (const Exception& error) {
    throw UnusableInput(error.Message());
  }
  try {
    if (readAhead_ > 0) ahead_ = std::make_unique<ReadAheadStream>(input_->stream(), readAhead_);
    // The reader works on a stream owned by ahead_ or input_. Both are declared before reader_, so
    // they are destroyed after it; keep that member order.
    reader_.emplace(ahead_ ? *ahead_ : input_->stream(), std::move(options));
  } catch (const EInvalidHeaderArchiveType& error) {
    throw UnusableInput(input_->Name() + ": " + error.Message() + "; " +
                        ArchiveTypeWords(ArchiveTypeByte(input_->stream())));
  } catch (const Exception& error) {
    throw UnusableInput(input_->Name() + ": " + error.Message());
  }
}

Reader OpenedArchive::OpenAnother() const {
  // Unlike reader_, the reopened Reader is handed ownership of its stream, with a read-ahead
  // buffer of its own when one was asked for.
  if (readAhead_ == 0) return reader_->Reopen(input_->OpenAnother());
  return reader_->Reopen(std::make_unique<ReadAheadStream>(input_->OpenAnother(), readAhead_));
}

std::optional<std::string> TruncationText(const Reader& reader) {
  const auto& cut = reader.truncation();
  if (!cut) return std::nullopt;
  return "entries end after " + GroupDigits(cut->entryBytes) + " of " +
         GroupDigits(cut->totalSize) + " data bytes: truncated";
}

std::string ArchiveTypeWords(uint8_t archiveType) {
  // to_string widens the byte to a number, so type 2 reads as "2" and not as a control character.
  return "the archive type byte is " + std::to_string(archiveType) + ", not " +
         std::to_string(caMulti);
}

std::optional<std::string> CutEntryText(const Reader& reader, const ReaderEntry& entry) {
  // A negative packedSize counts as 0. Data at offset 1000 with 500 packed bytes end at 1500; in
  // an archive of 1200 bytes that is reported as 200 of 500.
  const int64_t end = entry.dataOffset + std::max(entry.packedSize, 0);
  const int64_t size = reader.archiveSize();
  if (end <= size) return std::nullopt;
  // An entry whose data would start past the end has 0 bytes there, not a negative count.
  const int64_t there = std::max<int64_t>(size - entry.dataOffset, 0);
  return "its coded data end after " + GroupDigits(there) + " of " + GroupDigits(entry.packedSize) +
         " bytes: truncated";
}

std::optional<std::string> EntryFailure(const Reader& reader, const ReaderEntry& entry,
                                        const TShowProgressEvent& onProgress) {
  NullStream sink;
  try {
    reader.Extract(entry, sink, onProgress);
  } catch (const Exception& error) {
    // Asked only after decoding has failed, so an entry that decodes is good whatever its sizes
    // say; the decoder's message is the fallback when the data are all there.
    if (auto cut = CutEntryText(reader, entry)) return cut;
    return error.Message();
  }
  return std::nullopt;
}

}  // namespace pressor::cli
