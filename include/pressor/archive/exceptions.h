// The archive component's exception classes. Their messages are the texts
// that hosts show and match, so they stay exactly as they are. The two that
// a coding run raises, ELZHBadDecodeTable and EUnableToCompress, live with
// the coding frame (frame/coding_errors.h) and come with this header.
#pragma once

#include <string>

#include <pressor/frame/coding_errors.h>
#include <pressor/platform/exception.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

// CheckSpaceBeforeExpand is on and an entry needs more than the free space.
class EInsufficientDiskSpace : public Exception {
 public:
  explicit EInsufficientDiskSpace(const std::string& path)
      : Exception("Not enough disk space to expand " + path) {}
};

// The archive header names a method that is neither built in nor accepted
// by OnRecognize, or an entry of some size has a method nothing can expand
// (then the identifier is the method number).
class EUnrecognizedCompressionMethod : public Exception {
 public:
  explicit EUnrecognizedCompressionMethod(const std::string& compressId)
      : Exception("Unrecognized compression method: \"" + compressId + "\" in header") {}
};

// The archive header's ArchiveType is not caMulti.
class EInvalidHeaderArchiveType : public Exception {
 public:
  EInvalidHeaderArchiveType() : Exception("Archive type must be caMulti") {}
};

// Not an archive: a bad magic, a NameLength outside 0..255, or an entry size
// below 0.
class EInvalidHeader : public Exception {
 public:
  EInvalidHeader() : Exception("Can't recognize compressed file header") {}
};

// A file, or an installer's archive span, that does not begin with the
// archive magic.
class ENotAnArchive : public Exception {
 public:
  ENotAnArchive() : Exception("not a pressor archive or installer") {}
};

// The archive ends before what its headers promise; the message says where
// and ends in ": truncated".
class ETruncated : public Exception {
 public:
  explicit ETruncated(const std::string& message) : Exception(message) {}
};

// A locked entry and no key, or the wrong one. The entry's file is deleted.
class EInvalidKey : public Exception {
 public:
  EInvalidKey() : Exception("File locked -- valid key required") {}
};

// A stored name that would write outside the target (absolute, drive, "..",
// empty component, NUL, or a path longer than 255 characters). Raised before
// anything of the entry is written. Control characters of the name (a NUL
// would cut the message short wherever it is shown as a C string) appear as
// \xNN.
class EUnsafePath : public Exception {
 public:
  EUnsafePath(const std::string& name, const std::string& reason)
      : Exception("Unsafe name \"" + Escaped(name) + "\" in archive: " + reason) {}

 private:
  static std::string Escaped(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : name) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += ch;
      }
    }
    return out;
  }
};

}  // namespace pressor

#pragma GCC visibility pop
