// What the pressor commands share: exit codes, the key option, name
// display, the progress bar (and, through opened_archive.h, the archive read).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/opened_archive.h"
#include "platform/exception.h"

namespace pressor::cli {

// The same in every command, for scripts: all good; some entries failed, were
// skipped or not found (what was good is out); a usage error; nothing usable
// (not an archive, unreadable, no payload).
enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitUnusable = 3 };

// A mistake in how the command was called (exit status 2), found after the
// options were parsed.
class UsageError : public Exception {
 public:
  using Exception::Exception;
};

// The input gives nothing to work on (exit status 3): it cannot be opened or
// read, is no archive, or its archive header is bad.
class UnusableInput : public Exception {
 public:
  using Exception::Exception;
};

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
// for on the terminal without echo, or read as one line from standard input
// when that is not a terminal and inputBusy is false) or from PRESSOR_KEY;
// it is never printed. A key that is no 32-bit number is a UsageError.
CLI::Option* AddKeyOption(CLI::App& command, std::string& keyText);
int32_t ResolveKey(const std::string& keyText, bool inputBusy = false);

// Adds --name-encoding (the DOS code page of stored names, default cp437).
CLI::Option* AddNameEncodingOption(CLI::App& command, std::string& encoding);

// A stored name for people: converted to UTF-8, control characters escaped.
std::string DisplayName(const std::string& stored, const std::string& encoding);
// Text with control characters shown as \xNN, for messages that quote names.
std::string EscapeControls(const std::string& text);

// "rhsda" style attribute letters, "-" where a bit is clear.
std::string FormatAttributes(uint16_t attributes);
// "10k", "3M", "1g" or plain digits as bytes (k, M, G are powers of 1024);
// UsageError naming the text otherwise.
int64_t ParseByteCount(const std::string& text);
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
  bool shown_ = false;  // a bar is on the line
  int64_t startMs_;
};

}  // namespace pressor::cli
