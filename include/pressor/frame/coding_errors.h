// The exceptions a coding run raises from inside the frame or a method.
// Their messages are the texts that hosts show and match, so they stay
// exactly as they are; archive/exceptions.h offers them with the others.
#pragma once

#include <pressor/platform/exception.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

// An LH5 block carries a code table that cannot be decoded: damaged data.
class ELZHBadDecodeTable : public Exception {
 public:
  ELZHBadDecodeTable() : Exception("Bad decode table in archive!") {}
};

// An expanded entry's byte sum or size differs from its header's: damaged
// data.
class EBadChecksum : public Exception {
 public:
  EBadChecksum() : Exception("Bad checksum during expansion -- data may be invalid") {}
};

// Compressing: the method's output would grow beyond its input. Writers
// store the data instead.
class EUnableToCompress : public Exception {
 public:
  EUnableToCompress() : Exception("Could not compress data") {}
};

}  // namespace pressor

#pragma GCC visibility pop
