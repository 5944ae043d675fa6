// What the pressor commands share: exit codes, the key option, opening an
// archive or the archive inside a launcher, name display, the progress bar.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/payload.h"
#include "platform/stream.h"

namespace pressor::cli {

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Options every command may take.
struct GlobalOptions {
  bool quiet = false;
  int verbose = 0;
};

// The result of a command, set by its callback.
struct Context {
  GlobalOptions global;
  int exitCode = kExitOk;
};

// Adds -k/--key to a command. The key comes from -k KEY, from "-k -" (asked
// for on the terminal without echo) or from PRESSOR_KEY; it is never printed.
CLI::Option* AddKeyOption(CLI::App& command, std::string& keyText);
int32_t ResolveKey(const std::string& keyText);

// Adds --name-encoding (the DOS code page of stored names, default cp437).
CLI::Option* AddNameEncodingOption(CLI::App& command, std::string& encoding);

// An archive file, or the archive span inside a launcher carrying a payload.
class OpenedArchive {
 public:
  explicit OpenedArchive(const std::string& path);
  Stream& stream() { return span_ ? static_cast<Stream&>(*span_) : *file_; }
  const std::optional<Payload>& payload() const { return payload_; }
  int64_t size() { return stream().Size(); }

 private:
  std::unique_ptr<FileStream> file_;
  std::unique_ptr<SpanStream> span_;
  std::optional<Payload> payload_;
};

// Entries in archive order, and the header into *info when given (the
// stream is left at its start again).
std::vector<ArchiveEntry> ScanEntries(const TPressor& component, Stream& stream,
                                      ArchiveInfo* info = nullptr);

// A stored name for people: converted to UTF-8, control characters escaped.
std::string DisplayName(const std::string& stored, const std::string& encoding);
// Text with control characters shown as \xNN, for messages that quote names.
std::string EscapeControls(const std::string& text);

// "1998-06-09 00:00:00" from an MS-DOS packed date and time.
std::string FormatDosDateTime(uint32_t packed);
// "rhsda" style attribute letters, "-" where a bit is clear.
std::string FormatAttributes(uint16_t attributes);
// 1234567 -> "1,234,567".
std::string GroupDigits(int64_t n);

// A one-line progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar {
 public:
  ProgressBar(bool wanted, int64_t total, std::string label);
  ~ProgressBar();
  void Update(int64_t done);
  // Clears the line.
  void Done();

 private:
  bool enabled_;
  int64_t total_;
  std::string label_;
  int64_t lastDrawMs_ = -1;
  int64_t startMs_;
};

}  // namespace pressor::cli
