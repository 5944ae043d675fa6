#include "cli/opened_archive.h"

#include "cli/digit_grouping.h"
#include "cli/exit_codes.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace pressor::cli {

OpenedArchive::OpenedArchive(const std::string& path, ReaderOptions options) {
  try {
    input_ = std::make_unique<InputFile>(path);
  } catch (const Exception& error) {
    throw UnusableInput(error.Message());
  }
  try {
    reader_.emplace(input_->stream(), std::move(options));
  } catch (const Exception& error) {
    throw UnusableInput(input_->Name() + ": " + error.Message());
  }
}

std::optional<std::string> TruncationText(const Reader& reader) {
  const auto& cut = reader.truncation();
  if (!cut) return std::nullopt;
  return "entries end after " + GroupDigits(cut->entryBytes) + " of " +
         GroupDigits(cut->totalSize) + " data bytes: truncated";
}

std::optional<std::string> EntryFailure(const Reader& reader, const ReaderEntry& entry,
                                        const TShowProgressEvent& onProgress) {
  NullStream sink;
  try {
    reader.Extract(entry, sink, onProgress);
  } catch (const Exception& error) {
    return error.Message();
  }
  return std::nullopt;
}

}  // namespace pressor::cli
