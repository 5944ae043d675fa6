// The base exception class and the platform's own failures (streams, files,
// memory). Every exception of the system derives from Exception and carries
// its message text; the archive component's classes live in archive/.
#pragma once

#include <exception>
#include <string>
#include <utility>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A file could not be opened for reading (missing, no access, locked).
class EFOpenError : public Exception {
  using Exception::Exception;
};

// A file could not be created or replaced.
class EFCreateError : public Exception {
  using Exception::Exception;
};

// A stream could not deliver the bytes that were asked for.
class EReadError : public Exception {
  using Exception::Exception;
};

// A stream could not take all the bytes that were written to it.
class EWriteError : public Exception {
  using Exception::Exception;
};

// A file-system service failed (directory creation, file sizing, ...).
class EInOutError : public Exception {
  using Exception::Exception;
};

// A work table or buffer could not be allocated.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// Formats "what: strerror(err)" for the errno-based failures above.
std::string SystemErrorText(const std::string& what, int err);

}  // namespace pressor

#pragma GCC visibility pop
