// The exit statuses of every command, and the two errors that map to the
// statuses other than a plain failure: main turns a UsageError into 2 and
// an UnusableInput into 3, so a command deep in its work can say which.
#pragma once

#include <pressor/platform/exception.h>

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

}  // namespace pressor::cli
