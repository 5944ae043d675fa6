// The archive a command reads: a file, or a launcher carrying one, or either
// on standard input ("-"), opened through the library's Reader; and what the
// commands say about what the file really holds (not an archive, nothing,
// fewer entries than its header promises, an entry that fails its checks).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <pressor/archive/reader.h>
#include "platform/input_file.h"
#include "platform/read_ahead.h"

namespace pressor::cli {

class OpenedArchive {
 public:
  // path "-" reads standard input. A file that is no archive raises
  // Exception "NAME: not a pressor archive or installer"; other header
  // faults come with the file's name in front too. With readAhead, the
  // archive is read through a buffer of that many bytes (one per handle),
  // for commands that read each entry's data right after its header.
  OpenedArchive(const std::string& path, ReaderOptions options = {}, size_t readAhead = 0);
  const Reader& reader() const { return *reader_; }
  // The file as messages name it.
  const std::string& name() const { return input_->Name(); }
  // The file's bytes, an installer's stub and texts too (shared with the
  // Reader: seek before reading).
  Stream& stream() const { return input_->stream(); }
  // The same listing through a handle of its own, for another thread.
  Reader OpenAnother() const;
  // The file's bytes through a handle of their own.
  std::unique_ptr<Stream> OpenAnotherStream() const { return input_->OpenAnother(); }

 private:
  std::unique_ptr<InputFile> input_;
  size_t readAhead_ = 0;
  std::unique_ptr<Stream> ahead_;  // over input_'s stream, with readAhead
  std::optional<Reader> reader_;
};

// "entries end after N of M data bytes: truncated", when the entries end
// before the archive header's total.
std::optional<std::string> TruncationText(const Reader& reader);

// "its coded data end after N of M bytes: truncated", when the file ends
// within the entry's data: said instead of the decoder's complaint (a bad
// checksum, a read error), which would blame the data rather than the cut.
std::optional<std::string> CutEntryText(const Reader& reader, const ReaderEntry& entry);

// "the archive type byte is 2, not 1": the plain words said after the
// component's "Archive type must be caMulti".
std::string ArchiveTypeWords(uint8_t archiveType);

// Decodes one entry into nothing with the component's checks (key, sizes,
// checksum): the failure's message, or nothing when the entry is good.
std::optional<std::string> EntryFailure(const Reader& reader, const ReaderEntry& entry,
                                        const TShowProgressEvent& onProgress = {});

}  // namespace pressor::cli
