// The archive component's exception classes. Their messages are the texts
// that hosts show and match, so they stay exactly as they are.
#pragma once

#include <string>

#include "platform/exception.h"

namespace pressor {

class EInsufficientDiskSpace : public Exception {
 public:
  explicit EInsufficientDiskSpace(const std::string& path)
      : Exception("Not enough disk space to expand " + path) {}
};

class EUnrecognizedCompressionMethod : public Exception {
 public:
  explicit EUnrecognizedCompressionMethod(const std::string& compressId)
      : Exception("Unrecognized compression method: \"" + compressId + "\" in header") {}
};

class EInvalidHeaderArchiveType : public Exception {
 public:
  EInvalidHeaderArchiveType() : Exception("Archive type must be caMulti") {}
};

class EInvalidHeader : public Exception {
 public:
  EInvalidHeader() : Exception("Can't recognize compressed file header") {}
};

class EBadChecksum : public Exception {
 public:
  EBadChecksum() : Exception("Bad checksum during expansion -- data may be invalid") {}
};

class EInvalidKey : public Exception {
 public:
  EInvalidKey() : Exception("File locked -- valid key required") {}
};

class ELZHBadDecodeTable : public Exception {
 public:
  ELZHBadDecodeTable() : Exception("Bad decode table in archive!") {}
};

class EUnableToCompress : public Exception {
 public:
  EUnableToCompress() : Exception("Could not compress data") {}
};

// A stored name that would write outside the target (absolute, drive, "..",
// empty component, NUL, or a path longer than 255 characters). Raised before
// anything of the entry is written.
class EUnsafePath : public Exception {
 public:
  EUnsafePath(const std::string& name, const std::string& reason)
      : Exception("Unsafe name \"" + name + "\" in archive: " + reason) {}
};

}  // namespace pressor
